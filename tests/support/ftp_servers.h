#pragma once

#include "support/child_process.h"
#include "support/missing.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace telvanto::test {

// A real FTP server from Debian's packages, started for one test on
// 127.0.0.1 (or ::1) with a free port and a temporary root, and stopped with it.
class FtpServer {
public:
    enum class Kind { Pyftpdlib, Vsftpd, Proftpd };
    enum class Tls { None, Explicit, Implicit };
    struct Options {
        Kind kind = Kind::Pyftpdlib;
        Tls tls = Tls::None;
        std::string certFile;  // PEM
        std::string keyFile;
        // vsftpd and proftpd: this port (where the port decides TLS) instead of a free one.
        int port = 0;
        // pyftpdlib and vsftpd: listen on ::1 only, instead of 127.0.0.1.
        bool ipv6 = false;
        // pyftpdlib: connections one address may hold at once (0: any number).
        int maxConnectionsPerIp = 0;
        // pyftpdlib: a download of a file whose name holds this text cuts
        // the connection it was asked on.
        std::string cutOn;
        // pyftpdlib and vsftpd, for a proxy in front: listen on this IPv4
        // loopback address instead of 127.0.0.1, name `passiveAddress` in
        // passive replies instead of its own, and take data connections on
        // the ports `passiveLow`..`passiveHigh`.
        std::string bindHost;
        std::string passiveAddress;
        int passiveLow = 0;
        int passiveHigh = 0;
    };

    // Null, with the reason in `whyNot`, when the server cannot run here.
    static std::unique_ptr<FtpServer> Start(const Options& options, std::string* whyNot);
    ~FtpServer();

    int Port() const { return m_port; }
    // The address it listens on: "127.0.0.1", "::1" or the one asked for.
    const std::string& Host() const { return m_host; }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // The folder the client works in, as the server names it, and on disk.
    const std::string& RemoteDir() const { return m_remoteDir; }
    std::string LocalDir() const { return m_localDir; }
    std::string Name() const { return KindName(m_kind); }
    static std::string KindName(Kind kind);
    // What proftpd's TLS log says (why it refused a data connection).
    std::string TlsLog() const;

private:
    FtpServer() = default;
    static std::unique_ptr<FtpServer> StartOnce(const Options& options, std::string* whyNot);
    bool StartPyftpdlib(const Options& o, const QString& root, std::string* whyNot);
    bool StartVsftpd(const Options& o, const QString& root, std::string* whyNot);
    bool StartProftpd(const Options& o, const QString& root, std::string* whyNot);
    bool WaitUntilListening(const char* name, std::string* whyNot);
    bool StartProcess(const std::string& program, const std::vector<std::string>& args,
                      std::string* whyNot);

    Kind m_kind = Kind::Pyftpdlib;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
    std::string m_host = "127.0.0.1";
    std::string m_user, m_password, m_remoteDir, m_localDir;
};

// A free TCP port on 127.0.0.1, or on ::1 (free when asked).
int FreePort(bool ipv6 = false);
// Whether nothing listens on `port` of the IPv4 loopback address `host` (a
// connection that lingers after its close does not count).
bool PortFree(const std::string& host, int port);

// A real server and the engine that speaks to it (the WinInet setting).
struct EngineCase {
    FtpServer::Kind kind;
    bool curl;
};
// Both servers with both engines, for tests run against each.
std::vector<EngineCase> EveryServerAndEngine();
// The servers that can be lost in the middle of a session (one process:
// stopping vsftpd stops its listener only, the sessions it forked go on),
// with both engines.
std::vector<EngineCase> LosableServersAndEngines();
// The case's name in test names: "vsftpd_curl", "pyftpdlib_component", ...
std::string EngineCaseName(const EngineCase& c);

// A server listening on ::1, the host as the user types it (with the
// brackets of a URL or without) and the mode of the data connections.
struct Ipv6Case {
    FtpServer::Kind kind;
    bool passive;
    const char* host;
};
// Both servers, each in both modes, each way of typing the host once.
std::vector<Ipv6Case> Ipv6Cases();
// "vsftpd_passive", "pyftpdlib_active", ...
std::string Ipv6CaseName(const Ipv6Case& c);

}  // namespace telvanto::test
