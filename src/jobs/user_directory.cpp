#include "user_directory.h"

#include "platform/file_system.h"
#include "platform/ini_profile.h"

namespace telvanto {

void UserDirectory::ReloadPermissionList(const QString& permPath) {
    const qsizetype slash = permPath.lastIndexOf(u'/');
    const QString path = slash < 0
                             ? ResolveFixedName(QString(), permPath)
                             : ResolveFixedName(permPath.left(slash), permPath.mid(slash + 1));
    // One pass over the file for every key: thousands of records would
    // otherwise each search the section again.
    const QHash<QString, QString> values =
        IniProfile(path).SectionValues(QStringLiteral("Startup"));
    QStringList records;
    const QString def = DefaultRecord();
    for (int n = 0; n < kMaxRecords; ++n) {
        QString rec = values.value(QStringLiteral("u") + QString::number(n), def);
        rec.truncate(kRecordLength);
        if (rec == def) break;
        records.append(rec);
    }
    SetRecords(std::move(records));
}

void UserDirectory::SetRecords(QStringList records) {
    m_records = std::move(records);
    m_names.clear();
    m_firstByPrefix.clear();
    m_names.reserve(m_records.size());
    m_firstByPrefix.reserve(m_records.size() * kIdLength);
    for (int i = 0; i < m_records.size(); ++i) {
        const QString& rec = m_records[i];
        m_names.append(rec.mid(5, 25).trimmed());
        for (int len = 1; len <= kIdLength && len <= rec.size(); ++len) {
            const QString prefix = rec.left(len);
            if (!m_firstByPrefix.contains(prefix)) m_firstByPrefix.insert(prefix, i);
        }
    }
}

QString UserDirectory::LookupUserName(const QString& id) const {
    if (id.isEmpty()) return id;
    const auto hit = m_firstByPrefix.constFind(id.left(kIdLength));
    if (hit == m_firstByPrefix.constEnd()) return id;
    if (id.size() <= kIdLength) return m_names[*hit];
    // Longer than an ID: the first record that starts with it cannot come
    // before the first one that starts with its first five characters.
    for (qsizetype i = *hit; i < m_records.size(); ++i)
        if (m_records[i].startsWith(id)) return m_names[i];
    return id;
}

}  // namespace telvanto
