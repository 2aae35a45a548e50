// FTP over TLS against real servers with certificates made for the test.
#include "ftp_test_util.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "support/scripted_ftp_server.h"
#include "support/test_certs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace telvanto {
namespace {

using test::FtpServer;
using test::RecordingClient;
using test::ScriptedFtpServer;
using test::TempCwd;
using test::TestCertificates;

// The test CA is trusted (through OpenSSL's SSL_CERT_FILE) while one lives.
class TrustTestCa {
public:
    // Overwrites any value SSL_CERT_FILE already had, and the destructor removes the variable
    // rather than restoring that value, so the test CA is trusted only while this object lives.
    explicit TrustTestCa(const std::string& caFile) { setenv("SSL_CERT_FILE", caFile.c_str(), 1); }
    ~TrustTestCa() { unsetenv("SSL_CERT_FILE"); }
};

class TlsFixture {
protected:
    // certs is built from the temporary directory's path, which works only because dir is declared
    // before certs and is therefore constructed first; swapping the two members would hand
    // TestCertificates a directory that does not exist yet.
    TlsFixture() : certs(dir.path().toStdString()) {}
    // Substring search over every line; an empty list gives false.
    bool Contains(const std::vector<std::string>& lines, const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // A server of `kind` with a certificate of the test CA, which is trusted
    // while `trust` lives; null with the reason in `why`.
    std::unique_ptr<FtpServer> StartTrusted(FtpServer::Kind kind, FtpServer::Tls tls,
                                            std::unique_ptr<TrustTestCa>& trust, std::string* why) {
        FtpServer::Options o;
        o.kind = kind;
        o.tls = tls;
        // One PEM file serves as both certificate and key, made with default options under the
        // name "server".
        o.certFile = o.keyFile = certs.Make("server", {});
        auto server = FtpServer::Start(o, why);
        // Trust is installed only after the server has started, so on failure the caller gets
        // null, the reason in why, and trust left unchanged.
        if (server) trust = std::make_unique<TrustTestCa>(certs.CaFile());
        return server;
    }
    // The client pointed at `server`, TLS as the server speaks it.
    static void PointAt(RecordingClient& c, const FtpServer& server, FtpServer::Tls tls) {
        c.Point(server.Port(), server.User(), server.Password());
        // Any mode other than Explicit maps to implicit TLS, so the Tls enum is read as two-valued
        // here.
        c.ftp.SetSSLStartMode(tls == FtpServer::Tls::Explicit ? TSSLStartMode::sslExplicit
                                                              : TSSLStartMode::sslImplicit);
        // A 20 second timeout, so a stalled handshake fails the test instead of hanging it.
        c.ftp.SetTimeout(20);
    }
    QTemporaryDir dir;
    TestCertificates certs;
};

// One parameter set: server program, how TLS starts, and whether data connections are passive or
// active.
struct TlsCase {
    FtpServer::Kind kind;
    FtpServer::Tls tls;
    bool passive;
};

class TlsServers : public ::testing::TestWithParam<TlsCase>, protected TlsFixture {};

TEST_P(TlsServers, TransfersWithATrustedCertificate) {
    const TlsCase p = GetParam();
    std::string why;
    std::unique_ptr<TrustTestCa> trust;
    auto server = StartTrusted(p.kind, p.tls, trust, &why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    // 700000 bytes of 'v', so the downloaded copy can be compared byte for byte with a freshly
    // built buffer.
    TempCwd::Write("voice.wav", QByteArray(700000, 'v'));

    RecordingClient c;
    PointAt(c, *server, p.tls);
    c.ftp.SetPassive(p.passive);
    c.ftp.Logon();
    // As the application does on implicit ports, ask for protected data.
    if (p.tls == FtpServer::Tls::Implicit) c.ftp.SetCommand("PROT P");
    c.ftp.SetRemotePath(server->RemoteDir());
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/voice.wav");
    c.ftp.SetRemoteFile("voice.wav");
    c.ftp.Upload();
    // An empty remote file lists the whole remote directory, which must then hold only the upload.
    c.ftp.SetRemoteFile("");
    c.ftp.ListDirectoryLong();
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].Size, 700000);
    c.ftp.SetRemoteFile("voice.wav");
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/back.wav");
    c.ftp.Download();
    EXPECT_EQ(TempCwd::Read("back.wav"), QByteArray(700000, 'v'));
    c.ftp.Logoff();

