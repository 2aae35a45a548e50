#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace telvanto {

// Every permission record read from the decrypted permissions file: the
// directory of user names shown for dictator and transcriptionist IDs.
//
// The look-up index is built whenever the records are set and only read
// afterwards: a directory may be shared by several threads that look names
// up at the same time, as long as none of them sets the records meanwhile.
class UserDirectory {
public:
    // The value a reader passes as default: reading it back means the key is
    // absent and ends the list.
    static QString DefaultRecord() {
        return QStringLiteral("12345Abcdefghijklmnopqrstuvwxy01010100000000N");
    }
    static constexpr int kRecordLength = 45;
    static constexpr int kMaxRecords = 10000;
    static constexpr int kIdLength = 5;

    // Reads "U0", "U1", ... of section "Startup" of `permPath` until the first
    // absent key. The file's name is matched without regard to case ("PERM.DAT"
    // of a data folder copied from the old system). A missing, unreadable or
    // refused file (see IniProfile) leaves the directory empty.
    void ReloadPermissionList(const QString& permPath = QStringLiteral("perm.dat"));
    void SetRecords(QStringList records);
    const QStringList& Records() const { return m_records; }

    // The trimmed name (positions 6-30) of the first record that starts with
    // `id`; `id` itself when none does. An empty ID has no user.
    QString LookupUserName(const QString& id) const;

private:
    QStringList m_records;
    QStringList m_names;  // the trimmed name of each record
    // For every prefix of one to kIdLength characters of a record, the index
    // of the first record that starts with it.
    QHash<QString, int> m_firstByPrefix;
};

}  // namespace telvanto
