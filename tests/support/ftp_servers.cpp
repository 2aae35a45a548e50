/*
 * Starts real FTP servers (pyftpdlib, vsftpd or proftpd) as child processes for tests, and lists
 * the server and engine pairs that tests run over. Start retries StartOnce while a fixed port is
 * still held by another test. StartOnce makes a temporary folder with a root subfolder and a
 * ChildProcess, then hands off to the starter for the chosen kind. Each starter checks that the
 * server can run here, writes its arguments or configuration into the temporary folder, launches
 * it through StartProcess and waits for it to listen. It then sets the port, the credentials and
 * the remote and local working folders.
 */
#include "support/ftp_servers.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace telvanto::test {

namespace {

// The loopback address of either family with a port.
socklen_t Loopback(bool ipv6, int port, sockaddr_storage* out) {
    *out = {};
    // The returned length is the size of the family's own struct, which callers pass to bind or
    // connect.
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(out);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(static_cast<std::uint16_t>(port));
        return sizeof *a;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(out);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<std::uint16_t>(port));
    return sizeof *a;
}

bool Accepts(const std::string& host, int port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage a{};
    const socklen_t size = Loopback(ipv6, port, &a);
    if (!ipv6) ::inet_pton(AF_INET, host.c_str(), &reinterpret_cast<sockaddr_in*>(&a)->sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), size) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

// Binding to port 0 lets the kernel pick an unused port, which getsockname reads back. The socket
// is closed before returning, so the port is only known free at that moment.
int FreePort(bool ipv6) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    sockaddr_storage a{};
    socklen_t len = Loopback(ipv6, 0, &a);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    // getsockname takes the buffer's full size as input, not the shorter length that bind used.
    len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// Uses bind rather than connect, because a bind only succeeds when nothing holds the port.
// SO_REUSEADDR lets it succeed over connections still lingering from an earlier close.
bool PortFree(const std::string& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage a{};
    const socklen_t size = Loopback(false, port, &a);
    ::inet_pton(AF_INET, host.c_str(), &reinterpret_cast<sockaddr_in*>(&a)->sin_addr);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0;
    ::close(fd);
    return free;
}

// Only a fixed IPv4 port is waited on; port 0 gets a fresh free port each time, and IPv6 skips the
// check. The loop polls every 100 ms until the port is free or the 90-second deadline passes, then
// tries once. A failed start on a fixed port loops again, because another test may have taken the
// port between the check and the server's bind.
std::unique_ptr<FtpServer> FtpServer::Start(const Options& o, std::string* whyNot) {
    // A port the TLS rule chooses (990, 2500) is shared by every test that
    // needs it, and tests run side by side: such a server waits its turn.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (;;) {
        const std::string host = o.bindHost.empty() ? "127.0.0.1" : o.bindHost;
        while (o.port && !o.ipv6 && !PortFree(host, o.port) &&
               std::chrono::steady_clock::now() < until)
            QThread::msleep(100);
        auto s = StartOnce(o, whyNot);
        // The loop ends on success, on any free-port start, or once the deadline has passed;
        // whyNot then holds the last attempt's reason.
        if (s || !o.port || std::chrono::steady_clock::now() > until) return s;
    }
}

std::unique_ptr<FtpServer> FtpServer::StartOnce(const Options& o, std::string* whyNot) {
    // The constructor is private, so new is used instead of make_unique.
    std::unique_ptr<FtpServer> s(new FtpServer);
    s->m_kind = o.kind;
    if (o.ipv6) s->m_host = "::1";
    if (!o.bindHost.empty()) s->m_host = o.bindHost;
    // The temporary folder holds the server root, the output files and any configuration, and is
    // removed together with the server object.
    s->m_dir = std::make_unique<QTemporaryDir>();
    const QString root = s->m_dir->path() + "/root";
    QDir().mkpath(root);
    s->m_process = std::make_unique<ChildProcess>();
    bool started = false;
    switch (o.kind) {
        case Kind::Pyftpdlib:
            started = s->StartPyftpdlib(o, root, whyNot);
            break;
        case Kind::Vsftpd:
            started = s->StartVsftpd(o, root, whyNot);
            break;
        case Kind::Proftpd:
            started = s->StartProftpd(o, root, whyNot);
            break;
    }
    // On failure s is destroyed here, which stops any process already started and removes its
    // folder.
    if (!started) return nullptr;
    return s;
}

// Pyftpdlib breaks out to the final return, so every path, including a value outside the enum,
// yields a name.
std::string FtpServer::KindName(Kind kind) {
    switch (kind) {
        case Kind::Vsftpd:
            return "vsftpd";
        case Kind::Proftpd:
            return "proftpd";
        case Kind::Pyftpdlib:
            break;
    }
    return "pyftpdlib";
}

