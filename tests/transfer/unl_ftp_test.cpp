// The libcurl engine against a real pyftpdlib server.
#include "transfer/unl_ftp.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FtpServer;
using test::TempCwd;

class UnlFtpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server = FtpServer::Start({}, &why);
        if (!server) TELVANTO_MISSING(why);
        ftp.Host = "127.0.0.1";
        ftp.Port = static_cast<quint16>(server->Port());
        ftp.UserName = QString::fromStdString(server->User());
        ftp.Password = QString::fromStdString(server->Password());
        ftp.Passive = true;
        ftp.OnError = [this](TUnlFTP&, const QString& t) { errors.append(t); };
        ftp.OnStatus = [this](TUnlFTP&, int, const QString&, const QString& t) {
            statuses.append(t);
        };
        ftp.OnProgress = [this](TUnlFTP&, qint64 block, qint64 total) {
            progress.append({block, total});
        };
        ftp.OnLoginComplete = [this](TUnlFTP&) { ++logins; };
    }
    QString Remote(const QString& name) const {
        return QString::fromStdString(server->LocalDir()) + "/" + name;
    }

    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
    TUnlFTP ftp;
    QStringList errors, statuses;
    QList<std::pair<qint64, qint64>> progress;
    int logins = 0;
};

TEST_F(UnlFtpTest, OperationsBlocksAndStatusTexts) {
    ASSERT_TRUE(ftp.Connect("telvanto"));
    EXPECT_TRUE(ftp.Connected);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(ftp.HomePath, "/");
    EXPECT_TRUE(statuses.filter("Connecting to 127.0.0.1:  Connecting to server").size() >= 1);
    EXPECT_TRUE(statuses.filter("PASS").isEmpty());

    EXPECT_TRUE(ftp.MakeDir("type1"));
    EXPECT_FALSE(ftp.ChangeDir(""));
    EXPECT_TRUE(ftp.ChangeDir("type1"));
    EXPECT_EQ(ftp.CurrentDir(), "/type1");

    TempCwd::Write("two.wav", QByteArray(2048, 't'));
    ASSERT_TRUE(ftp.PutFile("N~03121234 0012300456.wav", cwd.Path() + "/two.wav"));
    EXPECT_EQ(TempCwd::Read(Remote("type1/N~03121234 0012300456.wav")), QByteArray(2048, 't'));
    EXPECT_TRUE(statuses.contains("Upload Complete: N~03121234 0012300456.wav"));
    EXPECT_EQ(ftp.RemoteFileSize("N~03121234 0012300456.wav"), 2048);

    // 2,048 bytes come in three reads: 1,024, 1,024 and an empty one.
    progress.clear();
    ASSERT_TRUE(ftp.GetFile("N~03121234 0012300456.wav", cwd.Path() + "/back.wav"));
    EXPECT_EQ(progress, (QList<std::pair<qint64, qint64>>{{1024, 1024}, {1024, 2048}, {0, 2048}}));
    EXPECT_EQ(TempCwd::Read("back.wav"), QByteArray(2048, 't'));

    QStringList listed;
    ftp.OnFile = [&](TUnlFTP& sender, const TFindData& f) {
        listed.append(f.fileName + "|" + QString::number(f.size) + "|" + sender.CurrentPath);
        EXPECT_TRUE(f.lastWrite.isValid());
    };
    EXPECT_TRUE(ftp.ListDir("/type1"));
    EXPECT_EQ(listed, QStringList{"N~03121234 0012300456.wav|2048|/type1"});
    EXPECT_EQ(ftp.CurrentPath, "/");        // back home after a listing
    EXPECT_EQ(ftp.CurrentDir(), "/type1");  // while the server stays where it was

    EXPECT_TRUE(ftp.RenameRemoteFile("N~03121234 0012300456.wav", "L~03121234 0012300456.wav"));
    // Whether a file is there is asked on the connection there is, whatever
    // the answer: a missing file costs no new logon.
    statuses.clear();
    EXPECT_TRUE(ftp.RemoteFileExists("L~03121234 0012300456.wav"));
    EXPECT_FALSE(ftp.RemoteFileExists("N~03121234 0012300456.wav"));
    EXPECT_TRUE(ftp.LastResponse().startsWith("550")) << ftp.LastResponse().toStdString();
    EXPECT_TRUE(ftp.SendCommand("NOOP"));
    EXPECT_TRUE(
        statuses.filter(QStringLiteral("Connecting to server 127.0.0.1:%1.").arg(server->Port()))
            .isEmpty())
        << statuses.join('\n').toStdString();
    EXPECT_TRUE(ftp.DeleteRemoteFile("L~03121234 0012300456.wav"));
    EXPECT_FALSE(ftp.DeleteRemoteFile("L~03121234 0012300456.wav"));
    EXPECT_TRUE(errors.contains("Error deleting L~03121234 0012300456.wav"));
    EXPECT_FALSE(
        ftp.RenameRemoteFile("bad\r\nDELE x", "y"));  // a line break never reaches the server
    EXPECT_TRUE(ftp.SendCommand("NOOP"));
    EXPECT_TRUE(ftp.Validate());
    ftp.Disconnect();
    EXPECT_FALSE(ftp.Connected);
}

