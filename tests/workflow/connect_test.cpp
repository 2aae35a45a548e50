// The connect sequence and the connect, disconnect and refresh commands,
// against real servers.
#include "workflow/connect.h"
#include "connect_fixture.h"
#include "platform/ini_profile.h"

#include <QFile>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

const QString kMe = QStringLiteral("00456");

struct ServerCase {
    FtpServer::Kind kind;
    bool curl;  // the WinInet setting
};

class ConnectServers : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ConnectServers, BothPathsListTheirFoldersAndSayWhichInTheStatusBar) {
    ConnectFixture f(GetParam().kind);
    TELVANTO_NEED_SERVER(f);
    f.state.settings.WinInet = GetParam().curl;
    f.PutJobs({1, 2, 3});
    f.PutRecords({PermRecord("00123", "Dr. Alice Morgan", {}, "01"),
                  PermRecord(kMe, "Tess Ng", {"01", "03"})});

    // Permission path: the record's types, the setting matches one of them.
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_EQ(f.Listed(), (QStringList{"type1", "type3"}));
    EXPECT_EQ(f.state.remote.Count(), 2);
    EXPECT_EQ(f.main.ftpPanels[1], "Admin granted access to folders:   01, 03");
    EXPECT_EQ(f.main.ftpPanels[2], "Connected to 127.0.0.1" + f.state.settings.InitDir);
    EXPECT_EQ(f.main.localPanels[3], "User 00456 validated, permissions set");
    EXPECT_TRUE(f.dialogs.shown.isEmpty());
    EXPECT_EQ(f.syncs, 1);
    EXPECT_TRUE(f.LogText().contains("Logged into 127.0.0.1"));
    EXPECT_TRUE(f.main.connectStates.last());

    EXPECT_EQ(f.Disconnect(), ConnectOutcome::NotConnected);
    EXPECT_EQ(f.main.ftpPanels[2], "Not connected");
    EXPECT_EQ(f.state.remote.Count(), 0);
    EXPECT_FALSE(f.main.connectStates.last());

    // Setting path: no permissions file, no message, the setting's folders.
    QFile::remove(f.Root() + "/enc.prm");
    f.state.settings.UserType = "2-3";
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_EQ(f.Listed(), (QStringList{"type2", "type3"}));
    EXPECT_EQ(f.state.remote.Count(), 2);
    EXPECT_EQ(f.main.ftpPanels[1], "Displaying files in FTP type folders:  2-3");
    EXPECT_TRUE(f.state.permission.Empty());
    EXPECT_TRUE(f.dialogs.shown.isEmpty());
    EXPECT_EQ(f.syncs, 2);
    // The permissions file's name never reaches the log.
    EXPECT_FALSE(f.LogText().contains("enc.prm"));
}

INSTANTIATE_TEST_SUITE_P(Servers, ConnectServers,
                         ::testing::Values(ServerCase{FtpServer::Kind::Pyftpdlib, false},
                                           ServerCase{FtpServer::Kind::Vsftpd, false},
                                           ServerCase{FtpServer::Kind::Pyftpdlib, true}));