// Polls every 20 ms for up to 10 seconds until a connection to m_host:m_port succeeds. It fails
// early once the process has exited, and puts the process's errors and output into whyNot.
bool FtpServer::WaitUntilListening(const char* name, std::string* whyNot) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Another test's server on the same port would answer too: ours must
        // still be running once the port answers.
        if (Accepts(m_host, m_port)) {
            // The short pause gives a server that failed to bind time to exit, so a port answered
            // by another server is not taken for ours.
            QThread::msleep(50);
            if (m_process->Running()) return true;
        }
        if (!m_process->Running() || std::chrono::steady_clock::now() > until) {
            *whyNot = std::string(name) + " is not listening: " + m_process->Errors() +
                      m_process->Output();
            return false;
        }
        QThread::msleep(20);
    }
}

bool FtpServer::StartProcess(const std::string& program, const std::vector<std::string>& args,
                             std::string* whyNot) {
    const std::string dir = m_dir->path().toStdString();
    // The server's stdout and stderr are captured in server.out and server.err inside the
    // temporary folder.
    return m_process->Start(program, args, dir + "/server.out", dir + "/server.err", whyNot);
}

// The helper script chooses its own port and prints "PORT <n>" as its first line. The starter
// waits up to 15 seconds for that line, so it needs no free port and no listening check.
bool FtpServer::StartPyftpdlib(const Options& o, const QString& root, std::string* whyNot) {
    if (!QFile::exists("/usr/bin/python3")) {
        *whyNot = "no /usr/bin/python3";
        return false;
    }
    std::vector<std::string> args = {std::string(TELVANTO_TEST_SUPPORT_DIR) + "/pyftpd_server.py",
                                     "--root", root.toStdString(), "--host", m_host};
    if (o.tls != Tls::None)
        args.insert(args.end(), {"--tls", o.tls == Tls::Explicit ? "explicit" : "implicit",
                                 "--cert", o.certFile, "--key", o.keyFile});
    if (o.maxConnectionsPerIp > 0)
        args.insert(args.end(), {"--max-cons-per-ip", std::to_string(o.maxConnectionsPerIp)});
    if (!o.cutOn.empty()) args.insert(args.end(), {"--cut-on", o.cutOn});
    if (!o.passiveAddress.empty()) args.insert(args.end(), {"--masquerade", o.passiveAddress});
    // passiveHigh is passed as given; 30000 and 30010 become "30000-30010".
    if (o.passiveLow > 0)
        args.insert(args.end(), {"--passive-ports", std::to_string(o.passiveLow) + '-' +
                                                        std::to_string(o.passiveHigh)});
    if (!StartProcess("/usr/bin/python3", args, whyNot)) return false;
    const std::optional<std::string> line = m_process->FirstLine(15000);
    if (!line || !line->starts_with("PORT ")) {
        *whyNot = "pyftpdlib did not start: " + line.value_or("") + m_process->Errors();
        return false;
    }
    // substr(5) skips "PORT ", so "PORT 40123" gives 40123.
    m_port = std::stoi(line->substr(5));
    m_user = "tester";
    m_password = "secret";
    m_remoteDir = "/";
    m_localDir = root.toStdString();
    return true;
}

namespace {

// Overwrites the file with the text encoded as UTF-8.
void WriteFile(const QString& path, const QString& text) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
}

// Folders the servers' unprivileged helpers must be able to walk through.
void OpenForOthers(const QString& path) {
    // Gives the owner full access and group and others read and search access, i.e. mode 0755.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                    QFile::ExeGroup);
}

}  // namespace

