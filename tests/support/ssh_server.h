#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace telvanto::test {

// OpenSSH's sshd started for one test on 127.0.0.1 with a free port, a host
// key, a configuration and a client key pair of its own; SFTP is served in
// process (internal-sftp). The system's sshd and its keys are not touched.
// The user is a local account made for the tests (created when missing, its
// password set on every start), so the start needs root.
class SshServer {
public:
    // Null, with the reason in `whyNot`, when the server cannot run here.
    static std::unique_ptr<SshServer> Start(std::string* whyNot);
    ~SshServer();

    int Port() const { return m_port; }
    static QString User() { return QStringLiteral("telvanto-sftp"); }
    static QString Password() { return QStringLiteral("Sftp-test-9"); }
    // The client's private key file, accepted for User.
    QString KeyFile() const { return m_dir->filePath(QStringLiteral("client_key")); }
    // A new client key protected by `passPhrase`, accepted for User from now
    // on: its private key file, empty when it could not be made.
    QString AddProtectedKey(const QString& passPhrase);
    // The folder the user works in, on disk (the user's home on the server).
    QString RootDir() const { return m_dir->filePath(QStringLiteral("home")); }
    // A known-hosts line for this server's host key.
    QString KnownHostsLine() const;
    // The same line with another key: what a server whose key changed shows.
    QString ChangedKnownHostsLine() const;
    // A folder for the test's own files (known-hosts, downloads).
    QString ScratchDir() const { return m_dir->filePath(QStringLiteral("scratch")); }
    // Makes the SSH account the owner of a file written by the test, as if
    // it had uploaded it.
    static bool GiveToUser(const QString& path);
    // Ends every SSH session of this server: the cut of a connection.
    void CutSessions();

private:
    SshServer() = default;
    QString Line(const QString& publicKeyFile) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    int m_keys = 0;
};

}  // namespace telvanto::test