TEST_F(UnlFtpTest, AbortsCleanUpAndFailedOpensReconnect) {
    ASSERT_TRUE(ftp.Connect("telvanto"));
    TempCwd::Write("big.wav", QByteArray(300000, 'b'));
    ftp.OnProgress = [](TUnlFTP& sender, qint64, qint64 total) {
        if (total >= 50000) sender.Abort();
    };
    EXPECT_FALSE(ftp.PutFile("big.wav", cwd.Path() + "/big.wav"));
    EXPECT_FALSE(QFile::exists(Remote("big.wav")));  // the partial remote file is deleted

    ftp.OnProgress = nullptr;
    ASSERT_TRUE(ftp.PutFile("big.wav", cwd.Path() + "/big.wav"));
    ftp.OnProgress = [](TUnlFTP& sender, qint64, qint64 total) {
        if (total >= 50000) sender.Abort();
    };
    EXPECT_FALSE(ftp.GetFile("big.wav", cwd.Path() + "/partial.wav"));
    EXPECT_FALSE(QFile::exists("partial.wav"));  // the partial local file is deleted
    ftp.OnProgress = nullptr;

    // A file the server will not open for writing: the connection is built anew.
    logins = 0;
    EXPECT_FALSE(ftp.PutFile("no-such-folder/x.wav", cwd.Path() + "/big.wav"));
    EXPECT_TRUE(errors.contains("Error uploading no-such-folder/x.wav"));
    EXPECT_TRUE(errors.contains("Resetting connection..."));
    EXPECT_EQ(logins, 1);
    EXPECT_TRUE(ftp.Connected);

    // A size query for a missing file reconnects and goes back to the folder; not so for enc.prm.
    ASSERT_TRUE(ftp.MakeDir("type2"));
    ASSERT_TRUE(ftp.ChangeDir("type2"));
    logins = 0;
    EXPECT_EQ(ftp.RemoteFileSize("missing.wav"), 0);
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(ftp.CurrentDir(), "/type2");
    logins = 0;
    errors.clear();
    EXPECT_EQ(ftp.RemoteFileSize("enc.prm"), 0);
    EXPECT_EQ(logins, 0);
    EXPECT_TRUE(errors.isEmpty());

    // Downloading a missing file leaves the empty local file, as it always has.
    EXPECT_FALSE(ftp.GetFile("missing.wav", cwd.Path() + "/missing.wav"));
    EXPECT_TRUE(errors.contains("Error downloading missing.wav"));
    EXPECT_TRUE(QFile::exists("missing.wav"));
}

TEST_F(UnlFtpTest, ConnectFailuresCarryTheirNumbers) {
    ftp.Password = "wrong";
    EXPECT_FALSE(ftp.Connect("telvanto"));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors[0], "Error Number: 12015: ERROR_INTERNET_LOGIN_FAILURE");
    errors.clear();
    ftp.Port = static_cast<quint16>(test::FreePort());
    EXPECT_FALSE(ftp.Connect("telvanto"));
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors[0], "Error Number: 12029: ERROR_INTERNET_CANNOT_CONNECT");
    EXPECT_FALSE(ftp.Connected);
}

