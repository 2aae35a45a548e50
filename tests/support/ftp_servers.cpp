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

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

namespace {

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::unique_ptr<FtpServer> FtpServer::Start(const Options& o, std::string* whyNot) {
    std::unique_ptr<FtpServer> s(new FtpServer);
    s->m_kind = o.kind;
    s->m_dir = std::make_unique<QTemporaryDir>();
    const QString root = s->m_dir->path() + "/root";
    QDir().mkpath(root);
    s->m_process = std::make_unique<QProcess>();
    s->m_process->setProcessChannelMode(QProcess::SeparateChannels);

    if (o.kind == Kind::Pyftpdlib) {
        if (!QFile::exists("/usr/bin/python3")) {
            *whyNot = "no /usr/bin/python3";
            return nullptr;
        }
        QStringList args = {QString(TELVANTO_TEST_SUPPORT_DIR) + "/pyftpd_server.py", "--root",
                            root};
        if (o.tls != Tls::None)
            args << "--tls" << (o.tls == Tls::Explicit ? "explicit" : "implicit") << "--cert"
                 << QString::fromStdString(o.certFile) << "--key"
                 << QString::fromStdString(o.keyFile);
        s->m_process->start("/usr/bin/python3", args);
        if (!s->m_process->waitForStarted(10000) || !s->m_process->waitForReadyRead(15000)) {
            *whyNot =
                "pyftpdlib did not start: " + s->m_process->readAllStandardError().toStdString();
            return nullptr;
        }
        const QByteArray line = s->m_process->readLine().trimmed();
        if (!line.startsWith("PORT ")) {
            *whyNot = "pyftpdlib said: " + line.toStdString() +
                      s->m_process->readAllStandardError().toStdString();
            return nullptr;
        }
        s->m_port = line.mid(5).toInt();
        s->m_user = "tester";
        s->m_password = "secret";
        s->m_remoteDir = "/";
        s->m_localDir = root.toStdString();
        return s;
    }

    // vsftpd serves an anonymous user whose chroot may not be writable: the
    // tests work in its "pub" folder, owned by the ftp user.
    if (!QFile::exists("/usr/sbin/vsftpd")) {
        *whyNot = "vsftpd is not installed";
        return nullptr;
    }
    if (::geteuid() != 0) {
        *whyNot = "vsftpd needs root";
        return nullptr;
    }
    const QString pub = root + "/pub";
    const QString empty = s->m_dir->path() + "/empty";
    QDir().mkpath(pub);
    QDir().mkpath(empty);
    QFile::setPermissions(s->m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther |
                                                QFile::ReadGroup | QFile::ExeGroup);
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                    QFile::ExeGroup);
    QProcess::execute("chown", {"ftp", pub});
    s->m_port = FreePort();
    const int pasvLow = FreePort();
    QString conf =
        QString(
            "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\nbackground=NO\n"
            "anonymous_enable=YES\nlocal_enable=NO\nanon_root=%2\nno_anon_password=YES\n"
            "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
            "anon_other_write_enable=YES\nanon_umask=022\npasv_enable=YES\npasv_min_port=%3\n"
            "pasv_max_port=%4\nport_enable=YES\nconnect_from_port_20=NO\nsecure_chroot_dir=%5\n"
            "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nxferlog_enable=NO\n"
            "dirmessage_enable=NO\nlog_ftp_protocol=NO\n")
            .arg(s->m_port)
            .arg(root)
            .arg(pasvLow)
            .arg(pasvLow + 200)
            .arg(empty);
    if (o.tls != Tls::None) {
        conf += QString(
                    "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_"
                    "data_ssl=YES\n"
                    "rsa_cert_file=%1\nrsa_private_key_file=%2\nrequire_ssl_reuse=YES\nssl_ciphers="
                    "HIGH\n")
                    .arg(QString::fromStdString(o.certFile), QString::fromStdString(o.keyFile));
        if (o.tls == Tls::Implicit) conf += "implicit_ssl=YES\n";
    }
    const QString confPath = s->m_dir->path() + "/vsftpd.conf";
    QFile f(confPath);
    f.open(QIODevice::WriteOnly);
    f.write(conf.toUtf8());
    f.close();
    s->m_process->start("/usr/sbin/vsftpd", {confPath});
    if (!s->m_process->waitForStarted(10000)) {
        *whyNot = "vsftpd did not start";
        return nullptr;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(s->m_port)) {
        if (s->m_process->state() != QProcess::Running ||
            std::chrono::steady_clock::now() > until) {
            *whyNot =
                "vsftpd is not listening: " + s->m_process->readAllStandardError().toStdString() +
                s->m_process->readAllStandardOutput().toStdString();
            return nullptr;
        }
        QThread::msleep(20);
    }
    s->m_user = "anonymous";
    s->m_password = "guest";
    s->m_remoteDir = "/pub";
    s->m_localDir = pub.toStdString();
    return s;
}

FtpServer::~FtpServer() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

std::vector<EngineCase> EveryServerAndEngine() {
    return {{FtpServer::Kind::Pyftpdlib, false},
            {FtpServer::Kind::Pyftpdlib, true},
            {FtpServer::Kind::Vsftpd, false},
            {FtpServer::Kind::Vsftpd, true}};
}

std::string EngineCaseName(const EngineCase& c) {
    return std::string(c.kind == FtpServer::Kind::Vsftpd ? "vsftpd" : "pyftpdlib") +
           (c.curl ? "_curl" : "_component");
}

}  // namespace telvanto::test