bool FtpServer::StartVsftpd(const Options& o, const QString& root, std::string* whyNot) {
    // vsftpd serves an anonymous user whose chroot may not be writable: the
    // tests work in its "pub" folder, owned by the ftp user.
    if (!QFile::exists("/usr/sbin/vsftpd")) {
        *whyNot = "vsftpd is not installed";
        return false;
    }
    if (::geteuid() != 0) {
        *whyNot = "vsftpd needs root";
        return false;
    }
    const QString pub = root + "/pub";
    // An empty folder for secure_chroot_dir, which vsftpd requires to exist.
    const QString empty = m_dir->path() + "/empty";
    QDir().mkpath(pub);
    QDir().mkpath(empty);
    OpenForOthers(m_dir->path());
    OpenForOthers(root);
    ChildProcess::Run("/bin/chown", {"ftp", pub.toStdString()});
    m_port = o.port ? o.port : FreePort(o.ipv6);
    // Without a given range, the passive ports start at a free port and span 200 more. A free port
    // 41000 gives 41000 to 41200, and only the first of these was checked.
    const int pasvLow = o.passiveLow > 0 ? o.passiveLow : FreePort(o.ipv6);
    const int pasvHigh = o.passiveLow > 0 ? o.passiveHigh : pasvLow + 200;
    // One listener only: vsftpd takes either an IPv4 or an IPv6 address.
    QString conf =
        QString(o.ipv6 ? "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n"
                       : "listen=YES\nlisten_ipv6=NO\nlisten_address=" +
                             QString::fromStdString(m_host) + "\n") +
        QString(
            "listen_port=%1\nbackground=NO\n"
            "anonymous_enable=YES\nlocal_enable=NO\nanon_root=%2\nno_anon_password=YES\n"
            "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
            "anon_other_write_enable=YES\nanon_umask=022\npasv_enable=YES\npasv_min_port=%3\n"
            "pasv_max_port=%4\nport_enable=YES\nconnect_from_port_20=NO\nsecure_chroot_dir=%5\n"
            "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nxferlog_enable=NO\n"
            "dirmessage_enable=NO\nlog_ftp_protocol=NO\n")
            .arg(m_port)
            .arg(root)
            .arg(pasvLow)
            .arg(pasvHigh)
            .arg(empty);
    // pasv_address makes passive replies name the proxy's address instead of the listening one.
    if (!o.passiveAddress.empty())
        conf += "pasv_address=" + QString::fromStdString(o.passiveAddress) + "\n";
    if (o.tls != Tls::None) {
        // TLS is forced for anonymous logins and data. require_ssl_reuse makes data connections
        // resume the control connection's TLS session.
        conf += QString(
                    "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_"
                    "data_ssl=YES\n"
                    "rsa_cert_file=%1\nrsa_private_key_file=%2\nrequire_ssl_reuse=YES\nssl_ciphers="
                    "HIGH\n")
                    .arg(QString::fromStdString(o.certFile), QString::fromStdString(o.keyFile));
        // Without implicit_ssl the client upgrades after connecting with AUTH; with it, TLS starts
        // as soon as the client connects.
        if (o.tls == Tls::Implicit) conf += "implicit_ssl=YES\n";
    }
    const QString confPath = m_dir->path() + "/vsftpd.conf";
    WriteFile(confPath, conf);
    // The config path is vsftpd's only argument, and background=NO keeps it in the foreground so
    // the child process is the server itself.
    if (!StartProcess("/usr/sbin/vsftpd", {confPath.toStdString()}, whyNot)) return false;
    if (!WaitUntilListening("vsftpd", whyNot)) return false;
    // With no_anon_password=YES the anonymous password is not asked for, so "guest" is only what
    // the client sends.
    m_user = "anonymous";
    m_password = "guest";
    m_remoteDir = "/pub";
    m_localDir = pub.toStdString();
    return true;
}