    // The conversation: explicit starts after the greeting, implicit never says AUTH.
    if (p.tls == FtpServer::Tls::Explicit) {
        // Trail lines starting with "> " are commands the client sent; the first three must be the
        // TLS setup in this order.
        std::vector<std::string> sent;
        for (const auto& t : c.trail)
            if (t.rfind("> ", 0) == 0) sent.push_back(t);
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent[0], "> AUTH TLS");
        EXPECT_EQ(sent[1], "> PBSZ 0");
        EXPECT_EQ(sent[2], "> PROT P");
        EXPECT_EQ(c.trail[2].substr(0, 5), "< 220");  // the greeting came first
    } else {
        EXPECT_FALSE(c.Sent("AUTH"));
    }
    EXPECT_TRUE(Contains(c.ssl, "Negotiated SSL parameters: Protocol: TLS1."));
    EXPECT_TRUE(Contains(c.ssl, "[DI] Starting secure channel handshake."));
    EXPECT_TRUE(Contains(c.statuses, "SSL handshake complete."));
    // The streamed message is evaluated only when the expectation fails, that is when errors is
    // non-empty, so front() never runs on an empty vector.
    EXPECT_TRUE(c.errors.empty()) << c.errors.front().second;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TlsServers,
    ::testing::Values(TlsCase{FtpServer::Kind::Pyftpdlib, FtpServer::Tls::Explicit, true},
                      TlsCase{FtpServer::Kind::Pyftpdlib, FtpServer::Tls::Explicit, false},
                      TlsCase{FtpServer::Kind::Pyftpdlib, FtpServer::Tls::Implicit, true},
                      TlsCase{FtpServer::Kind::Pyftpdlib, FtpServer::Tls::Implicit, false},
                      TlsCase{FtpServer::Kind::Vsftpd, FtpServer::Tls::Explicit, true},
                      TlsCase{FtpServer::Kind::Vsftpd, FtpServer::Tls::Explicit, false},
                      TlsCase{FtpServer::Kind::Vsftpd, FtpServer::Tls::Implicit, true},
                      TlsCase{FtpServer::Kind::Vsftpd, FtpServer::Tls::Implicit, false}),
    [](const auto& testInfo) {
        // Builds names such as "vsftpd_explicit_passive" or "pyftpdlib_implicit_active" from the
        // three fields.
        const TlsCase& p = testInfo.param;
        return std::string(p.kind == FtpServer::Kind::Vsftpd ? "vsftpd" : "pyftpdlib") +
               (p.tls == FtpServer::Tls::Explicit ? "_explicit" : "_implicit") +
               (p.passive ? "_passive" : "_active");
    });

