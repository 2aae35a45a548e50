/*
 * Runs the telvanto-ftp binary at TELVANTO_FTP_BIN against local FTP server fixtures. The tests
 * check what it prints on standard output, its protocol trail and errors on standard error, and
 * its exit codes. They cover single commands and batches read from standard input, batches spread
 * over several connections with either engine, and servers that take fewer connections. They also
 * cover certificate trust under explicit and implicit TLS, the curl engine's limits, and a
 * scripted server whose text carries control bytes that must come out escaped. Each test starts
 * its own server and hands any reason it cannot to TELVANTO_MISSING.
 */
#include "support/fakes.h"
#include "support/ftp_servers.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FtpServer;
using test::TempCwd;

class FtpTool : public ::testing::Test {
protected:
    // A plain FTP server with default Options.
    void SetUp() override {
        std::string why;
        server = FtpServer::Start({}, &why);
        if (!server) TELVANTO_MISSING(why);
    }
    struct Result {
        int code;
        QByteArray out, err;
    };
    // Every run starts with the port, the user and a 20-second timeout. The password travels in
    // SECRET_VAR, named by --password-env, so the tool must read the variable it is told to.
    Result Run(QStringList args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SECRET_VAR", QString::fromStdString(server->Password()));
        p.setProcessEnvironment(env);
        args = QStringList{"--port",         QString::number(server->Port()),
                           "--user",         QString::fromStdString(server->User()),
                           "--password-env", "SECRET_VAR",
                           "--timeout",      "20"} +
               args;
        p.start(TELVANTO_FTP_BIN, args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
};

TEST_F(FtpTool, CommandsAndBatchOnOneConnection) {
    TempCwd::Write("a file.wav", QByteArray(100000, 'a'));
    ASSERT_EQ(Run({"127.0.0.1", "put", cwd.Path() + "/a file.wav", "a file.wav"}).code, 0);
    // --active makes the data connection through PORT. --trail writes the commands sent, each
    // after "> ", to standard error. A listing line has tab-separated fields: type, size, …, name.
    Result r = Run({"--trail", "--active", "127.0.0.1", "ls"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("-\t100000\t")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("\ta file.wav\n")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("> PORT ")) << r.err.toStdString();
    // The password is masked in the trail, and the next line checks that it never appears at all.
    EXPECT_TRUE(r.err.contains("> PASS ********"));
    EXPECT_FALSE(r.err.contains(QByteArray::fromStdString(server->Password())));

    // The batch covers a quoted name with a space, a skipped comment line, and a get into the
    // working folder.
    r = Run({"127.0.0.1", "batch"},
            "mkdir type1\nrename \"a file.wav\" type1/N~1.wav\n# a comment\nsize type1/N~1.wav\n"
            "get type1/N~1.wav " +
                cwd.Path().toUtf8() + "/back.wav\nnlst type1\npwd\nquote NOOP\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // size, nlst, pwd and the quote reply each print one line; mkdir, rename and get print
    // nothing.
    EXPECT_EQ(r.out, "100000\nN~1.wav\n/\n200 I successfully did nothing'.\n");
    EXPECT_EQ(TempCwd::Read("back.wav"), QByteArray(100000, 'a'));
}

// A batch over three connections ends as it would over one: the transfers
// that follow one another run together, the other commands wait for them,
// and a put and a get of one file stay in their order; with either engine.
TEST_F(FtpTool, TransfersOfABatchRunOverSeveralConnections) {
    // Six puts with a get of f2 right after its put, then a rename of f5, gets of f0 to f4, and a
    // final nlst.
    QByteArray input = "mkdir t\n";
    for (int i = 0; i < 6; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".wav";
        TempCwd::Write(QString::fromLatin1(name), QByteArray(200000 + i, char('a' + i)));
        input += "put " + cwd.Path().toUtf8() + '/' + name + " t/" + name + '\n';
        // early.wav must hold f2's content, so this get has to wait for f2's put while other puts
        // may still be running.
        if (i == 2) input += "get t/f2.wav " + cwd.Path().toUtf8() + "/early.wav\n";
    }
    // The rename has to wait for the put of f5.
    input += "rename t/f5.wav t/g5.wav\n";
    for (int i = 0; i < 5; ++i)
        input += "get t/f" + QByteArray::number(i) + ".wav " + cwd.Path().toUtf8() + "/back" +
                 QByteArray::number(i) + ".wav\n";
    input += "nlst t\n";
    // The same batch runs with each engine. The deletes at the end of the loop leave the server
    // empty for the next engine.
    for (const char* engine : {"component", "curl"}) {
        SCOPED_TRACE(engine);
        const Result r =
            Run({"--engine", engine, "--connections", "3", "--trail", "127.0.0.1", "batch"}, input);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "f0.wav\nf1.wav\nf2.wav\nf3.wav\nf4.wav\ng5.wav\n");
        // f2 is 200000 + 2 bytes of 'a' + 2, that is 200002 bytes of 'c'.
        EXPECT_EQ(TempCwd::Read("early.wav"), QByteArray(200002, 'c'));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(TempCwd::Read(QStringLiteral("back%1.wav").arg(i)),
                      QByteArray(200000 + i, char('a' + i)));
        if (std::string(engine) == "component") {
            // Three logins mean three connections; this is counted only for the component engine.
            EXPECT_EQ(r.err.count("> USER "), 3) << r.err.toStdString();
        }
        ASSERT_EQ(Run({"127.0.0.1", "batch"},
                      "delete t/f0.wav\ndelete t/f1.wav\n"
                      "delete t/f2.wav\ndelete t/f3.wav\n"
                      "delete t/f4.wav\ndelete t/g5.wav\nrmdir t\n")
                      .code,
                  0);
    }
    // A failed transfer fails the batch, and nothing after it runs.
    const Result r =
        Run({"--connections", "3", "127.0.0.1", "batch"},
            "put " + cwd.Path().toUtf8() + "/f0.wav a.wav\nget missing.wav " + cwd.Path().toUtf8() +
                "/m.wav\nput " + cwd.Path().toUtf8() + "/f1.wav b.wav\nmkdir never-made\n");
    EXPECT_EQ(r.code, 1);
    // The expected error is 141 carrying the server's 550 reply.
    EXPECT_TRUE(r.err.startsWith("error 141: 550 ")) << r.err.toStdString();
    // The mkdir after the failure never ran.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(server->LocalDir()) + "/never-made"));
    // Asking for 11 connections ends with exit code 1.
    EXPECT_EQ(Run({"--connections", "11", "127.0.0.1", "ls"}).code, 1);
}

// A server that takes fewer connections than asked for serves the batch
// over those it took.
TEST(FtpToolConnections, AServerRefusingExtraConnectionsLeavesFewer) {
    TempCwd cwd;
    FtpServer::Options o;
    // The server takes two connections per address while the tool asks for four.
    o.maxConnectionsPerIp = 2;
    std::string why;
    const auto server = FtpServer::Start(o, &why);
    if (!server) TELVANTO_MISSING(why);
    QByteArray input;
    for (int i = 0; i < 6; ++i) {
        TempCwd::Write(QStringLiteral("f%1").arg(i), QByteArray(100000, char('a' + i)));
        input += "put " + cwd.Path().toUtf8() + "/f" + QByteArray::number(i) + " f" +
                 QByteArray::number(i) + '\n';
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TELVANTO_FTP_PASSWORD", QString::fromStdString(server->Password()));
    p.setProcessEnvironment(env);
    p.start(TELVANTO_FTP_BIN,
            {"--port", QString::number(server->Port()), "--user",
             QString::fromStdString(server->User()), "--connections", "4", "127.0.0.1", "batch"});
    p.write(input);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // All six files must arrive whole over the connections the server allowed.
    for (int i = 0; i < 6; ++i) {
        QFile f(QString::fromStdString(server->LocalDir()) + QStringLiteral("/f%1").arg(i));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(100000, char('a' + i)));
    }
}

TEST_F(FtpTool, FailuresPrintTheCodeAndExitOne) {
    Result r = Run({"127.0.0.1", "get", "missing.wav", cwd.Path() + "/x"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("error 141: 550 ")) << r.err.toStdString();
    // The delete fails, so the batch must end with exit code 1.
    r = Run({"127.0.0.1", "batch"}, "mkdir d\ndelete nothing-here\nmkdir never-made\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("error 141: ")) << r.err.toStdString();
    // A host name that cannot resolve gives this exact message.
    r = Run({"no..such..host", "ls"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error 11001: [11001] Host not found\n");
    r = Run({"127.0.0.1", "frobnicate"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("error: unknown command: frobnicate"));
}

}  // namespace
}  // namespace telvanto

#include "support/test_certs.h"

#include <QTemporaryDir>

namespace telvanto {
namespace {

TEST(FtpToolTls, RefusesUnknownCertificatesUnlessTrustedByFingerprint) {
    QTemporaryDir dir;
    test::TestCertificates certs(dir.path().toStdString());
    // Options in declaration order: common name, a SAN list with only the IP, and self-signed; the
    // rest keep their defaults.
    const std::string pem = certs.Make("self", {"127.0.0.1", {"IP:127.0.0.1"}, true});
    test::FtpServer::Options o;
    o.tls = test::FtpServer::Tls::Explicit;
    // The PEM file holds both the certificate and its key, so both options name it.
    o.certFile = o.keyFile = pem;
    std::string why;
    auto server = test::FtpServer::Start(o, &why);
    if (!server) TELVANTO_MISSING(why);
    auto run = [&](QStringList extra) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVANTO_FTP_PASSWORD", QString::fromStdString(server->Password()));
        p.setProcessEnvironment(env);
        p.start(TELVANTO_FTP_BIN,
                QStringList{"--port", QString::number(server->Port()), "--user",
                            QString::fromStdString(server->User()), "--tls", "explicit"} +
                    extra + QStringList{"127.0.0.1", "ls"});
        p.waitForFinished(30000);
        return std::make_pair(p.exitCode(), p.readAllStandardError());
    };
    const std::string fp = test::TestCertificates::Fingerprint(pem);
    // With no trust given, the certificate is refused and its fingerprint is printed.
    auto [code, err] = run({});
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains("certificate refused: [0x800b0109]")) << err.toStdString();
    EXPECT_TRUE(err.contains(QByteArray::fromStdString(fp))) << err.toStdString();
    EXPECT_TRUE(
        err.contains("error 276: Server certificate verification failed. Connection aborted."));
    // Fingerprint gives upper-case hex, and the lower-case form is accepted too.
    std::tie(code, err) = run({"--trust-cert", QString::fromStdString(fp).toLower()});
    EXPECT_EQ(code, 0) << err.toStdString();
    // A fingerprint of the right length that matches nothing is refused.
    std::tie(code, err) = run({"--trust-cert", QString(64, 'A')});
    EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace telvanto

namespace telvanto {
namespace {

TEST(FtpToolEngines, TheCurlEngineRunsTheSameCommands) {
    TempCwd cwd;
    std::string why;
    auto server = test::FtpServer::Start({}, &why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd::Write("a.wav", QByteArray(5000, 'a'));
    auto run = [&](QStringList args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVANTO_FTP_PASSWORD", QString::fromStdString(server->Password()));
        p.setProcessEnvironment(env);
        p.start(TELVANTO_FTP_BIN,
                QStringList{"--engine", "curl", "--port", QString::number(server->Port()), "--user",
                            QString::fromStdString(server->User())} +
                    args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        return std::make_tuple(p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError());
    };
    auto [code, out, err] =
        run({"127.0.0.1", "batch"}, "mkdir type1\nput " + cwd.Path().toUtf8() +
                                        "/a.wav type1/N~1.wav\nsize type1/N~1.wav\n"
                                        "rename type1/N~1.wav type1/L~1.wav\nget type1/L~1.wav " +
                                        cwd.Path().toUtf8() + "/b.wav\nnlst type1\n");
    EXPECT_EQ(code, 0) << err.toStdString();
    // Only size and nlst print anything.
    EXPECT_EQ(out, "5000\nL~1.wav\n");
    EXPECT_EQ(TempCwd::Read("b.wav"), QByteArray(5000, 'a'));
    std::tie(code, out, err) = run({"127.0.0.1", "get", "missing.wav", cwd.Path() + "/m.wav"});
    EXPECT_EQ(code, 1);
    // The curl engine reports error 12003 with the server's 550 reply inside.
    EXPECT_TRUE(err.startsWith("error 12003: ERROR_INTERNET_EXTENDED_ERROR (550 "))
        << err.toStdString();
    // FTPS is the component's: said plainly, for a command as for a batch,
    // and without the usage text (nothing is wrong with the command line).
    for (const QStringList& tail :
         {QStringList{"127.0.0.1", "ls"}, QStringList{"127.0.0.1", "batch"}}) {
        std::tie(code, out, err) = run(QStringList{"--tls", "explicit"} + tail, "ls\n");
        EXPECT_EQ(code, 1);
        EXPECT_TRUE(
            err.startsWith("error: the curl engine speaks plain FTP only; for FTPS leave "
                           "out --engine curl"))
            << err.toStdString();
        EXPECT_FALSE(err.contains("usage:")) << err.toStdString();
    }
}

}  // namespace
}  // namespace telvanto

#include "support/scripted_ftp_server.h"

namespace telvanto {
namespace {

// Runs the tool with the password "secret" in TELVANTO_FTP_PASSWORD. It returns standard output
// and fills `err` and `exitCode` only when they are given.
QByteArray RunTool(const QStringList& args, const QByteArray& input = {}, QByteArray* err = nullptr,
                   int* exitCode = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TELVANTO_FTP_PASSWORD", "secret");
    p.setProcessEnvironment(env);
    p.start(TELVANTO_FTP_BIN, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    if (err) *err = p.readAllStandardError();
    if (exitCode) *exitCode = p.exitCode();
    return p.readAllStandardOutput();
}

// Names and replies come from the server; escape sequences among them must
// not reach the terminal as such.
TEST(FtpToolOutput, ServerTextIsShownWithControlCharactersEscaped) {
    using Session = test::ScriptedFtpServer::Session;
    // The script answers each command only when the expected one arrives, and stops if PASV does
    // not come.
    test::ScriptedFtpServer server([](Session& s) {
        s.Reply("220 \x1b]0;owned\x07 ready");
        if (s.Expect("USER")) s.Reply("331 password please");
        if (s.Expect("PASS")) s.Reply("230 welcome");
        if (s.Expect("TYPE")) s.Reply("200 binary");
        if (!s.Expect("PASV")) return;
        // The port is split into high and low bytes; for example, 40001 is sent as 156,65.
        const int port = s.ListenData();
        s.Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ")");
        if (!s.Expect("LIST") || !s.AcceptData()) return;
        s.Reply("150 listing");
        // Listing names carry escape and control bytes beside a valid UTF-8 é.
        s.SendData(
            "-rw-r--r-- 1 a b 7 Jan 1 10:00 \x1b[31mred\x1b[0m.wav\r\n"
            "-rw-r--r-- 1 a b 7 Jan 1 10:00 caf\xc3\xa9 \xc2\x9b"
            "2J.wav\r\n");
        s.CloseData();
        s.Reply("226 done");
        if (s.Expect("NOOP")) s.Reply("200 \x1b[2J\x08 cleared");
        if (s.Expect("QUIT")) s.Reply("221 bye");
    });
    QByteArray err;
    int code = -1;
    const QByteArray out = RunTool({"--port", QString::number(server.Port()), "--user", "tester",
                                    "--trail", "127.0.0.1", "batch"},
                                   "ls\nquote NOOP\n", &err, &code);
    EXPECT_EQ(code, 0) << err.toStdString();
    // Control bytes appear as \xNN text, the two-byte sequence in the second name among them,
    // while the é passes unchanged.
    EXPECT_EQ(out,
              "-\t7\tJan 1 10:00\t\\x1b[31mred\\x1b[0m.wav\n"
              "-\t7\tJan 1 10:00\tcaf\xc3\xa9 \\xc2\\x9b2J.wav\n"
              "200 \\x1b[2J\\x08 cleared\n");
    // The trail escapes the welcome banner in the same way.
    EXPECT_TRUE(err.contains("< 220 \\x1b]0;owned\\x07 ready")) << err.toStdString();
    // Neither stream may hold the raw bytes.
    for (const QByteArray& text : {out, err}) {
        EXPECT_FALSE(text.contains('\x1b'));
        EXPECT_FALSE(text.contains('\x07'));
        EXPECT_FALSE(text.contains("\xc2\x9b"));
    }
}

// Stock servers refuse plain data connections under implicit TLS until
// "PBSZ 0" and "PROT P" ask for protected ones.
TEST(FtpToolTls, ImplicitTlsProtectsTheDataConnections) {
    QTemporaryDir dir;
    test::TestCertificates certs(dir.path().toStdString());
    const std::string pem = certs.Make("implicit", {"127.0.0.1", {"IP:127.0.0.1"}, true});
    test::FtpServer::Options o;
    // The Vsftpd kind of fixture.
    o.kind = test::FtpServer::Kind::Vsftpd;
    o.tls = test::FtpServer::Tls::Implicit;
    o.certFile = o.keyFile = pem;
    std::string why;
    auto server = test::FtpServer::Start(o, &why);
    if (!server) TELVANTO_MISSING(why);
    // Shared arguments: the certificate trusted by its fingerprint, a --cd to the server's remote
    // folder, and the trail.
    const QStringList common{
        "--port",       QString::number(server->Port()),
        "--user",       QString::fromStdString(server->User()),
        "--tls",        "implicit",
        "--trust-cert", QString::fromStdString(test::TestCertificates::Fingerprint(pem)),
        "--cd",         QString::fromStdString(server->RemoteDir()),
        "--trail"};
    QByteArray err;
    int code = -1;
    RunTool(common + QStringList{"127.0.0.1", "ls"}, {}, &err, &code);
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(err.contains("> PBSZ 0\n")) << err.toStdString();
    EXPECT_TRUE(err.contains("> PROT P\n"));
    // With --no-prot no PROT P is sent, and the server's 522 refusal surfaces as error 141.
    RunTool(common + QStringList{"--no-prot", "127.0.0.1", "ls"}, {}, &err, &code);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(err.contains("> PROT P"));
    EXPECT_TRUE(err.contains("error 141: 522 ")) << err.toStdString();
}

}  // namespace
}  // namespace telvanto
