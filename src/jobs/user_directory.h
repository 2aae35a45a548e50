#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace telvanto {

// Every permission record read from the decrypted permissions file: the
// directory of user names shown for dictator and transcriptionist IDs.
class UserDirectory {
public:
    // The value a reader passes as default: reading it back means the key is
    // absent and ends the list.
    static QString DefaultRecord() {
        return QStringLiteral("12345Abcdefghijklmnopqrstuvwxy01010100000000N");
    }
    static constexpr int kRecordLength = 45;
    static constexpr int kMaxRecords = 10000;

    // Reads "U0", "U1", ... of section "Startup" of `permPath` until the first
    // absent key. A missing file leaves the directory empty.
    void ReloadPermissionList(const QString& permPath = QStringLiteral("perm.dat"));
    void SetRecords(QStringList records);
    const QStringList& Records() const { return m_records; }

    // The trimmed name (positions 6-30) of the first record that starts with
    // `id`; `id` itself when none does. An empty ID has no user.
    QString LookupUserName(const QString& id) const;

private:
    QStringList m_records;
    mutable QHash<QString, QString> m_cache;
};

}  // namespace telvanto