// Over IPv6 the certificate must name the address in an IP entry, however
// the user typed it (with the brackets of a URL or without), and passive
// data connections (EPSV) are protected and resume the session as over IPv4.
TEST(TlsIpv6, ATrustedCertificateNamingTheIpv6AddressServesEveryConnection) {
    QTemporaryDir dir;
    TestCertificates certs(dir.path().toStdString());
    FtpServer::Options o;
    o.kind = FtpServer::Kind::Vsftpd;
    o.tls = FtpServer::Tls::Explicit;
    o.ipv6 = true;
    // The certificate names ::1 both as its first field and in an IP entry, which is what the
    // client must match over IPv6.
    o.certFile = o.keyFile = certs.Make("server6", {"::1", {"IP:::1"}});
    std::string why;
    const auto server = FtpServer::Start(o, &why);
    if (!server) TELVANTO_MISSING(why);
    TrustTestCa trust(certs.CaFile());
    TempCwd cwd;
    TempCwd::Write("voice.wav", QByteArray(300000, 'v'));
    // Each spelling gets its own client and full logon, upload and download against the same
    // server.
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        RecordingClient c;
        c.Point(server->Port(), server->User(), server->Password());
        c.ftp.SetRemoteHost(host);
        c.ftp.SetSSLStartMode(TSSLStartMode::sslExplicit);
        c.ftp.SetTimeout(20);
        bool asked = false;
        // The handler never changes Accept, so any rejection would fail the logon; it only notes
        // whether the component ever reported a rejection, and once set, asked stays true.
        c.ftp.OnSSLServerAuthentication = [&](TFtpsClient&,
                                              TFtpsSSLServerAuthenticationEventParams& p) {
            asked = asked || !p.Accept;
        };
        c.ftp.Logon();
        c.ftp.SetRemotePath(server->RemoteDir());
        c.ftp.SetLocalFile(cwd.Path().toStdString() + "/voice.wav");
        c.ftp.SetRemoteFile("voice.wav");
        c.ftp.Upload();
        c.ftp.SetLocalFile(cwd.Path().toStdString() + "/back.wav");
        c.ftp.Download();
        c.ftp.Logoff();
        EXPECT_EQ(TempCwd::Read("back.wav"), QByteArray(300000, 'v'));
        EXPECT_FALSE(asked);
        // Passive data connections over IPv6 must use EPSV.
        EXPECT_TRUE(c.Sent("EPSV"));
        EXPECT_TRUE(c.errors.empty()) << c.errors.front().second;
    }
    // A certificate that names only 127.0.0.1 does not pass for ::1.
    RecordingClient c;
    // A copy of the IPv6 options that differs only in its certificate, made with default options.
    FtpServer::Options other = o;
    other.certFile = other.keyFile = certs.Make("server4", {});
    const auto wrong = FtpServer::Start(other, &why);
    // Asserted rather than skipped, since the same kind of server already started above.
    ASSERT_TRUE(wrong) << why;
    c.Point(wrong->Port(), wrong->User(), wrong->Password());
    c.ftp.SetRemoteHost("::1");
    c.ftp.SetSSLStartMode(TSSLStartMode::sslExplicit);
    c.ftp.SetTimeout(20);
    std::string status;
    c.ftp.OnSSLServerAuthentication = [&](TFtpsClient&,
                                          TFtpsSSLServerAuthenticationEventParams& p) {
        // Only a rejected certificate's status is kept, for the text check below.
        if (!p.Accept) status = p.Status;
    };
    // CodeOf runs the call and returns its error code, nonzero here because verification fails.
    EXPECT_NE(RecordingClient::CodeOf([&] { c.ftp.Logon(); }), 0);
    EXPECT_NE(status.find("does not match"), std::string::npos) << status;
}

// Servers that accept a data connection only when it resumes the control
// connection's TLS session (proftpd's and vsftpd's protection against stolen
// data connections): a sequence of small uploads and downloads on one logon
// must keep every data connection resumable. proftpd as shipped takes each
// TLS 1.3 ticket once and sends none on an upload's connection, so the
// component speaks TLS 1.2 unless 1.3 is allowed; vsftpd keeps up with 1.3.
struct ReuseCase {
    FtpServer::Kind kind;
    FtpServer::Tls tls;
    bool allowTls13;
};

// Same fixture helpers as TlsServers, parameterised by server, TLS start and whether TLS 1.3 is
// allowed.
class SessionReuseRequired : public ::testing::TestWithParam<ReuseCase>, protected TlsFixture {};

