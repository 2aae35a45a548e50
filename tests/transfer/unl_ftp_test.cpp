// The libcurl engine against a real pyftpdlib server.
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "transfer/unl_ftp.h"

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
        if (!server) GTEST_SKIP() << why;
        ftp.Host = "127.0.0.1";
        ftp.Port = static_cast<quint16>(server->Port());
        ftp.UserName = QString::fromStdString(server->User());
        ftp.Password = QString::fromStdString(server->Password());
        ftp.Passive = true;
        ftp.OnError = [this](TUnlFTP&, const QString& t) { errors.append(t); };
        ftp.OnStatus = [this](TUnlFTP&, int, const QString&, const QString& t) { statuses.append(t); };
        ftp.OnProgress = [this](TUnlFTP&, qint64 block, qint64 total) { progress.append({block, total}); };
        ftp.OnLoginComplete = [this](TUnlFTP&) { ++logins; };
    }
    QString Remote(const QString& name) const { return QString::fromStdString(server->LocalDir()) + "/" + name; }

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
    EXPECT_EQ(ftp.CurrentPath, "/");  // back home after a listing
    EXPECT_EQ(ftp.CurrentDir(), "/type1");  // while the server stays where it was

    EXPECT_TRUE(ftp.RenameRemoteFile("N~03121234 0012300456.wav", "L~03121234 0012300456.wav"));
    EXPECT_TRUE(ftp.DeleteRemoteFile("L~03121234 0012300456.wav"));
    EXPECT_FALSE(ftp.DeleteRemoteFile("L~03121234 0012300456.wav"));
    EXPECT_TRUE(errors.contains("Error deleting L~03121234 0012300456.wav"));
    EXPECT_FALSE(ftp.RenameRemoteFile("bad\r\nDELE x", "y"));  // a line break never reaches the server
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

}  // namespace
}  // namespace telvanto