TEST(Connect, ThePermissionPathTellsTheUserWhenTheSettingDoesNotFit) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1, 2, 3, 4});
    const QString changed =
        "The default job type has been changed by the administrator.  The new job type is 4.  "
        "Your settings have been changed.";
    const QString mismatch =
        "Your current Job Type does not match one of the job types assigned by the "
        "administrator.  You have been granted access to job type(s) 01, 03 by the "
        "administrator.  Your current Job Type setting is 2.  Please change your Job Type by "
        "selecting the Tools | Settings menu option.";
    const QString mismatchTwice = QString(mismatch).replace(" 01, 03 ", " 04, 04 ");
    struct Case {
        QStringList types;
        QString setting;
        QStringList listed;
        QString message;  // empty: none
        MsgIcon icon;
        QString settingAfter;
        QString jobTypesWritten;  // empty: no write
    } cases[] = {
        {{"04"}, "2", {"type4"}, changed, MsgIcon::Information, "4", "4"},
        // One type in two fields is granted twice: its folder is listed once,
        // but the granted text names it twice, as two types would be.
        {{"04", "00", "04"}, "2", {"type4"}, mismatchTwice, MsgIcon::Warning, "2", ""},
        {{"04"}, "2,6", {"type4"}, "", MsgIcon::None, "2,6", ""},
        {{"04"}, "4", {"type4"}, "", MsgIcon::None, "4", ""},
        {{"01", "03"}, "2", {"type1", "type3"}, mismatch, MsgIcon::Warning, "2", ""},
        {{"01", "03"}, "1", {"type1", "type3"}, "", MsgIcon::None, "1", ""},
        {{"00", "00", "00", "00", "00"}, "2", {"type2"}, "", MsgIcon::None, "2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.types.join(u'/') + " with " + c.setting).toStdString());
        TempCwd::Write(AppSettings::FileName(),
                       "[Startup]\r\nUserType=" + c.setting.toLatin1() + "\r\nLocation=7\r\n");
        f.dialogs.shown.clear();
        f.state.settings.UserType = c.setting;
        f.PutRecords({PermRecord(kMe, "Tess Ng", c.types)});

        EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
        EXPECT_EQ(f.Listed(), c.listed);
        EXPECT_EQ(f.state.settings.UserType, c.settingAfter);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(f.dialogs.shown.isEmpty());
        } else {
            ASSERT_EQ(f.dialogs.shown.size(), 1);
            EXPECT_EQ(f.dialogs.shown[0].text, c.message);
            EXPECT_EQ(f.dialogs.shown[0].caption, "Telvanto");
            EXPECT_EQ(f.dialogs.shown[0].icon, c.icon);
        }
        const IniProfile ini(AppSettings::FileName());
        EXPECT_EQ(ini.ReadString("Startup", "JobTypes", "<none>"),
                  c.jobTypesWritten.isEmpty() ? "<none>" : c.jobTypesWritten);
        // The job-type setting itself stays as the user saved it, and so does the rest.
        EXPECT_EQ(ini.ReadString("Startup", "UserType", "<none>"), c.setting);
        EXPECT_EQ(ini.ReadString("Startup", "Location", "<none>"), "7");
        EXPECT_EQ(f.main.ftpPanels[1],
                  c.listed == QStringList{"type2"}
                      ? "Displaying files in FTP type folders:  2"
                      : "Admin granted access to folders:  " + f.session.grantedTypes);
        f.Disconnect();
    }
}

TEST(Connect, TheSettingPathReadsNumbersAndRanges) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    const struct {
        QString setting;
        QStringList listed;
    } cases[] = {
        {"1-3, 5", {"type1", "type2", "type3", "type5"}},
        {"2,2", {"type2"}},
        {"5-3", {}},
        {"123", {"type12"}},
        {" 4 - 6 ,x,8", {"type4", "type5", "type6", "type8"}},
        {"1,,0,-,3-,-4", {"type1"}},
        {"2-3,1-4", {"type2", "type3", "type1", "type4"}},
        {QString(47, u' ') + "3,4", {"type3"}},  // only 48 characters count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        f.state.settings.UserType = c.setting;
        EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
        EXPECT_EQ(f.Listed(), c.listed);
        EXPECT_EQ(f.main.ftpPanels[1], "Displaying files in FTP type folders:  " + c.setting);
        f.Disconnect();
    }
    EXPECT_TRUE(f.dialogs.shown.isEmpty());
}

// A fresh installation names a sample server: Connect does not try it and
// says where the real one is entered; any server of the user's own is tried.
TEST(Connect, TheSampleServerOfAFreshInstallationIsNotTried) {
    struct Case {
        const char* host;
        const char* user;
        bool setUp;
    };
    const Case cases[] = {
        {"localhost", "sample", false}, {" localhost ", "sample", false},
        {"localhost", "ann", true},     {"ftp.clinic.example", "sample", true},
        {"127.0.0.1", "sample", true},
    };
    for (const Case& c : cases) {
        AppSettings s;
        s.Host = QString::fromLatin1(c.host);
        s.UserName = QString::fromLatin1(c.user);
        EXPECT_EQ(ServerIsSetUp(s), c.setUp) << c.host << " " << c.user;
    }

    ConnectFixture f;
    f.state.settings = AppSettings();
    EXPECT_EQ(f.Connect(), ConnectOutcome::ServerNotSetUp);
    EXPECT_FALSE(f.state.Transfer().FtpConnected());
    EXPECT_FALSE(f.main.connectStates.last());
    EXPECT_EQ(f.main.ftpPanels[2], "No server is set up yet: Connect opens Tools ▸ Settings ▸ FTP");
    EXPECT_TRUE(f.dialogs.shown.isEmpty());
    EXPECT_TRUE(f.busy.history.isEmpty());  // no logon was tried
}