TEST_P(SessionReuseRequired, UploadsAndDownloadsInAnyOrderOnOneLogon) {
    const ReuseCase p = GetParam();
    std::string why;
    std::unique_ptr<TrustTestCa> trust;
    auto server = StartTrusted(p.kind, p.tls, trust, &why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    // Small files, as headers and documents are.
    TempCwd::Write("header.hdr", QByteArray("\"Ann\",\"Lee\"\r\n"));
    TempCwd::Write("report.docx", QByteArray(3000, 'd'));

    RecordingClient c;
    PointAt(c, *server, p.tls);
    // With allowTls13 false the check at the end expects TLS 1.2 to be negotiated.
    c.ftp.SetSSLAllowTls13(p.allowTls13);
    c.ftp.Logon();
    if (p.tls == FtpServer::Tls::Implicit) {
        // On implicit ports the test sets up data protection itself, PBSZ before PROT.
        c.ftp.SetCommand("PBSZ 0");
        c.ftp.SetCommand("PROT P");
    }
    c.ftp.SetRemotePath(server->RemoteDir());
    const std::string local = cwd.Path().toStdString() + "/";
    // Uploads one local file under a new remote name; on failure the message in why and the
    // server's TLS log are printed to show which data connection was refused.
    auto put = [&](const std::string& file, const std::string& remote) {
        c.ftp.SetLocalFile(local + file);
        c.ftp.SetRemoteFile(remote);
        const int code = RecordingClient::CodeOf([&] { c.ftp.Upload(); }, &why);
        EXPECT_EQ(code, 0) << "put " << remote << ": " << why << "\n" << server->TlsLog();
    };
    put("header.hdr", "one.hdr");
    put("report.docx", "two.docx");
    // A download between the uploads, so uploads and downloads alternate on the one logon.
    c.ftp.SetRemoteFile("one.hdr");
    c.ftp.SetLocalFile(local + "back.hdr");
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.Download(); }, &why), 0) << why;
    put("report.docx", "three.docx");
    put("header.hdr", "four.hdr");
    c.ftp.SetRemoteFile("");
    // entries is cleared first, so the count covers only this listing: four uploads, four entries.
    c.entries.clear();
    EXPECT_EQ(RecordingClient::CodeOf([&] { c.ftp.ListDirectory(); }, &why), 0) << why;
    EXPECT_EQ(c.entries.size(), 4u);
    c.ftp.Logoff();

    EXPECT_EQ(TempCwd::Read("back.hdr"), QByteArray("\"Ann\",\"Lee\"\r\n"));
    // The uploads are checked on the server's own disk, not by downloading them again.
    for (const char* name : {"two.docx", "three.docx"})
        EXPECT_EQ(TempCwd::Read(QString::fromStdString(server->LocalDir() + "/" + name)),
                  QByteArray(3000, 'd'))
            << name;
    // The ssl log must show the protocol chosen by allowTls13.
    EXPECT_TRUE(Contains(c.ssl, p.allowTls13 ? "Protocol: TLS1.3" : "Protocol: TLS1.2"));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SessionReuseRequired,
    ::testing::Values(ReuseCase{FtpServer::Kind::Proftpd, FtpServer::Tls::Explicit, false},
                      ReuseCase{FtpServer::Kind::Proftpd, FtpServer::Tls::Implicit, false},
                      ReuseCase{FtpServer::Kind::Vsftpd, FtpServer::Tls::Explicit, false},
                      ReuseCase{FtpServer::Kind::Vsftpd, FtpServer::Tls::Implicit, false},
                      ReuseCase{FtpServer::Kind::Vsftpd, FtpServer::Tls::Explicit, true}),
    [](const auto& testInfo) {
        const ReuseCase& p = testInfo.param;
        // Names are the server's KindName plus the TLS start and version, e.g. "_explicit_tls12".
        return FtpServer::KindName(p.kind) +
               (p.tls == FtpServer::Tls::Explicit ? "_explicit" : "_implicit") +
               (p.allowTls13 ? "_tls13" : "_tls12");
    });

