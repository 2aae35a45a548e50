#pragma once

#include "app/app_settings.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace telvanto {

// The two passwords of the settings, the FTP password and the job-file pass
// phrase, are kept in the desktop's keyring (the Secret Service), one entry
// per data folder and key, never in clear in qorv.ini. Where there is no
// keyring the program keeps them for the session, and writes them to the
// file only when the user asks for that in the settings dialog.
//
// Nothing here logs, traces or shows a value; error texts come from the
// keyring and never contain one.

enum class SecretStatus {
    Ok,         // read or written
    NotFound,   // the keyring answered and holds no such entry
    Refused,    // the keyring answered and refused (a locked collection, ...)
    NoKeyring,  // no keyring service could be reached
};

struct SecretResult {
    SecretStatus status = SecretStatus::NoKeyring;
    QString value;  // what a read found
    QString error;  // the keyring's reason, for the log
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // False once a keyring service could not be reached (no session bus, no
    // Secret Service, no answer in time). It stays so for the run: a keyring
    // that does not answer is not asked again at every save.
    virtual bool Usable() const = 0;
    // Why it is not usable.
    virtual QString Problem() const = 0;
    virtual SecretResult Read(const QString& dataFolder, const QString& key) = 0;
    virtual SecretResult Write(const QString& dataFolder, const QString& key,
                               const QString& value) = 0;
    // Removes an entry. A store that cannot remove writes an empty value in
    // its place, which every reader of an entry takes for none.
    virtual SecretResult Remove(const QString& dataFolder, const QString& key) {
        return Write(dataFolder, key, QString());
    }
};

// The desktop's keyring through QtKeychain. Its jobs answer through the event
// loop; each call waits for its answer in a local event loop (user input held
// back) for at most `timeoutMs`, so a keyring that never answers costs one
// wait and then counts as unreachable. Needs a QCoreApplication.
class KeyringSecretStore : public SecretStore {
public:
    static constexpr int kDefaultTimeoutMs = 5000;
    explicit KeyringSecretStore(int timeoutMs = kDefaultTimeoutMs);

    bool Usable() const override { return m_problem.isEmpty(); }
    QString Problem() const override { return m_problem; }
    SecretResult Read(const QString& dataFolder, const QString& key) override;
    SecretResult Write(const QString& dataFolder, const QString& key,
                       const QString& value) override;
    SecretResult Remove(const QString& dataFolder, const QString& key) override;

    // The keyring entry's service and key for a data folder's setting.
    static QString Service() { return QStringLiteral("Telvanto Transcriptionist"); }
    static QString EntryKey(const QString& dataFolder, const QString& key) {
        return key + u'@' + dataFolder;
    }

private:
    int m_timeoutMs;
    QString m_problem;
};

// No keyring at all, by choice: for programs and tests that must not reach
// the desktop's keyring. Passwords live for the session, or in the file when
// the user asks for that.
class SessionOnlySecretStore : public SecretStore {
public:
    bool Usable() const override { return false; }
    QString Problem() const override { return QStringLiteral("no keyring in use"); }
    SecretResult Read(const QString&, const QString&) override { return Unusable(); }
    SecretResult Write(const QString&, const QString&, const QString&) override {
        return Unusable();
    }

private:
    SecretResult Unusable() const { return {SecretStatus::NoKeyring, {}, Problem()}; }
};

// Start-up, after the settings file has been loaded into `s`: each password
// the file still holds is moved into the keyring for `s.DataFolder`, its key
// removed from `iniPath` (every other byte kept) only after the keyring
// confirmed the write; a password the file does not hold comes from the
// keyring (or keeps its default). Without a keyring, or when the keyring
// refuses, the file's values stay where they are and are used.
struct SecretLoadReport {
    QStringList moved;       // keys moved from the file into the keyring
    QStringList keptInFile;  // keys the keyring refused, each with its reason
    bool noKeyring = false;  // no keyring service: passwords cannot be stored
    QString problem;         // why
};
SecretLoadReport LoadSecrets(AppSettings& s, const QString& iniPath, SecretStore& store);

// The status bar's word when there is no keyring.
inline QString NoKeyringText() {
    return QStringLiteral("Passwords cannot be stored: no keyring service");
}

// What start-up tells the log about the passwords (the keyring's reason
// included); empty when there is nothing to say.
QStringList SecretLoadMessages(const SecretLoadReport& report);

// The settings dialog's save: the passwords of `s` into the keyring for
// `s.DataFolder`, or, when there is no keyring and the user chose it, into
// the file in clear. `fileRule` says what the file's write does with each
// password line: it goes once the keyring holds the value, and a different
// (outdated) value goes too, so that the next start never uses it; a value
// that could not be stored anywhere is kept for the session only.
struct SecretSave {
    std::function<SecretLine(const SettingKey&)> fileRule;
    QStringList refused;  // keys the keyring did not take, each with its reason
};
SecretSave SaveSecrets(const AppSettings& s, const QString& iniPath, SecretStore& store,
                       bool plainTextChosen);

}  // namespace telvanto