// The built-in default password is never sent: with none stored, Connect
// asks for it in a masked box; Cancel leaves the server untouched.
TEST(Connect, WithNoStoredPasswordConnectAsksAndNeverSendsTheDefault) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1});
    const QString real = f.state.settings.Password;
    f.state.settings.Password = AppSettings().Password;
    const QString prompt = "Telvanto|No password is stored for " + f.state.settings.UserName +
                           " on 127.0.0.1.  Password:";

    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    EXPECT_EQ(f.dialogs.passwordPrompts, QStringList{prompt});
    EXPECT_TRUE(f.dialogs.prompts.isEmpty()) << "never in a plain box";
    EXPECT_TRUE(f.busy.history.isEmpty()) << "no logon was tried";
    EXPECT_FALSE(f.main.connectStates.last());
    EXPECT_FALSE(f.state.Transfer().FtpConnected());

    f.dialogs.inputs = {real};
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_EQ(f.dialogs.passwordPrompts.size(), 2);
    // The typed password serves the session: the next connect asks no more.
    EXPECT_EQ(f.Disconnect(), ConnectOutcome::NotConnected);
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_EQ(f.dialogs.passwordPrompts.size(), 2);
}

// An SFTP logon with a key file needs no password: none is asked for, and
// the default is never sent.
TEST(Connect, AnSftpKeyFileLogonAsksForNoPassword) {
    ConnectFixture f;
    AppSettings& s = f.state.settings;
    s.Host = "127.0.0.1";
    s.UserName = "ann";
    s.FTPPort = 1;  // nothing listens: the key file fails first anyway
    s.Protocol = "SFTP";
    s.KeyFile = "/nonexistent/id_ed25519";
    s.Password = AppSettings().Password;
    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    EXPECT_TRUE(f.dialogs.passwordPrompts.isEmpty())
        << f.dialogs.passwordPrompts.join(u'\n').toStdString();
    EXPECT_FALSE(f.state.Transfer().FtpConnected());
}

TEST(Connect, ADeniedUserIsToldAndStaysDisconnected) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1});
    f.PutRecords({PermRecord("00123", "Dr. Alice Morgan", {"01"}),
                  PermRecord(kMe, "Tess Reviewing", {"01"}, "02")});

    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_EQ(f.dialogs.shown[0].text,
              "User 00456 denied access.  Check with the System Administrator for privileges.");
    EXPECT_EQ(f.dialogs.shown[0].caption, "Telvanto");
    EXPECT_EQ(f.dialogs.shown[0].icon, MsgIcon::Information);
    EXPECT_TRUE(f.Listed().isEmpty());
    EXPECT_EQ(f.syncs, 0);
    EXPECT_FALSE(f.state.Transfer().FtpConnected());
    EXPECT_FALSE(f.main.connectStates.last());
    EXPECT_EQ(f.main.ftpPanels[2], "Not connected");
    // Still a directory of names.
    EXPECT_EQ(f.state.users.LookupUserName("00123"), "Dr. Alice Morgan");

    // A file written under another key word is no better.
    f.dialogs.shown.clear();
    f.PutPermissions(PermText({PermRecord(kMe, "Tess Ng", {"01"})}), "not lanternfish");
    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_TRUE(f.dialogs.shown[0].text.startsWith("User 00456 denied access."));
}

TEST(Connect, UnreadablePermissionsEndTheConnectAndAskTheWindowToClose) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1});
    f.Put("enc.prm", QByteArray(40, '\x7f'));

    EXPECT_EQ(f.Connect(), ConnectOutcome::CloseProgram);
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_EQ(f.dialogs.shown[0].caption, "Telvanto Error");
    EXPECT_TRUE(f.session.closeRequested);
    EXPECT_FALSE(f.state.Transfer().FtpConnected());
    EXPECT_EQ(f.main.ftpPanels[2], "Not connected");
    EXPECT_TRUE(f.Listed().isEmpty());

    // Should the window not close (it does), the next connect starts afresh.
    f.PutRecords({PermRecord(kMe, "Tess Ng", {"01"})});
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_FALSE(f.session.closeRequested);
}

TEST(Connect, CancelOnTheBusyDialogStopsTheListingAndTheLogon) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1, 2, 3, 5});
    struct Case {
        const char* what;
        QStringList types;  // empty: no permissions file
        QString setting;
        QString cancelAt;  // the folder being listed when Cancel is clicked
        QStringList listed;
    } cases[] = {
        {"setting list", {}, "1,2,3", "type2", {"type1", "type2"}},
        // Cancel ends a range; the next item is still read, then the scan stops.
        {"setting range", {}, "1-3,5,1", "type2", {"type1", "type2", "type5"}},
        {"permission record", {"01", "02", "03"}, "5", "type1", {"type1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(f.Root() + "/enc.prm");
        if (!c.types.isEmpty()) f.PutRecords({PermRecord(kMe, "Tess Ng", c.types)});
        f.state.settings.UserType = c.setting;
        f.dialogs.shown.clear();
        f.main.onProcessEvents = [&] {
            if (f.busy.lines.contains("Loading folder " + c.cancelAt))
                f.busy.cancelRequested = true;
        };
        EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
        f.main.onProcessEvents = nullptr;
        EXPECT_EQ(f.Listed(), c.listed);
        EXPECT_EQ(f.state.remote.Count(), 0);
        EXPECT_FALSE(f.state.Transfer().FtpConnected());
        EXPECT_EQ(f.main.ftpPanels[2], "Not connected");
        // No complaint about the job type after a cancelled listing.
        EXPECT_TRUE(f.dialogs.shown.isEmpty());
    }
}

TEST(Connect, ACancelDuringTheLogonDoesNotStopTheListing) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1, 2});
    f.state.settings.UserType = "1-2";
    bool clicked = false;
    f.main.onProcessEvents = [&] {
        if (!clicked && f.busy.lines.contains("Please wait.  Loading ...")) {
            f.busy.cancelRequested = true;
            clicked = true;
        }
    };
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(f.Listed(), (QStringList{"type1", "type2"}));
    EXPECT_EQ(f.state.remote.Count(), 2);
}