// Fixture for certificate checks: each LogonWith replaces server, and the handler records the last
// event parameters in seen and accepts only while acceptAll is set.
class TlsCertificates : public ::testing::Test, protected TlsFixture {
protected:
    // Logs on to a pyftpdlib server presenting `pem`; the code of the failure, 0 on success.
    int LogonWith(const std::string& pem, RecordingClient& c) {
        FtpServer::Options o;
        o.tls = FtpServer::Tls::Explicit;
        o.certFile = o.keyFile = pem;
        std::string why;
        server = FtpServer::Start(o, &why);
        // -1 cannot be a component code, so callers treat it as "server did not start" and skip.
        if (!server) return -1;
        c.Point(server->Port(), server->User(), server->Password());
        c.ftp.SetSSLStartMode(TSSLStartMode::sslExplicit);
        c.ftp.OnSSLServerAuthentication = [this](TFtpsClient&,
                                                 TFtpsSSLServerAuthenticationEventParams& p) {
            seen = p;
            if (acceptAll) p.Accept = true;
        };
        // The failure text lands in message; the server stays alive in the member after return, so
        // a second Logon on the same client can reach it.
        return RecordingClient::CodeOf([&] { c.ftp.Logon(); }, &message);
    }
    std::unique_ptr<FtpServer> server;
    TFtpsSSLServerAuthenticationEventParams seen;
    bool acceptAll = false;
    std::string message;
};

// Every case must fail the logon with the same code and message, while the error list, the
// handler's Status and Reason carry the case's own code and text.
TEST_F(TlsCertificates, EachFaultHasItsCodeAndText) {
    struct Case {
        const char* name;
        TestCertificates::Options wanted;
        bool trustCa;
        std::uint32_t code;
        const char* reason;  // OpenSSL's words, for people
    } cases[] = {
        {"self-signed",
         {"127.0.0.1", {"IP:127.0.0.1"}, true},
         true,
         0x800B0109,
         "self-signed certificate"},
        {"unknown-ca", {}, false, 0x800B0109, "unable to get local issuer certificate"},
        {"expired",
         {"127.0.0.1", {"IP:127.0.0.1"}, false, -30, -1},
         true,
         0x800B0101,
         "certificate has expired"},
        {"other-host",
         {"other.example", {"DNS:other.example"}, false},
         true,
         0x800B010F,
         "IP address mismatch"},
        {"client-only",
         {"127.0.0.1", {"IP:127.0.0.1"}, false, -1, 30, false},
         true,
         0x800B0106,
         "unsuitable certificate purpose"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string pem = certs.Make(k.name, k.wanted);
        std::unique_ptr<TrustTestCa> trust;
        // The CA is trusted for this case only; trust is released at the end of the loop body.
        if (k.trustCa) trust = std::make_unique<TrustTestCa>(certs.CaFile());
        RecordingClient c;
        const int code = LogonWith(pem, c);
        if (code == -1) TELVANTO_MISSING("pyftpdlib did not start");
        EXPECT_EQ(code, 276);
        EXPECT_EQ(message, "276: Server certificate verification failed. Connection aborted.");
        char hex[16];
        // %x prints lowercase, so 0x800B0109 appears as "0x800b0109", the form the component's
        // texts use.
        std::snprintf(hex, sizeof hex, "0x%x", k.code);
        // The component must have reported error 280 naming this case's code among all recorded
        // errors.
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(),
                            std::make_pair(
                                280, "error verifying server certificate: " + std::string(hex))),
                  c.errors.end());
        EXPECT_EQ(seen.Status, "[" + std::string(hex) + "] " + PolicyText(k.code));
        EXPECT_EQ(seen.Reason, k.reason);
        EXPECT_FALSE(seen.Accept);
        // The handler receives the server's certificate in DER form, equal to the one made from
        // pem.
        EXPECT_EQ(seen.Certificate, TestCertificates::Der(pem));
        EXPECT_NE(seen.Subject.find("CN="), std::string::npos);
        EXPECT_FALSE(c.ftp.Connected());
        EXPECT_TRUE(
            Contains(c.ssl, "Server certificate verification failed. Aborting connection..."));

        // The component is usable: a handler that accepts lets the same server in.
        acceptAll = true;
        // Before the retry the client reports no protocol.
        EXPECT_EQ(c.ftp.SSLProtocol(), "");
        c.ftp.Logon();
        EXPECT_TRUE(c.ftp.Connected());
        EXPECT_EQ(c.ftp.SSLProtocol(), "TLS 1.2");  // TLS 1.3 only where allowed
        c.ftp.SetRemoteFile("");
        // Lists without a remote file; with acceptAll still set, this only exercises a data
        // connection after the accepted control connection.
        c.ftp.ListDirectory();  // data connections need no second approval
        // Reset before the next case, whose first logon must be rejected again.
        acceptAll = false;
    }
}

