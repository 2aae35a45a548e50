/*
 * Starts a private OpenSSH server for SFTP tests and tears it down again. Start checks that sshd
 * is present and that the process is root, then makes or refreshes the test account. It builds a
 * temporary folder holding the account's home, host and client keys and an sshd_config, launches
 * sshd in the foreground and waits for it to report that it listens. Helpers run external tools
 * (ssh-keygen, useradd, chpasswd, pgrep, pkill, kill) through Run and learn only whether each one
 * exited cleanly. The destructor cuts the sessions with CutSessions first and then stops the
 * listener.
 */
#include "support/ssh_server.h"

#include "support/ftp_servers.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <pwd.h>
#include <unistd.h>
#include <chrono>
#include <functional>

namespace telvanto::test {

namespace {

constexpr char kSshd[] = "/usr/sbin/sshd";

// Writes `input` to standard input and then closes it, so tools that read to the end of their
// input, such as chpasswd, can finish. The result is false when the program cannot start, runs
// past 30 seconds, crashes or exits non-zero.
bool Run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) return false;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Both old key files are removed first so that ssh-keygen never meets an existing file. An empty
// `passPhrase` gives a key without a pass phrase.
bool NewKey(const QString& file, const QString& passPhrase = QString()) {
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".pub"));
    return Run(QStringLiteral("ssh-keygen"),
               {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                QStringLiteral("-N"), passPhrase, QStringLiteral("-f"), file});
}

// Tests run in parallel: another one may be making the account or setting
// its password (both lock /etc/passwd and /etc/shadow) at the same moment.
bool Retried(const std::function<bool()>& step) {
    // Up to 50 tries, 100 ms apart, so a step that keeps failing gives up after about five
    // seconds.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (step()) return true;
        QThread::msleep(100);
    }
    return false;
}

