// The SFTP engine: the engine interface of transfer_engine.h over SSH, on
// libssh. A server that runs only OpenSSH serves the job tree without an FTP
// daemon, and its rename refuses an existing target, so claiming a job by
// renaming it cannot be won by two clients.
#pragma once

#include "transfer/host_key_trust.h"
#include "transfer/key_pass_phrase.h"
#include "transfer/transfer_engine.h"

#include <memory>

struct ssh_key_struct;

namespace telvanto {

// The known-hosts files a host key is checked against: the user's own
// (~/.ssh/known_hosts, only read) and ours in the data folder (read, and
// written when the user trusts a key always).
struct KnownHostsFiles {
    QString user;
    QString ours;
};

// Contract: every operation runs to its end inside the call (the host's
// ProcessEvents runs between blocks, so Cancel works through Interrupt) and
// reports failure by its result after a log line; none throws. A connection
// found lost logs "Remote host disconnected." and leaves the engine
// disconnected. Paths that do not start with "/" are taken from the folder
// set by SetDir (SFTP itself has no current folder). A rename never replaces
// a file: the server refuses a target that exists. OpenSSH makes that check
// and the rename one step (a hard link) for files of the logged-on account;
// for another account's file Linux refuses the link (protected_hardlinks)
// and the server checks and renames in two steps, which two clients can
// race: the job tree belongs to one account, or the server turns that off.
class SftpEngine : public TransferEngine {
public:
    // `phrases` opens a key file protected by a pass phrase; without it
    // such a key fails the logon.
    SftpEngine(EngineHost& host, HostKeyTrust& trust, KnownHostsFiles files,
               KeyPassPhrases* phrases = nullptr);
    ~SftpEngine() override;

    EngineKind Kind() const override { return EngineKind::Sftp; }
    void SetKnownHosts(KnownHostsFiles files) { m_files = std::move(files); }
    bool Logon(const EngineLogon& logon) override;
    bool Logoff() override;
    void Drop() override;
    qint64 RemoteSize(const QString& remote) override;
    bool Download(const QString& remote, const QString& local) override;
    bool Upload(const QString& local, const QString& remote) override;
    bool RemoteFileExists(const QString& remote) override;
    bool Rename(const QString& oldName, const QString& newName) override;
    bool Delete(const QString& name) override;
    bool MakeDir(const QString& folder) override;
    bool SetDir(const QString& folder) override;
    QString CurrentDir() override { return m_cwd; }
    bool Connected() override;
    bool CheckConnection() override;
    bool Interrupt() override;
    bool KeepAlive() override;
    bool List(const QString& folder, const QString& host) override;
    LogonFailureKind LastLogonFailure() const override { return m_logonFailure; }
    QString Protection() const override;

private:
    struct Session;
    // The server's path of a name: absolute as it stands, else in m_cwd.
    QByteArray Path(const QString& name) const;
    bool CheckHostKey(const EngineLogon& logon);
    // `key`: the key file's key, opened before the connection was made (the
    // user may take a while over its pass phrase); null without a key file.
    bool Authenticate(const EngineLogon& logon, ssh_key_struct* key);
    // Logs `failure` with the server's reason; a lost connection is logged as
    // such and ends the session.
    bool Failed(const QString& failure);
    // A transfer's blocks: progress, the window's events and Cancel.
    bool Tick(qint64 bytes);

    EngineHost& m_host;
    HostKeyTrust& m_trust;
    KnownHostsFiles m_files;
    KeyPassPhrases* m_phrases;
    std::unique_ptr<Session> m_session;
    QString m_cwd;
    bool m_interrupted = false;
    LogonFailureKind m_logonFailure = LogonFailureKind::None;
    bool m_lost = false;  // the connection was found cut
};

}  // namespace telvanto