TEST(Connect, AMissingStartFolderFailsTheLogon) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutRecords({PermRecord(kMe, "Tess Ng", {"01"})});
    f.state.settings.InitDir = "/nowhere";
    EXPECT_EQ(f.Connect(), ConnectOutcome::NotConnected);
    EXPECT_TRUE(f.LogText().contains("Unable to connect to folder /nowhere"));
    EXPECT_TRUE(f.Listed().isEmpty());
    EXPECT_EQ(f.main.localPanels.value(3), "");  // permissions never read
    EXPECT_FALSE(f.main.connectStates.last());
}

// Jobs an earlier download left locked under the user's own ID are counted
// for the user after the connect; another's locks are not.
TEST(Connect, JobsLeftLockedByTheUserAreCounted) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.Put("type1/L 03121234_0012300456.wav");
    f.Put("type1/L~03121235_0012300456.wav");
    f.Put("type1/L 03121236_0012300789.wav");
    f.Put("type1/N 03121237_0012300000.wav");
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_TRUE(f.LogText().contains("Jobs still locked by you: 2")) << f.LogText().toStdString();

    QFile::remove(f.Root() + "/type1/L 03121234_0012300456.wav");
    QFile::remove(f.Root() + "/type1/L~03121235_0012300456.wav");
    QFile::remove("log.txt");
    EXPECT_EQ(f.Disconnect(), ConnectOutcome::NotConnected);
    EXPECT_EQ(f.Connect(), ConnectOutcome::Connected);
    EXPECT_FALSE(f.LogText().contains("still locked by you")) << f.LogText().toStdString();
}

TEST(Connect, MenuAndRefreshFollowTheButtonAndGiveWayToATransfer) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    f.PutJobs({1});
    f.PutRecords({PermRecord(kMe, "Tess Ng", {"01"})});

    // While a transfer batch runs nothing connects or disconnects.
    f.progress.visible = true;
    EXPECT_EQ(ToggleConnection(f.ctx, f.session, false), ConnectOutcome::TransferRunning);
    EXPECT_EQ(SetConnection(f.ctx, f.session, true), ConnectOutcome::TransferRunning);
    EXPECT_FALSE(f.main.connectStates.last());  // the clicked button pops back up
    EXPECT_EQ(RefreshServerList(f.ctx, f.session), ConnectOutcome::TransferRunning);
    EXPECT_EQ(f.progress.raises, 3);
    EXPECT_FALSE(f.state.Transfer().FtpConnected());
    f.progress.visible = false;

    // The menu flips the button and does what it does.
    EXPECT_EQ(ToggleConnection(f.ctx, f.session, false), ConnectOutcome::Connected);
    EXPECT_EQ(f.Listed(), QStringList{"type1"});
    EXPECT_EQ(f.syncs, 1);

    // Refresh: disconnect, connect, keep-alive.
    f.Put("type1/N 03121235_0012300000.wav");
    EXPECT_EQ(RefreshServerList(f.ctx, f.session), ConnectOutcome::Connected);
    EXPECT_EQ(f.Listed(), QStringList{"type1"});
    EXPECT_EQ(f.state.remote.Count(), 2);
    EXPECT_EQ(f.syncs, 2);
    const QString log = QString::fromLatin1(f.LogText());
    EXPECT_LT(log.indexOf("Logged out."), log.lastIndexOf("Logged into 127.0.0.1"));

    EXPECT_EQ(ToggleConnection(f.ctx, f.session, true), ConnectOutcome::NotConnected);
    EXPECT_EQ(f.state.remote.Count(), 0);
    // Refresh when not connected simply connects.
    EXPECT_EQ(RefreshServerList(f.ctx, f.session), ConnectOutcome::Connected);
    EXPECT_EQ(f.state.remote.Count(), 2);
}

}  // namespace
}  // namespace telvanto
