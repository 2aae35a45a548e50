// What Connect tells the user when the server does not let the program in,
// the protection the status bar shows, and the password a user asks the
// keyring to remember: against real servers.
#include "workflow/connect_failure.h"
#include "app/secret_store.h"
#include "connect_fixture.h"
#include "support/test_certs.h"

#include <QTemporaryDir>

#include <cstdlib>

namespace telvanto::test {
namespace {

using EngineConnect = ::testing::TestWithParam<EngineCase>;

QString Said(const ConnectFixture& f) {
    return f.dialogs.shown.isEmpty() ? QString() : f.dialogs.shown.last().text;
}

// A wrong password on each server with each engine: one message, in plain
// words, with the log line below it.
TEST_P(EngineConnect, AWrongPasswordIsSaidInPlainWords) {
    ConnectFixture f(GetParam().kind);
    TELVANTO_NEED_SERVER(f);
    f.state.settings.WinInet = GetParam().curl;
    f.state.settings.UserName = "nobody-here";  // vsftpd takes any password from its anonymous user
    f.state.settings.Password = "wrong";

    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    const FakeDialogs::Shown& box = f.dialogs.shown.first();
    EXPECT_EQ(box.caption, "Telvanto");
    EXPECT_EQ(box.icon, MsgIcon::Error);
    EXPECT_TRUE(box.text.startsWith(
        "The server 127.0.0.1 refused the user name or password (user nobody-here).\n\n"))
        << box.text.toStdString();
    // The engine's last log line: the component's failure, or the server's
    // reply that the libcurl engine logs after its error number.
    const QString detail = GetParam().curl ? "\n\n530 " : "\n\nLogon failed: 141: 530 ";
    EXPECT_TRUE(box.text.contains(detail)) << box.text.toStdString();
    EXPECT_TRUE(f.LogText().contains(detail.mid(2).toUtf8()));
    EXPECT_TRUE(f.main.protection.isEmpty());
}

// Nothing listens on the port: the host and port are named.
TEST_P(EngineConnect, AClosedPortNamesTheHostAndPort) {
    ConnectFixture f(GetParam().kind);
    TELVANTO_NEED_SERVER(f);
    f.state.settings.WinInet = GetParam().curl;
    const int closed = FreePort();
    f.state.settings.FTPPort = closed;

    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    ASSERT_EQ(f.dialogs.shown.size(), 1) << f.LogText().toStdString();
    const QString text = Said(f);
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("The server could not be reached at 127.0.0.1, port %1.\n\n").arg(closed)))
        << text.toStdString();
}

