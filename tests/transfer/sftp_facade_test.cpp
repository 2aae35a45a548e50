// The transfer facade over the SFTP engine, chosen by the Protocol setting,
// against a real OpenSSH sshd.
#include "support/fakes.h"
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

// The facade over the windows' fakes, its settings naming `server` over
// SFTP with the password; the settings file in `dataFolder`.
struct SftpFacadeClient {
    SftpFacadeClient(const SshServer& server, const QString& dataFolder) {
        settings.Protocol = "SFTP";
        settings.Host = "127.0.0.1";
        settings.FTPPort = server.Port();
        settings.UserName = SshServer::User();
        settings.Password = SshServer::Password();
        settings.DataFolder = dataFolder + "/";
        users.SetRecords({"00123Dr. Alice Morgan          01000000000000Y"});
        com = std::make_unique<TfrmComFunc>(settings, log,
                                            TransferViews{view, busy, progress, dialogs}, remote,
                                            users, dataFolder + "/qorv.ini");
    }
    AppSettings settings;
    test::FakeMainView view;
    test::FakeBusyView busy;
    test::FakeProgressView progress;
    test::FakeDialogs dialogs;
    ActivityLog log{view, dialogs};
    JobListModel remote{RemoteListColumns()};
    UserDirectory users;
    std::unique_ptr<TfrmComFunc> com;
};

TEST(SftpFacade, TheProtocolSettingChoosesSftpForAWholeSession) {
    std::string why;
    const auto server = SshServer::Start(&why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    // The user's own known hosts are this test's: the key is unknown there.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", cwd.Path().toUtf8());
    struct Restore {
        QByteArray home;
        ~Restore() { qputenv("HOME", home); }
    } restore{home};

    SftpFacadeClient client(*server, cwd.Path());
    TfrmComFunc& com = *client.com;
    test::FakeDialogs& dialogs = client.dialogs;
    test::FakeMainView& view = client.view;
    JobListModel& remote = client.remote;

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

// The keyring the window hands to the facade keeps the pass phrase of a
// protected key file for the data folder: the second connect asks nothing.
TEST(SftpFacade, TheKeyringKeepsTheKeyFilesPassPhraseForTheDataFolder) {
    std::string why;
    const auto server = SshServer::Start(&why);
    if (!server) TELVANTO_MISSING(why);
    TempCwd cwd;
    TempCwd::Write(cwd.Path() + "/known_hosts", server->KnownHostsLine().toUtf8());
    const QString phrase = "a long pass phrase";
    SftpFacadeClient client(*server, cwd.Path());
    AppSettings& settings = client.settings;
    settings.Password.clear();
    settings.KeyFile = server->AddProtectedKey(phrase);
    ASSERT_FALSE(settings.KeyFile.isEmpty());
    TfrmComFunc& com = *client.com;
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
