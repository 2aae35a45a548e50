/*
 * Wraps one QSettings store per object, either the user's native store or an INI file, and reads
 * and writes string values under "group/name" keys.
 */
#include "per_user_store.h"

#include <QSettings>

namespace telvanto {

namespace {
const QString kOrganisation = QStringLiteral("Orrindel");
const QString kApplication = QStringLiteral("Telvanto Transcriptionist");
}  // namespace

PerUserStore::PerUserStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             kOrganisation, kApplication)) {}

PerUserStore::PerUserStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

PerUserStore::~PerUserStore() = default;

QString PerUserStore::ReadString(const QString& group, const QString& name,
                                 const QString& def) const {
    const QVariant v = m_settings->value(group + u'/' + name);
    // A missing value gives def, while a stored empty string comes back as empty.
    return v.isValid() ? v.toString() : def;
}

bool PerUserStore::WriteString(const QString& group, const QString& name, const QString& value) {
    m_settings->setValue(group + u'/' + name, value);
    // The store is synced at once, so the value is on disk when the status is checked.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

bool PerUserStore::GroupExists(const QString& group) const {
    // Only top-level groups are listed, and they are compared without regard to case.
    return m_settings->childGroups().contains(group, Qt::CaseInsensitive);
}

QString PerUserStore::ReadOther(const QString& application, const QString& group,
                                const QString& name) {
    QSettings other(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, application);
    // An empty group reads a top-level value, and a missing value gives an empty string.
    return other.value(group.isEmpty() ? name : group + u'/' + name).toString();
}

}  // namespace telvanto
