#include "user_directory.h"

#include "platform/ini_profile.h"

namespace telvanto {

void UserDirectory::ReloadPermissionList(const QString& permPath) {
    const IniProfile perm(permPath);
    QStringList records;
    const QString def = DefaultRecord();
    for (int n = 0; n < kMaxRecords; ++n) {
        const QString rec =
            perm.ReadString(QStringLiteral("Startup"), u'U' + QString::number(n), def, kRecordLength);
        if (rec == def) break;
        records.append(rec);
    }
    SetRecords(std::move(records));
}

void UserDirectory::SetRecords(QStringList records) {
    m_records = std::move(records);
    m_cache.clear();
}

QString UserDirectory::LookupUserName(const QString& id) const {
    if (id.isEmpty()) return id;
    auto hit = m_cache.constFind(id);
    if (hit != m_cache.constEnd()) return *hit;
    QString name = id;
    for (const QString& rec : m_records) {
        if (rec.startsWith(id)) {
            name = rec.mid(5, 25).trimmed();
            break;
        }
    }
    m_cache.insert(id, name);
    return name;
}

}  // namespace telvanto