// Whatever runs inside a transfer (a progress handler, a listing handler, the
// application's pump with its keep-alive timer) may not start another
// command on the engine: each such call is refused with 12110, and the
// transfer it interrupted still ends whole.
TEST_F(UnlFtpTest, CallsFromInsideATransferAreRefused) {
    ASSERT_TRUE(ftp.Connect("telvanto"));
    QByteArray big(5000000, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    TempCwd::Write("big.wav", big);
    ASSERT_TRUE(ftp.PutFile("server.wav", cwd.Path() + "/big.wav"));
    ASSERT_TRUE(ftp.MakeDir("many"));
    for (int i = 0; i < 3000; ++i)
        TempCwd::Write(Remote(QStringLiteral("many/f%1.wav").arg(i)), "x");

    // Every call that would talk to the server, made once from inside.
    const std::vector<std::pair<QString, std::function<bool()>>> inner = {
        {"SendCommand NOOP", [&] { return ftp.SendCommand("NOOP"); }},
        {"Validate", [&] { return ftp.Validate(); }},
        {"ChangeDir many", [&] { return ftp.ChangeDir("many"); }},
        {"ListDir many", [&] { return ftp.ListDir("many"); }},
        {"RenameRemoteFile server.wav",
         [&] { return ftp.RenameRemoteFile("server.wav", "moved.wav"); }},
        {"DeleteRemoteFile server.wav", [&] { return ftp.DeleteRemoteFile("server.wav"); }},
        {"MakeDir other", [&] { return ftp.MakeDir("other"); }},
        {"RemoteFileSize server.wav", [&] { return ftp.RemoteFileSize("server.wav") != 0; }},
        {"GetFile server.wav",
         [&] { return ftp.GetFile("server.wav", cwd.Path() + "/inner.wav"); }},
        {"Connect", [&] { return ftp.Connect("telvanto"); }},
    };
    QStringList refused;
    bool once = false;
    auto callAll = [&] {
        if (once) return;
        once = true;
        auto on = ftp.OnFile;
        ftp.OnFile = nullptr;
        for (const auto& [name, call] : inner) {
            errors.clear();
            const bool ok = call();
            const bool told =
                !errors.isEmpty() && errors.last().startsWith(name + " refused") &&
                errors.last().endsWith("Error number: 12110: ERROR_FTP_TRANSFER_IN_PROGRESS");
            if (!ok && ftp.LastErrorCode() == 12110 && told) refused.append(name);
        }
        ftp.OnFile = on;
    };
    QStringList all;
    for (const auto& [name, call] : inner) all.append(name);

    struct Outer {
        const char* name;
        std::function<bool()> run;
        std::function<void()> check;
    } outers[] = {
        {"download", [&] { return ftp.GetFile("server.wav", cwd.Path() + "/back.wav"); },
         [&] { EXPECT_TRUE(TempCwd::Read("back.wav") == big); }},
        {"upload", [&] { return ftp.PutFile("again.wav", cwd.Path() + "/big.wav"); },
         [&] { EXPECT_TRUE(TempCwd::Read(Remote("again.wav")) == big); }},
    };
    for (const Outer& o : outers) {
        SCOPED_TRACE(o.name);
        once = false;
        refused.clear();
        ftp.OnProgress = [&](TUnlFTP&, qint64, qint64 total) {
            if (total >= 1048576) callAll();
        };
        EXPECT_TRUE(o.run());
        o.check();
        EXPECT_EQ(refused, all);
        EXPECT_TRUE(ftp.Connected);
    }
    ftp.OnProgress = nullptr;

    // A listing hands on its entries while it runs: the same rule holds there.
    once = false;
    refused.clear();
    int rows = 0;
    ftp.OnFile = [&](TUnlFTP&, const TFindData&) {
        if (++rows == 1000) callAll();
    };
    EXPECT_TRUE(ftp.ListDir("many"));
    EXPECT_EQ(rows, 3000);
    EXPECT_EQ(refused, all);

    // The engine is as it was: the names the refused calls named are untouched.
    EXPECT_TRUE(ftp.Validate());
    EXPECT_TRUE(QFile::exists(Remote("server.wav")));
    EXPECT_FALSE(QFile::exists(Remote("other")));
    EXPECT_EQ(ftp.CurrentDir(), "/");
}

// A Disconnect from inside a transfer cannot close the handle under it: the
// transfer stops (and is no success), and the connection closes when it has.
TEST_F(UnlFtpTest, DisconnectFromInsideATransferStopsItFirst) {
    ASSERT_TRUE(ftp.Connect("telvanto"));
    TempCwd::Write("big.wav", QByteArray(3000000, 'b'));
    ASSERT_TRUE(ftp.PutFile("big.wav", cwd.Path() + "/big.wav"));
    ftp.OnProgress = [](TUnlFTP& sender, qint64, qint64 total) {
        if (total >= 100000 && sender.Connected) sender.Disconnect();
    };
    EXPECT_FALSE(ftp.GetFile("big.wav", cwd.Path() + "/back.wav"));
    EXPECT_FALSE(QFile::exists("back.wav"));
    EXPECT_FALSE(ftp.Connected);
    ftp.OnProgress = nullptr;
    ASSERT_TRUE(ftp.Connect("telvanto"));
    EXPECT_TRUE(ftp.GetFile("big.wav", cwd.Path() + "/back.wav"));
}

// A folder the server will not list fails with 12003 and the server's reply;
// the session stays. A server that is gone ends it, and the connected flag
// says so.
TEST_F(UnlFtpTest, FailuresLeaveATruthfulConnectedFlag) {
    ASSERT_TRUE(ftp.Connect("telvanto"));
    int rows = 0;
    ftp.OnFile = [&](TUnlFTP&, const TFindData&) { ++rows; };
    EXPECT_FALSE(ftp.ListDir("no-such-folder"));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(ftp.LastErrorCode(), 12003);
    EXPECT_TRUE(ftp.LastResponse().startsWith("550")) << ftp.LastResponse().toStdString();
    EXPECT_TRUE(errors.contains("Error listing folder no-such-folder"));
    EXPECT_TRUE(ftp.Connected);
    EXPECT_FALSE(ftp.DeleteRemoteFile("nothing.wav"));
    EXPECT_TRUE(ftp.Connected);

    server.reset();
    EXPECT_FALSE(ftp.ListDir("/"));
    EXPECT_FALSE(ftp.Connected);
    EXPECT_NE(ftp.LastErrorCode(), 12003);
    EXPECT_FALSE(ftp.Validate());
    EXPECT_FALSE(ftp.Connected);
}

// Servers listening on ::1 only, the host typed with brackets or without:
// the engine's URLs must bracket it, and the data connections go over IPv6
// in both modes.
class UnlFtpIpv6Test : public ::testing::TestWithParam<test::Ipv6Case> {};

TEST_P(UnlFtpIpv6Test, ConnectListDownloadUpload) {
    std::string why;
    FtpServer::Options options;
    options.kind = GetParam().kind;
    options.ipv6 = true;
    const std::unique_ptr<FtpServer> server = FtpServer::Start(options, &why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    TUnlFTP ftp;
    QStringList errors;
    ftp.OnError = [&errors](TUnlFTP&, const QString& t) { errors.append(t); };
    ftp.Host = GetParam().host;
    ftp.Port = static_cast<quint16>(server->Port());
    ftp.UserName = QString::fromStdString(server->User());
    ftp.Password = QString::fromStdString(server->Password());
    ftp.Passive = GetParam().passive;
    ASSERT_TRUE(ftp.Connect("telvanto")) << errors.join(" | ").toStdString();
    ASSERT_TRUE(ftp.ChangeDir(QString::fromStdString(server->RemoteDir())));

    const QByteArray voice(300000, 'v');
    TempCwd::Write("up.wav", voice);
    ASSERT_TRUE(ftp.PutFile("N~03121234 0012300456.wav", cwd.Path() + "/up.wav"))
        << errors.join(" | ").toStdString();
    EXPECT_EQ(
        TempCwd::Read(QString::fromStdString(server->LocalDir()) + "/N~03121234 0012300456.wav"),
        voice);
    QStringList listed;
    ftp.OnFile = [&listed](TUnlFTP&, const TFindData& f) { listed.append(f.fileName); };
    EXPECT_TRUE(ftp.ListDir(QString::fromStdString(server->RemoteDir())));
    EXPECT_EQ(listed, QStringList{"N~03121234 0012300456.wav"});
    ASSERT_TRUE(ftp.GetFile("N~03121234 0012300456.wav", cwd.Path() + "/back.wav"));
    EXPECT_EQ(TempCwd::Read("back.wav"), voice);
    ftp.Disconnect();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, UnlFtpIpv6Test, ::testing::ValuesIn(test::Ipv6Cases()),
                         [](const auto& testInfo) { return test::Ipv6CaseName(testInfo.param); });

}  // namespace
}  // namespace telvanto
