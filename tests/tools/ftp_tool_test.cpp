#include "support/fakes.h"
#include "support/ftp_servers.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FtpServer;
using test::TempCwd;

class FtpTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server = FtpServer::Start({}, &why);
        if (!server) GTEST_SKIP() << why;
    }
    struct Result {
        int code;
        QByteArray out, err;
    };
    Result Run(QStringList args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SECRET_VAR", QString::fromStdString(server->Password()));
        p.setProcessEnvironment(env);
        args = QStringList{"--port", QString::number(server->Port()), "--user",
                           QString::fromStdString(server->User()), "--password-env", "SECRET_VAR", "--timeout",
                           "20"} +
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
    Result r = Run({"--trail", "--active", "127.0.0.1", "ls"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("-\t100000\t")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("\ta file.wav\n")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("> PORT ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("> PASS ********"));
    EXPECT_FALSE(r.err.contains(QByteArray::fromStdString(server->Password())));

    r = Run({"127.0.0.1", "batch"},
            "mkdir type1\nrename \"a file.wav\" type1/N~1.wav\n# a comment\nsize type1/N~1.wav\n"
            "get type1/N~1.wav " + cwd.Path().toUtf8() + "/back.wav\nnlst type1\npwd\nquote NOOP\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "100000\nN~1.wav\n/\n200 I successfully did nothing'.\n");
    EXPECT_EQ(TempCwd::Read("back.wav"), QByteArray(100000, 'a'));
}

TEST_F(FtpTool, FailuresPrintTheCodeAndExitOne) {
    Result r = Run({"127.0.0.1", "get", "missing.wav", cwd.Path() + "/x"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("error 141: 550 ")) << r.err.toStdString();
    r = Run({"127.0.0.1", "batch"}, "mkdir d\ndelete nothing-here\nmkdir never-made\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("error 141: ")) << r.err.toStdString();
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
    const std::string pem = certs.Make("self", {"127.0.0.1", {"IP:127.0.0.1"}, true});
    test::FtpServer::Options o;
    o.tls = test::FtpServer::Tls::Explicit;
    o.certFile = o.keyFile = pem;
    std::string why;
    auto server = test::FtpServer::Start(o, &why);
    if (!server) GTEST_SKIP() << why;
    auto run = [&](QStringList extra) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVANTO_FTP_PASSWORD", QString::fromStdString(server->Password()));
        p.setProcessEnvironment(env);
        p.start(TELVANTO_FTP_BIN, QStringList{"--port", QString::number(server->Port()), "--user",
                                              QString::fromStdString(server->User()), "--tls", "explicit"} +
                                      extra + QStringList{"127.0.0.1", "ls"});
        p.waitForFinished(30000);
        return std::make_pair(p.exitCode(), p.readAllStandardError());
    };
    const std::string fp = test::TestCertificates::Fingerprint(pem);
    auto [code, err] = run({});
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.contains("certificate refused: [0x800b0109]")) << err.toStdString();
    EXPECT_TRUE(err.contains(QByteArray::fromStdString(fp))) << err.toStdString();
    EXPECT_TRUE(err.contains("error 276: Server certificate verification failed. Connection aborted."));
    std::tie(code, err) = run({"--trust-cert", QString::fromStdString(fp).toLower()});
    EXPECT_EQ(code, 0) << err.toStdString();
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
    if (!server) GTEST_SKIP() << why;
    TempCwd::Write("a.wav", QByteArray(5000, 'a'));
    auto run = [&](QStringList args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TELVANTO_FTP_PASSWORD", QString::fromStdString(server->Password()));
        p.setProcessEnvironment(env);
        p.start(TELVANTO_FTP_BIN, QStringList{"--engine", "curl", "--port", QString::number(server->Port()), "--user",
                                              QString::fromStdString(server->User())} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(30000);
        return std::make_tuple(p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError());
    };
    auto [code, out, err] = run({"127.0.0.1", "batch"},
                                "mkdir type1\nput " + cwd.Path().toUtf8() + "/a.wav type1/N~1.wav\nsize type1/N~1.wav\n"
                                "rename type1/N~1.wav type1/L~1.wav\nget type1/L~1.wav " + cwd.Path().toUtf8() +
                                "/b.wav\nnlst type1\n");
    EXPECT_EQ(code, 0) << err.toStdString();
    EXPECT_EQ(out, "5000\nL~1.wav\n");
    EXPECT_EQ(TempCwd::Read("b.wav"), QByteArray(5000, 'a'));
    std::tie(code, out, err) = run({"127.0.0.1", "get", "missing.wav", cwd.Path() + "/m.wav"});
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(err.startsWith("error 12003: ERROR_INTERNET_EXTENDED_ERROR (550 ")) << err.toStdString();
    std::tie(code, out, err) = run({"--tls", "explicit", "127.0.0.1", "ls"});
    EXPECT_EQ(code, 1);
}

}  // namespace
}  // namespace telvanto
