// The transfer facade over the SFTP engine, chosen by the Protocol setting,
// against a real OpenSSH sshd.
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "support/memory_secrets.h"
#include "support/missing.h"
#include "support/ssh_server.h"
#include "transfer/transfer_facade.h"

#include <QFile>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::SshServer;
using test::TempCwd;

// The facade over the windows' fakes, its settings naming a server over
// SFTP with the password; the settings file in `dataFolder`.
struct SftpFacadeClient {
    explicit SftpFacadeClient(const QString& dataFolder)
        : com{settings, log,   TransferViews{view, busy, progress, dialogs},
              remote,   users, dataFolder + "/qorv.ini"} {
        settings.Protocol = "SFTP";
        settings.Host = "127.0.0.1";
        settings.UserName = SshServer::User();
        settings.Password = SshServer::Password();
        users.SetRecords({"00123Dr. Alice Morgan          01000000000000Y"});
    }
    AppSettings settings;
    test::FakeMainView view;
    test::FakeBusyView busy;
    test::FakeProgressView progress;
    test::FakeDialogs dialogs;
    ActivityLog log{view, dialogs};
    JobListModel remote{RemoteListColumns()};
    UserDirectory users;
    TfrmComFunc com;
};

// A real sshd and the facade set up for it by the Protocol setting; the
// user's own known hosts are this test's: the key is unknown there.
class SftpFacade : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        server = SshServer::Start(&why);
        if (!server) TELVANTO_MISSING(why);
        qputenv("HOME", cwd.Path().toUtf8());
        settings.FTPPort = server->Port();
    }
    void TearDown() override { qputenv("HOME", home); }

    const QByteArray home = qgetenv("HOME");
    std::unique_ptr<SshServer> server;
    TempCwd cwd;
    SftpFacadeClient client{cwd.Path()};
    AppSettings& settings = client.settings;
    test::FakeMainView& view = client.view;
    test::FakeDialogs& dialogs = client.dialogs;
    JobListModel& remote = client.remote;
    TfrmComFunc& com = client.com;
};

TEST_F(SftpFacade, TheProtocolSettingChoosesSftpForAWholeSession) {
    dialogs.chosen = {1};  // always trust
    ASSERT_TRUE(com.FtpLogon([&] { return com.FtpSetDir(server->RootDir()); }))
        << TempCwd::Read("log.txt").constData();
    EXPECT_EQ(com.Engine().Kind(), EngineKind::Sftp);
    EXPECT_EQ(dialogs.choices.size(), 1);
    EXPECT_TRUE(TempCwd::Read(cwd.Path() + "/known_hosts").contains("127.0.0.1"));
    EXPECT_TRUE(TempCwd::Read("log.txt").contains("Connected (SFTP)"));

    const QString job = "D 03121234_0012300456.wav";
    TempCwd::Write("up.wav", QByteArray(300000, 'u'));
    ASSERT_TRUE(com.FtpMakeDir("type1"));
    ASSERT_TRUE(com.FtpUploadWhole(cwd.Path() + "/up.wav", "type1/" + job));
    EXPECT_EQ(view.percents.last(), 100);
    ASSERT_TRUE(com.FtpListFolder("type1"));
    ASSERT_EQ(remote.Count(), 1);
    ASSERT_TRUE(com.FtpDownload("type1/" + job, cwd.Path() + "/down.wav"));
    EXPECT_EQ(TempCwd::Read("down.wav"), QByteArray(300000, 'u'));
    TempCwd::Write(server->RootDir() + "/type1/taken.wav", "other");
    EXPECT_FALSE(com.FtpRename("type1/" + job, "type1/taken.wav"));
    EXPECT_EQ(TempCwd::Read(server->RootDir() + "/type1/taken.wav"), "other");
    ASSERT_TRUE(com.FtpDelete("type1/" + job));
    ASSERT_TRUE(com.FtpLogoff());
    EXPECT_FALSE(com.FtpConnected());

    // The key trusted always is known at the next connect: nothing is asked.
    ASSERT_TRUE(com.FtpLogon());
    EXPECT_EQ(dialogs.choices.size(), 1);
    // A password never reaches the log.
    EXPECT_FALSE(TempCwd::Read("log.txt").contains(SshServer::Password().toUtf8()));
}

// What a failed SFTP logon comes to for the user, and the protection of a
// connection: the SSH cipher.
TEST_F(SftpFacade, FailuresAreKnownByKindAndTheConnectionShowsItsCipher) {
    settings.Password = "wrong";
    dialogs.chosen = {2};  // the unknown host key: Cancel
    EXPECT_FALSE(com.FtpLogon());
    EXPECT_EQ(com.LastLogonFailure().kind, LogonFailureKind::HostKeyRefused);

    dialogs.chosen = {0};  // trusted once
    EXPECT_FALSE(com.FtpLogon());
    EXPECT_EQ(com.LastLogonFailure().kind, LogonFailureKind::Credentials);
    EXPECT_EQ(com.LastLogonFailure().detail,
              "Logon failed: the server refused the user name or password");
    EXPECT_TRUE(view.protection.isEmpty());

    settings.Password = SshServer::Password();
    dialogs.chosen = {0};
    ASSERT_TRUE(com.FtpLogon()) << TempCwd::Read("log.txt").constData();
    EXPECT_EQ(com.LastLogonFailure().kind, LogonFailureKind::None);
    EXPECT_TRUE(view.protection.startsWith(u"\U0001F512 SSH ")) << view.protection.toStdString();
    EXPECT_TRUE(TempCwd::Read("log.txt").contains("Connection protection: SSH "));

    settings.FTPPort = test::FreePort();
    EXPECT_TRUE(com.FtpLogoff());
    EXPECT_TRUE(view.protection.isEmpty());
    EXPECT_FALSE(com.FtpLogon());
    EXPECT_EQ(com.LastLogonFailure().kind, LogonFailureKind::Unreachable);
}

// The keyring the window hands to the facade keeps the pass phrase of a
// protected key file for the data folder: the second connect asks nothing.
TEST(SftpFacadeKeyring, TheKeyringKeepsTheKeyFilesPassPhraseForTheDataFolder) {
    std::string why;
    const auto server = SshServer::Start(&why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    TempCwd::Write(cwd.Path() + "/known_hosts", server->KnownHostsLine().toUtf8());
    const QString phrase = "a long pass phrase";
    SftpFacadeClient client(cwd.Path());
    AppSettings& settings = client.settings;
    settings.FTPPort = server->Port();
    settings.DataFolder = cwd.Path() + "/";
    settings.Password.clear();
    settings.KeyFile = server->AddProtectedKey(phrase);
    ASSERT_FALSE(settings.KeyFile.isEmpty());
    TfrmComFunc& com = client.com;
    test::FakeDialogs& dialogs = client.dialogs;
    test::MemorySecrets keyring;
    com.SetSecretStore(&keyring);

    dialogs.inputs = {phrase};
    ASSERT_TRUE(com.FtpLogon()) << TempCwd::Read("log.txt").constData();
    EXPECT_EQ(dialogs.passwordPrompts.size(), 1);
    EXPECT_EQ(keyring.entries.value(settings.DataFolder + u'|' + KeyPassPhrases::EntryKey()),
              phrase);
    ASSERT_TRUE(com.FtpLogoff());
    ASSERT_TRUE(com.FtpLogon()) << TempCwd::Read("log.txt").constData();
    EXPECT_EQ(dialogs.passwordPrompts.size(), 1);
    EXPECT_FALSE(TempCwd::Read("log.txt").contains(phrase.toUtf8()));
}

}  // namespace
}  // namespace telvanto