// The test account, with its password set afresh.
bool EnsureUser(std::string* whyNot) {
    const QByteArray name = SshServer::User().toUtf8();
    // The account is checked again after useradd. If another test made it in between, useradd
    // fails but the account exists, and the step still counts as done.
    const bool made = Retried([&] {
        return getpwnam(name.constData()) ||
               Run(QStringLiteral("useradd"),
                   {QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                    QStringLiteral("/bin/sh"), SshServer::User()}) ||
               getpwnam(name.constData());
    });
    if (!made) {
        *whyNot = "the test user could not be created (useradd)";
        return false;
    }
    if (!Retried([&] {
            // chpasswd reads one "name:password" line from standard input.
            return Run(QStringLiteral("chpasswd"), {},
                       name + ':' + SshServer::Password().toUtf8() + '\n');
        })) {
        *whyNot = "the test user's password could not be set (chpasswd)";
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<SshServer> SshServer::Start(std::string* whyNot) {
    if (!QFile::exists(kSshd)) {
        *whyNot = "no /usr/sbin/sshd (openssh-server)";
        return nullptr;
    }
    if (geteuid() != 0) {
        *whyNot = "the sshd fixture runs as root (it makes a local test user)";
        return nullptr;
    }
    if (!EnsureUser(whyNot)) return nullptr;
    std::unique_ptr<SshServer> s(new SshServer);
    // The temporary folder holds the keys, the config, the pid file and the account's home, and it
    // is removed together with the server object.
    s->m_dir = std::make_unique<QTemporaryDir>();
    const QString dir = s->m_dir->path();
    // sshd drops to the user for the session: it must reach its home.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                   QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                   QFile::ExeOther);
    // home becomes RootDir and is given to the test account below; scratch stays with root for the
    // test's own files.
    QDir(dir).mkpath(QStringLiteral("home"));
    QDir(dir).mkpath(QStringLiteral("scratch"));
    const QByteArray user = User().toUtf8();
    const passwd* pw = getpwnam(user.constData());
    if (!pw || !GiveToUser(s->RootDir())) {
        *whyNot = "the test user's folder could not be made";
        return nullptr;
    }
    // Only host_key is served. other_host_key is never given to sshd and exists only so that
    // ChangedKnownHostsLine has a different key to show.
    const QString hostKey = dir + QStringLiteral("/host_key");
    if (!NewKey(hostKey) || !NewKey(s->KeyFile()) ||
        !NewKey(dir + QStringLiteral("/other_host_key"))) {
        *whyNot = "ssh-keygen failed";
        return nullptr;
    }
    // At first only the client key is accepted; AddProtectedKey appends more keys to this file.
    QFile::copy(s->KeyFile() + QStringLiteral(".pub"), dir + QStringLiteral("/authorized_keys"));
    // The privilege separation folder the package makes when its service runs.
    QDir().mkpath(QStringLiteral("/run/sshd"));
    s->m_port = FreePort();
    // arg(int) fills %1 with the port, then the four-string arg fills %2 to %5 in order, with %3
    // (the folder) used twice. StrictModes no lets sshd use key files in this folder made by root.
    // ForceCommand starts every session in RootDir, which is why a client's pwd shows that path.
    const QString config =
        QStringLiteral(
            "Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3/sshd.pid\n"
            "AuthorizedKeysFile %3/authorized_keys\nStrictModes no\nUsePAM no\n"
            "PasswordAuthentication yes\nPubkeyAuthentication yes\nKbdInteractiveAuthentication "
            "no\n"
            "ChallengeResponseAuthentication no\nPermitRootLogin no\nAllowUsers %4\n"
            "ForceCommand internal-sftp -d %5\nSubsystem sftp internal-sftp\n"
            "MaxStartups 50\nMaxSessions 50\nLogLevel INFO\n")
            .arg(s->m_port)
            .arg(hostKey, dir, User(), s->RootDir());
    QFile f(dir + QStringLiteral("/sshd_config"));
    if (!f.open(QIODevice::WriteOnly) || f.write(config.toUtf8()) < 0) {
        *whyNot = "sshd_config could not be written";
        return nullptr;
    }
    f.close();
    s->m_process = std::make_unique<QProcess>();
    s->m_process->setProcessChannelMode(QProcess::MergedChannels);
    // -D keeps sshd in the foreground as the child of m_process. -e sends its log to standard
    // error, which is merged into the channel the loop below reads.
    s->m_process->start(QString::fromLatin1(kSshd), {QStringLiteral("-D"), QStringLiteral("-e"),
                                                     QStringLiteral("-f"), f.fileName()});
    QByteArray said;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Gives up, with the whole collected log as the reason, when sshd exits or ten seconds pass
    // before "Server listening" appears.
    while (!said.contains("Server listening")) {
        if (s->m_process->state() == QProcess::NotRunning ||
            std::chrono::steady_clock::now() > until) {
            *whyNot = "sshd is not listening: " + said.toStdString();
            return nullptr;
        }
        s->m_process->waitForReadyRead(100);
        said += s->m_process->readAll();
    }
    return s;
}

SshServer::~SshServer() {
    // A Start that failed before m_process was set leaves no process to stop.
    if (!m_process) return;
    CutSessions();
    m_process->terminate();
    // SIGTERM first with up to 5 s to exit, then SIGKILL followed by a second wait.
    if (!m_process->waitForFinished(5000)) m_process->kill();
    m_process->waitForFinished(5000);
}

void SshServer::CutSessions() {
    // Each session is a child of the listener with a child of its own that
    // holds the connection: both go, the listener stays.
    QProcess children;
    // pgrep -P prints the listener's direct children, one pid per line.
    children.start(QStringLiteral("pgrep"),
                   {QStringLiteral("-P"), QString::number(m_process->processId())});
    children.waitForFinished(10000);
    for (const QByteArray& pid : children.readAllStandardOutput().split('\n')) {
        // The trailing newline leaves an empty last piece, which is skipped.
        if (pid.trimmed().isEmpty()) continue;
        // The session's own child is killed before the session, so nothing of the connection is
        // left behind.
        Run(QStringLiteral("pkill"),
            {QStringLiteral("-KILL"), QStringLiteral("-P"), QString::fromLatin1(pid.trimmed())});
        Run(QStringLiteral("kill"), {QStringLiteral("-KILL"), QString::fromLatin1(pid.trimmed())});
    }
}

QString SshServer::AddProtectedKey(const QString& passPhrase) {
    // m_keys numbers the files protected_key1, protected_key2 and so on. The public key is
    // appended to the authorized_keys named in the config, so the new key counts from the next
    // login.
    const QString file = m_dir->filePath(QStringLiteral("protected_key%1").arg(++m_keys));
    QFile pub(file + QStringLiteral(".pub"));
    QFile authorized(m_dir->filePath(QStringLiteral("authorized_keys")));
    // Returns an empty path when any step fails: key generation, reading the public key, or
    // appending it.
    if (!NewKey(file, passPhrase) || !pub.open(QIODevice::ReadOnly) ||
        !authorized.open(QIODevice::Append) || authorized.write(pub.readAll()) < 0)
        return {};
    return file;
}

bool SshServer::GiveToUser(const QString& path) {
    const QByteArray user = User().toUtf8();
    const passwd* pw = getpwnam(user.constData());
    // False when the account does not exist or chown fails.
    return pw && ::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) == 0;
}

QString SshServer::Line(const QString& publicKeyFile) const {
    QFile f(publicKeyFile);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QStringList parts = QString::fromUtf8(f.readAll()).split(u' ');
    if (parts.size() < 2) return {};
    return QStringLiteral("[127.0.0.1]:%1 %2 %3\n").arg(m_port).arg(parts[0], parts[1]);
}

QString SshServer::KnownHostsLine() const {
    return Line(m_dir->filePath(QStringLiteral("host_key.pub")));
}

QString SshServer::ChangedKnownHostsLine() const {
    return Line(m_dir->filePath(QStringLiteral("other_host_key.pub")));
}

}  // namespace telvanto::test