TEST_F(TlsCertificates, AnAcceptedCertificateIsThatOneOnly) {
    const std::string pem = certs.Make("pinned", {"127.0.0.1", {"IP:127.0.0.1"}, true});
    RecordingClient c;
    // Pins this exact certificate by its DER bytes before logging on.
    c.ftp.SetSSLAcceptServerCert(TestCertificates::Der(pem));
    EXPECT_EQ(LogonWith(pem, c), 0);
    // acceptAll is false, so the handler did not set Accept; it arrived already true because the
    // pinned certificate matched.
    EXPECT_TRUE(seen.Accept);  // the handler was told it passed already
    // Stops the first server before the second starts.
    server.reset();
    const std::string other = certs.Make("other", {"127.0.0.1", {"IP:127.0.0.1"}, true});
    RecordingClient d;
    d.ftp.SetSSLAcceptServerCert(TestCertificates::Der(pem));
    // A different certificate from the same CA settings is rejected despite the pin, with the
    // verification failure code.
    EXPECT_EQ(LogonWith(other, d), 276);
}

// A certificate the application let in once holds for the data connections
// of that logon, and every connection judges it alike: vsftpd makes every
// data connection resume the control connection's session, where the chain
// is not checked again by the handshake.
TEST_F(TlsCertificates, DataConnectionsJudgeAsTheControlConnectionAndAskNoMore) {
    const std::string pem = certs.Make("self", {"127.0.0.1", {"IP:127.0.0.1"}, true});
    FtpServer::Options o;
    o.kind = FtpServer::Kind::Vsftpd;
    o.tls = FtpServer::Tls::Explicit;
    o.certFile = o.keyFile = pem;
    std::string why;
    server = FtpServer::Start(o, &why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    TempCwd::Write("voice.wav", QByteArray(5000, 'v'));
    RecordingClient c;
    c.Point(server->Port(), server->User(), server->Password());
    c.ftp.SetSSLStartMode(TSSLStartMode::sslExplicit);
    c.ftp.SetTimeout(20);
    std::vector<std::string> asked;
    c.ftp.OnSSLServerAuthentication = [&](TFtpsClient&,
                                          TFtpsSSLServerAuthenticationEventParams& p) {
        // Records every time the handler runs and accepts each time.
        asked.push_back(p.Status);
        p.Accept = true;  // "trust once"
    };
    c.ftp.Logon();
    c.ftp.SetRemotePath(server->RemoteDir());
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/voice.wav");
    c.ftp.SetRemoteFile("voice.wav");
    c.ftp.Upload();
    c.ftp.SetLocalFile(cwd.Path().toStdString() + "/back.wav");
    c.ftp.Download();
    c.ftp.SetRemoteFile("");
    c.ftp.ListDirectory();
    EXPECT_EQ(TempCwd::Read("back.wav"), QByteArray(5000, 'v'));
    // One call for the whole logon, though four connections are made.
    ASSERT_EQ(asked.size(), 1u) << "asked for every connection";
    // The Status uses lowercase hex while PolicyText takes the number itself.
    EXPECT_EQ(asked[0], "[0x800b0109] " + PolicyText(0x800B0109));
    int verdicts = 0;
    // Code 280 is recorded once per connection, even though the handler is asked only once.
    for (const auto& [code, text] : c.errors) {
        if (code != 280) continue;
        ++verdicts;
        EXPECT_EQ(text, "error verifying server certificate: 0x800b0109");
    }
    // Control connection plus upload, download and listing.
    EXPECT_EQ(verdicts, 4);  // the control connection and three data connections
    c.ftp.Logoff();

    // A new logon asks again.
    c.ftp.Logon();
    EXPECT_EQ(asked.size(), 2u);
}

TEST(TlsFailures, ImplicitStartsWithAClientHelloAndSurvivesBadServers) {
    struct Case {
        const char* what;
        // Each script runs one server session and stores in first the first bytes the client sent.
        std::function<void(ScriptedFtpServer::Session&, std::string&)> script;
    } cases[] = {
        {"closes at the hello", [](auto& s, std::string& first) { first = s.ReceiveRaw(); }},
        {"speaks plain text",
         [](auto& s, std::string& first) {
             first = s.ReceiveRaw();
             s.Send("220 plain text here\r\n");
             // Answers the hello with an FTP greeting in plain text, then keeps reading what the
             // client sends so the connection stays open.
             s.ReceiveRaw(4096, 2000);
         }},
        {"truncated record",
         [](auto& s, std::string& first) {
             first = s.ReceiveRaw();
             // Sends a TLS record cut short, per the case name, then ends the session.
             s.Send(std::string("\x16\x03\x03\x01\x00", 5) + "short");
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::string first;
        // The script is run for the session the client opens; first is captured by reference.
        ScriptedFtpServer server([&](ScriptedFtpServer::Session& s) { k.script(s, first); });
        RecordingClient c;
        c.Point(server.Port());
        c.ftp.SetSSLStartMode(TSSLStartMode::sslImplicit);
        // A 3 second timeout; the check below allows 5 seconds in all, so no case may hang past
        // its timeout.
        c.ftp.SetTimeout(3);
        const auto t0 = std::chrono::steady_clock::now();
        std::string message;
        const int code = RecordingClient::CodeOf([&] { c.ftp.Logon(); }, &message);
        // Joins the server before reading first, so the script has finished writing it.
        server.Join();
        // Either the verification failure code or 301 is accepted, depending on how the server
        // broke the handshake.
        EXPECT_TRUE(code == 276 || code == 301) << message;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        ASSERT_FALSE(first.empty());
        // Implicit mode must open with a TLS handshake record, never a plain FTP command.
        EXPECT_EQ(first[0], '\x16');  // a TLS handshake record, never "AUTH"
        EXPECT_FALSE(c.Sent("AUTH"));
        EXPECT_FALSE(c.ftp.Connected());
    }
}

TEST(TlsFailures, AutomaticModeFollowsThePort) {
    RecordingClient c;
    c.ftp.SetSSLStartMode(TSSLStartMode::sslAutomatic);
    c.ftp.SetRemotePort(21);
    // Automatic mode is resolved from the port alone, without connecting: 21 gives explicit.
    EXPECT_EQ(c.ftp.Engine().EffectiveStartMode(), TSSLStartMode::sslExplicit);
    c.ftp.SetRemotePort(990);
    // Changing the port to 990 changes the resolved mode to implicit.
    EXPECT_EQ(c.ftp.Engine().EffectiveStartMode(), TSSLStartMode::sslImplicit);
}

}  // namespace
}  // namespace telvanto