// proftpd comes unpacked from Debian's packages into a folder of its own
// (scripts/deps), because the distribution's FTP servers exclude one another.
// It runs with its stock TLS options: data connections must resume the
// control connection's TLS session.
bool FtpServer::StartProftpd(const Options& o, const QString& root, std::string* whyNot) {
    if (o.ipv6) {
        *whyNot = "the proftpd fixture listens on 127.0.0.1 only";
        return false;
    }
    // TELVANTO_PROFTPD_ROOT overrides the unpack folder; an empty value counts as unset.
    const QByteArray env = qgetenv("TELVANTO_PROFTPD_ROOT");
    const QString base =
        env.isEmpty() ? QStringLiteral("/opt/telvanto-test/proftpd") : QString::fromLocal8Bit(env);
    const QString binary = base + "/usr/sbin/proftpd";
    if (!QFile::exists(binary) || !QFile::exists(base + "/usr/lib/proftpd/mod_tls.so")) {
        *whyNot = "proftpd is not unpacked in " + base.toStdString() + " (scripts/deps does it)";
        return false;
    }
    if (::geteuid() != 0) {
        *whyNot = "proftpd needs root";
        return false;
    }
    const QString dir = m_dir->path();
    OpenForOthers(dir);
    OpenForOthers(root);
    // The passive range here always starts at a free port and spans 200 more; the passive fields
    // of Options are ignored for proftpd.
    m_port = o.port ? o.port : FreePort();
    const int pasvLow = FreePort();
    m_user = "tester";
    m_password = "secret";
    // A user of the server's own password file, mapped to root, whose home is the root.
    const QString crypted =
        QString::fromStdString(
            ChildProcess::Run("/usr/bin/openssl", {"passwd", "-6", m_password}).value_or(""))
            .trimmed();
    // openssl passwd -6 yields a SHA-512 crypt hash. The line gives uid and gid 0, an empty
    // comment field, the server root as home and /bin/sh, e.g.
    // "tester:$6$...:0:0::/tmp/x/root:/bin/sh".
    WriteFile(
        dir + "/passwd",
        QString("%1:%2:0:0::%3:/bin/sh\n").arg(QString::fromStdString(m_user), crypted, root));
    // Only the owner may read or write the password file.
    QFile::setPermissions(dir + "/passwd", QFile::ReadOwner | QFile::WriteOwner);
    QString conf = QString(
                       "ServerType standalone\nPort %1\nDefaultAddress 127.0.0.1\n"
                       "SocketBindTight on\nUseIPv6 off\nUser root\nGroup root\nRootLogin on\n"
                       "PidFile %2/proftpd.pid\nScoreboardFile %2/scoreboard\nDelayTable none\n"
                       "WtmpLog off\nTransferLog none\nSystemLog %2/system.log\n"
                       "ModulePath %3/usr/lib/proftpd\nLoadModule mod_tls.c\n"
                       "AuthOrder mod_auth_file.c\nAuthUserFile %2/passwd\n"
                       "RequireValidShell off\nUseReverseDNS off\nDefaultRoot ~\n"
                       "PassivePorts %4 %5\nAllowOverwrite on\nUmask 022\n")
                       .arg(m_port)
                       .arg(dir, base)
                       .arg(pasvLow)
                       .arg(pasvLow + 200);
    if (o.tls != Tls::None) {
        conf +=
            QString(
                "TLSEngine on\nTLSRequired on\nTLSLog %1/tls.log\nTLSVerifyClient off\n"
                "TLSRSACertificateFile %2\nTLSRSACertificateKeyFile %3\n")
                .arg(dir, QString::fromStdString(o.certFile), QString::fromStdString(o.keyFile));
        // TLSRequired on refuses plain sessions, and UseImplicitSSL starts TLS as soon as the
        // client connects.
        if (o.tls == Tls::Implicit) conf += "TLSOptions UseImplicitSSL\n";
    }
    const QString confPath = dir + "/proftpd.conf";
    WriteFile(confPath, conf);
    // -n keeps proftpd in the foreground as the child itself, -q quiets it and -c names the
    // config.
    if (!StartProcess(binary.toStdString(), {"-n", "-q", "-c", confPath.toStdString()}, whyNot))
        return false;
    if (!WaitUntilListening("proftpd", whyNot)) return false;
    m_remoteDir = "/";
    m_localDir = root.toStdString();
    return true;
}

// Empty when the log file does not exist, as for any server but proftpd with TLS.
std::string FtpServer::TlsLog() const {
    QFile f(m_dir->path() + "/tls.log");
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

FtpServer::~FtpServer() {
    // m_process goes before m_dir, because members are destroyed in reverse order, so the server
    // stops before its folder is removed.
    if (m_process) m_process->Stop();
}

std::vector<EngineCase> EveryServerAndEngine() {
    // Proftpd is not among these; each pair is a server and whether the curl engine is used.
    return {{FtpServer::Kind::Pyftpdlib, false},
            {FtpServer::Kind::Pyftpdlib, true},
            {FtpServer::Kind::Vsftpd, false},
            {FtpServer::Kind::Vsftpd, true}};
}

std::vector<EngineCase> LosableServersAndEngines() {
    return {{FtpServer::Kind::Pyftpdlib, false}, {FtpServer::Kind::Pyftpdlib, true}};
}

// {Vsftpd, true} gives "vsftpd_curl".
std::string EngineCaseName(const EngineCase& c) {
    return FtpServer::KindName(c.kind) + (c.curl ? "_curl" : "_component");
}

std::vector<Ipv6Case> Ipv6Cases() {
    // Each server appears once in passive and once in active mode, and its two host spellings are
    // split across the two modes.
    return {{FtpServer::Kind::Pyftpdlib, true, "::1"},
            {FtpServer::Kind::Pyftpdlib, false, "[::1]"},
            {FtpServer::Kind::Vsftpd, true, "[::1]"},
            {FtpServer::Kind::Vsftpd, false, "::1"}};
}

std::string Ipv6CaseName(const Ipv6Case& c) {
    // {Pyftpdlib, false} gives "pyftpdlib_active".
    return FtpServer::KindName(c.kind) + (c.passive ? "_passive" : "_active");
}

}  // namespace telvanto::test