// A plain connection says so in the status bar and the log, once per
// connect; a disconnect empties the panel.
TEST_P(EngineConnect, APlainConnectionIsShownAsNotEncrypted) {
    ConnectFixture f(GetParam().kind);
    TELVANTO_NEED_SERVER(f);
    f.state.settings.WinInet = GetParam().curl;
    ASSERT_EQ(f.Connect(), ConnectOutcome::Connected) << f.LogText().toStdString();
    EXPECT_EQ(f.main.protection, "not encrypted");
    EXPECT_EQ(f.LogText().count("Connection protection: not encrypted"), 1);
    EXPECT_TRUE(f.dialogs.shown.isEmpty());
    f.Disconnect();
    EXPECT_TRUE(f.main.protection.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, EngineConnect, ::testing::ValuesIn(EveryServerAndEngine()),
                         [](const auto& testInfo) { return EngineCaseName(testInfo.param); });

// vsftpd on the explicit FTPS port with a certificate made for the test.
struct FtpsConnect {
    explicit FtpsConnect(const TestCertificates::Options& cert) : certs(dir.path().toStdString()) {
        FtpServer::Options o;
        o.kind = FtpServer::Kind::Vsftpd;
        o.tls = FtpServer::Tls::Explicit;
        o.port = 2500;
        o.certFile = o.keyFile = certs.Make("server", cert);
        ::setenv("SSL_CERT_FILE", certs.CaFile().c_str(), 1);
        f = std::make_unique<ConnectFixture>(o);
    }
    ~FtpsConnect() { ::unsetenv("SSL_CERT_FILE"); }
    QTemporaryDir dir;
    TestCertificates certs;
    std::unique_ptr<ConnectFixture> f;
};

TEST(FtpsConnect, TheStatusBarShowsThePadlockAndTheTlsVersion) {
    FtpsConnect s({});
    ConnectFixture& f = *s.f;
    TELVANTO_NEED_SERVER(f);
    ASSERT_EQ(f.Connect(), ConnectOutcome::Connected) << f.LogText().toStdString();
    EXPECT_EQ(f.main.protection, "\U0001F512 TLS 1.2");
    EXPECT_EQ(f.LogText().count("Connection protection: TLS 1.2"), 1) << f.LogText().toStdString();
    f.Disconnect();
    EXPECT_TRUE(f.main.protection.isEmpty());
}

// A certificate that signs itself: the question leads with OpenSSL's words
// and keeps the status code among the details; refused, the connect says
// the certificate was not trusted and the log keeps the code.
TEST(FtpsConnect, ARefusedCertificateIsSaidInPlainWords) {
    TestCertificates::Options cert;
    cert.selfSigned = true;
    FtpsConnect s(cert);
    ConnectFixture& f = *s.f;
    TELVANTO_NEED_SERVER(f);
    f.dialogs.chosen = {2};  // Cancel

    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    ASSERT_EQ(f.dialogs.shown.size(), 2) << f.LogText().toStdString();
    const QString question = f.dialogs.shown[0].text;
    EXPECT_TRUE(question.startsWith(
        "The server's certificate could not be verified: self-signed certificate\n\n"))
        << question.toStdString();
    EXPECT_TRUE(question.contains("\nStatus:  [0x800b0109] A certification chain processed"))
        << question.toStdString();
    const QString said = f.dialogs.shown[1].text;
    EXPECT_TRUE(said.startsWith(
        "The certificate of the server 127.0.0.1 was not trusted: no connection was made.\n\n"))
        << said.toStdString();
    EXPECT_TRUE(f.LogText().contains("Certificate not trusted: [0x800b0109]"))
        << f.LogText().toStdString();
    EXPECT_FALSE(f.state.Transfer().FtpConnected());
}

// The other certificate faults in OpenSSL's words: out of date, made for
// another name (the server is named by its address here).
TEST(FtpsConnect, TheQuestionNamesAnExpiredCertificateAndAWrongName) {
    struct Case {
        const char* name;
        TestCertificates::Options cert;
        const char* reason;
    };
    TestCertificates::Options expired;
    expired.notBeforeDays = -60;
    expired.notAfterDays = -1;
    TestCertificates::Options otherName;
    otherName.commonName = "ftp.elsewhere.example";
    otherName.subjectAltNames = {"DNS:ftp.elsewhere.example"};
    for (const Case& c : {Case{"expired", expired, "certificate has expired"},
                          Case{"other name", otherName, "IP address mismatch"}}) {
        SCOPED_TRACE(c.name);
        FtpsConnect s(c.cert);
        ConnectFixture& f = *s.f;
        TELVANTO_NEED_SERVER(f);
        f.dialogs.chosen = {0};  // Trust once
        EXPECT_EQ(f.Connect(), ConnectOutcome::Connected) << f.LogText().toStdString();
        ASSERT_FALSE(f.dialogs.shown.isEmpty());
        EXPECT_TRUE(f.dialogs.shown[0].text.startsWith(
            QStringLiteral("The server's certificate could not be verified: ") + c.reason + "\n\n"))
            << f.dialogs.shown[0].text.toStdString();
    }
}

// A keyring the test controls.
class MemorySecretStore : public SecretStore {
public:
    bool Usable() const override { return usable; }
    QString Problem() const override { return usable ? QString() : QStringLiteral("no keyring"); }
    SecretResult Read(const QString&, const QString& key) override {
        return {entries.contains(key) ? SecretStatus::Ok : SecretStatus::NotFound,
                entries.value(key),
                {}};
    }
    SecretResult Write(const QString&, const QString& key, const QString& value) override {
        entries.insert(key, value);
        return {SecretStatus::Ok, {}, {}};
    }
    bool usable = true;
    QMap<QString, QString> entries;
};

// With no password stored the Connect prompt offers "Remember" where a
// keyring exists: ticked, the password the server took goes to the keyring;
// one it refused never does. Without a keyring there is no such box.
TEST(Connect, APasswordTypedAtConnectIsRememberedInTheKeyringWhenAsked) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1});
    MemorySecretStore keyring;
    f.session.secrets = &keyring;
    const QString real = f.state.settings.Password;
    const QString prompt = "Telvanto|No password is stored for " + f.state.settings.UserName +
                           " on 127.0.0.1.  Password:";
    auto forget = [&] { f.state.settings.Password = AppSettings().Password; };

    forget();
    f.dialogs.inputs = {QStringLiteral("wrong")};
    f.dialogs.rememberTicks = {true};
    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    EXPECT_EQ(f.dialogs.rememberPrompts, QStringList{prompt});
    EXPECT_TRUE(keyring.entries.isEmpty()) << "a refused password is never kept";

    forget();
    f.dialogs.inputs = {real};
    f.dialogs.rememberTicks = {false};
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_TRUE(keyring.entries.isEmpty()) << "not ticked";
    f.Disconnect();

    forget();
    f.dialogs.inputs = {real};
    f.dialogs.rememberTicks = {true};
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_EQ(keyring.entries.value("Password"), real);
    f.Disconnect();

    // No keyring: the plain masked box, nothing to remember in.
    keyring.usable = false;
    keyring.entries.clear();
    forget();
    f.dialogs.rememberPrompts.clear();
    f.dialogs.inputs = {real};
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_TRUE(f.dialogs.rememberPrompts.isEmpty());
    EXPECT_EQ(f.dialogs.passwordPrompts.last(), prompt);
    EXPECT_TRUE(keyring.entries.isEmpty());
}

// Each kind of failure in its words; "421" closes the session before it
// starts; a failure with nothing known names the host and port.
TEST(ConnectFailure, EachKindInItsOwnWords) {
    const struct {
        LogonFailureKind kind;
        const char* words;
    } cases[] = {
        {LogonFailureKind::Credentials,
         "The server ftp.clinic.example refused the user name or password (user jdoe)."},
        {LogonFailureKind::ServerUnavailable,
         "The server ftp.clinic.example, port 2500 is not taking connections now (busy or "
         "shutting down).  Try again later."},
        {LogonFailureKind::Unreachable,
         "The server could not be reached at ftp.clinic.example, port 2500."},
        {LogonFailureKind::CertificateRefused,
         "The certificate of the server ftp.clinic.example was not trusted: no connection was "
         "made."},
        {LogonFailureKind::HostKeyRefused,
         "The host key of the server ftp.clinic.example was not trusted: no connection was made."},
        {LogonFailureKind::Other, "The connection to ftp.clinic.example, port 2500 failed."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConnectFailureText({c.kind, "Logon failed: the detail"}, "jdoe",
                                     "ftp.clinic.example", 2500),
                  QString(c.words) + "\n\nLogon failed: the detail");
        EXPECT_EQ(ConnectFailureText({c.kind, {}}, "jdoe", "ftp.clinic.example", 2500), c.words);
    }
}

}  // namespace
}  // namespace telvanto::test
