// The transfer facade over both engines against real servers.
#include "ftps/ftps_client.h"
#include "platform/ini_profile.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "transfer/transfer_facade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeBusyView;
using test::FakeDialogs;
using test::FakeMainView;
using test::FakeProgressView;
using test::FtpServer;
using test::TempCwd;

using test::EngineCase;

class FacadeTest : public ::testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        std::string why;
        FtpServer::Options o;
        o.kind = GetParam().kind;
        server = FtpServer::Start(o, &why);
        if (!server) TELVANTO_MISSING(why);
        settings.Host = "127.0.0.1";
        settings.FTPPort = server->Port();
        settings.UserName = QString::fromStdString(server->User());
        settings.Password = QString::fromStdString(server->Password());
        settings.PassiveMode = true;
        settings.WinInet = GetParam().curl;
        users.SetRecords({"00123Dr. Alice Morgan          01000000000000Y"});
        com = std::make_unique<TfrmComFunc>(
            settings, log, TransferViews{view, busy, progress, dialogs}, remote, users);
        folderAccess = [this] {
            return com->FtpSetDir(QString::fromStdString(server->RemoteDir()));
        };
    }
    bool Logon() { return com->FtpLogon(folderAccess); }
    void Put(const QString& name, const QByteArray& data, const QDateTime& when = {}) {
        TempCwd::Write(QString::fromStdString(server->LocalDir()) + "/" + name, data, when);
    }
    QByteArray LogText() const { return TempCwd::Read("log.txt"); }

    TempCwd cwd;
    std::unique_ptr<FtpServer> server;
    AppSettings settings;
    FakeMainView view;
    FakeBusyView busy;
    FakeProgressView progress;
    FakeDialogs dialogs;
    ActivityLog log{view, dialogs};
    JobListModel remote{RemoteListColumns()};
    UserDirectory users;
    std::unique_ptr<TfrmComFunc> com;
    std::function<bool()> folderAccess;
};

TEST_P(FacadeTest, LogonTransfersAndLogoff) {
    ASSERT_TRUE(Logon());
    EXPECT_TRUE(com->FtpConnected());
    EXPECT_TRUE(view.connectStates.last());
    EXPECT_FALSE(busy.visible);
    EXPECT_EQ(view.enabledLog.last(), true);
    for (const QString& line : busy.history)
        EXPECT_FALSE(line.contains("PASS")) << line.toStdString();

    TempCwd::Write("up.wav", QByteArray(50 << 20, 'u'));  // 50 MB: bytes x 100 must not overflow
    ASSERT_TRUE(com->FtpMakeDir("type1"));
    ASSERT_TRUE(com->FtpUpload(cwd.Path() + "/up.wav", "type1/D 03121234_0012300456.wav"));
    EXPECT_EQ(progress.labels.first(), QStringLiteral("Bytes Transferred:  0 of %1").arg(50 << 20));
    EXPECT_EQ(view.percents.last(), 100);
    view.percents.clear();
    ASSERT_TRUE(com->FtpDownload("type1/D 03121234_0012300456.wav", cwd.Path() + "/down.wav"));
    EXPECT_EQ(TempCwd::Read("down.wav").size(), 50 << 20);
    EXPECT_EQ(com->TransferSize(), 50 << 20);
    ASSERT_FALSE(view.percents.isEmpty());
    EXPECT_EQ(view.percents.last(), 100);
    for (int i = 1; i < view.percents.size(); ++i)
        EXPECT_GE(view.percents[i], view.percents[i - 1]);
    EXPECT_EQ(progress.labels.last(), QStringLiteral("Bytes Tranferred:  %1 of %1").arg(50 << 20));

    // A rename never replaces a file that is already there.
    TempCwd::Write("other.wav", "");  // even an empty file
    ASSERT_TRUE(com->FtpUpload(cwd.Path() + "/other.wav", "type1/L 03121234_0012300456.wav"));
    ASSERT_TRUE(com->FtpListFolder("type1"));  // leaves ASCII mode, where some servers refuse SIZE
    EXPECT_FALSE(
        com->FtpRename("type1/D 03121234_0012300456.wav", "type1/L 03121234_0012300456.wav"));
    EXPECT_TRUE(LogText().contains("Rename failed: type1/L 03121234_0012300456.wav exists"));
    ASSERT_TRUE(com->FtpDelete("type1/L 03121234_0012300456.wav"));
    ASSERT_TRUE(
        com->FtpRename("type1/D 03121234_0012300456.wav", "type1/L 03121234_0012300456.wav"));
    EXPECT_FALSE(com->FtpDownload("type1/nothing.wav", cwd.Path() + "/nothing.wav"));
    EXPECT_FALSE(com->FtpRename("type1/nothing.wav", "type1/x.wav"));
    // A file renamed onto its own name (a job locked again by its holder) stays.
    EXPECT_TRUE(
        com->FtpRename("type1/L 03121234_0012300456.wav", "type1/L 03121234_0012300456.wav"));
    ASSERT_TRUE(com->FtpDelete("type1/L 03121234_0012300456.wav"));
    EXPECT_FALSE(com->FtpDelete("type1/L 03121234_0012300456.wav"));
    EXPECT_TRUE(com->FtpKeepAlive());
    if (GetParam().curl) {
        EXPECT_TRUE(LogText().contains("Error downloading type1/nothing.wav"));
        EXPECT_TRUE(LogText().contains("Error renaming type1/nothing.wav"));
        EXPECT_TRUE(LogText().contains("Error deleting type1/L 03121234_0012300456.wav"));
    } else {
        EXPECT_TRUE(LogText().contains("Download failed: 141: 550"));
        EXPECT_TRUE(LogText().contains("Rename failed: 141: 550"));
        EXPECT_TRUE(LogText().contains("Delete failed: 141: 550"));
    }
    ASSERT_TRUE(com->FtpLogoff());
    EXPECT_FALSE(com->FtpConnected());
    EXPECT_FALSE(view.connectStates.last());
    EXPECT_EQ(view.ftpPanels[2], "Not connected");
    EXPECT_TRUE(LogText().contains("Logged out."));
}

TEST_P(FacadeTest, FailedLogonLeavesItDisconnected) {
    settings.UserName = "nobody-here";  // vsftpd takes any password from its anonymous user
    settings.Password = "wrong";
    remote.AddRow(JobRow{"old row", {}, -1, -1, false, {}});
    EXPECT_FALSE(Logon());
    EXPECT_FALSE(com->FtpConnected());
    EXPECT_EQ(remote.Count(), 0);
    EXPECT_FALSE(view.connectStates.last());
    EXPECT_EQ(view.ftpPanels[2], "Not connected");
    EXPECT_TRUE(
        LogText().contains(GetParam().curl ? "Error Number: 12015" : "Logon failed: 141: 530"))
        << LogText().toStdString();
}

TEST_P(FacadeTest, ListingBuildsRowsAndAttachments) {
    const QDateTime recent = QDateTime::currentDateTime().addDays(-2);
    const QDateTime old = QDateTime::currentDateTime().addDays(-400);
    Put("type3/D~03121234_0012300456.wav", QByteArray(240000, 'v'), recent);
    Put("type3/N 03121235_0012300456.wav", QByteArray(1023, 'v'),
        old);  // old but new: engines differ
    Put("type3/U 03121234_00123ABCDE Report.docx", "doc", recent);
    Put("type3/_ 03121234_00123ABCDE.hdr", "hdr", recent);
    Put("type3/evil\\name.wav", "x", recent);
    ASSERT_TRUE(Logon());
    ASSERT_TRUE(com->FtpListFolder("type3"));
    ASSERT_EQ(remote.Count(), GetParam().curl ? 2 : 1);
    const int row = remote.FindCaption("D~03121234_0012300456.wav");
    ASSERT_GE(row, 0);
    const JobRow& r = remote.Row(row);
    EXPECT_EQ(r.columns.mid(0, 8),
              (QStringList{"Stat Downloaded", "03121234", "type3", "Dr. Alice Morgan", "00456", "",
                           "234KB", "3.91min"}));
    EXPECT_FALSE(r.columns[8].isEmpty());
    EXPECT_EQ(r.smallIcon, 2);
    EXPECT_EQ(r.stateIcon, 6);                         // one document
    EXPECT_EQ(com->RemoteAttachmentList().size(), 2);  // the document and the header
    EXPECT_EQ(com->RefusedNames(), QStringList{"evil\\name.wav"});
    EXPECT_TRUE(LogText().contains("Unsafe file name skipped in type3"));
    EXPECT_EQ(busy.panels[0], "Folder:  type3");
    if (GetParam().curl) {
        EXPECT_EQ(remote.Row(remote.FindCaption("N 03121235_0012300456.wav")).columns[6], "0KB");
    }

    EXPECT_EQ(RemoteJobAttachments(r, com->RemoteAttachmentList(), settings.ToJobRules()),
              QStringList{"U 03121234_00123ABCDE Report.docx"});

    // A folder that is not there adds nothing; where the server refuses the
    // listing (pyftpdlib; vsftpd lists nothing instead) both engines fail it.
    const int rows = remote.Count();
    const bool listed = com->FtpListFolder("no-such-folder");
    EXPECT_EQ(remote.Count(), rows);
    if (GetParam().kind == FtpServer::Kind::Pyftpdlib) {
        EXPECT_FALSE(listed);
        EXPECT_TRUE(LogText().contains(GetParam().curl ? "Dir listing failed: no-such-folder"
                                                       : "Dir list failed: 141: 550"));
    }
}

TEST_P(FacadeTest, FiltersAndTimeZone) {
    const QDateTime at(QDate::currentDate().addDays(-3), QTime(10, 0));
    Put("type1/U 03121234_001230045607.wav", QByteArray(100, 'v'), at);
    Put("type1/D 03121235_001230045607.wav", QByteArray(100, 'v'), at);
    Put("type1/D 03121236_001230045608.wav", QByteArray(100, 'v'), at);
    settings.TimeZone = -5;
    settings.HideComp = true;
    settings.LocFilter = true;
    settings.Location = 7;
    ASSERT_TRUE(Logon());
    ASSERT_TRUE(com->FtpListFolder("type1"));
    ASSERT_EQ(remote.Count(), 1);  // the uploaded one is hidden, location 08 filtered
    const JobRow& r = remote.Row(0);
    EXPECT_EQ(r.caption, "D 03121235_001230045607.wav");
    EXPECT_EQ(r.columns[5], "07");
    EXPECT_TRUE(r.columns[8].contains(GetParam().curl ? "" : "5:00")) << r.columns[8].toStdString();
}

TEST_P(FacadeTest, CancelInterruptsARunningTransfer) {
    Put("big.wav", QByteArray(30 << 20, 'b'));
    ASSERT_TRUE(Logon());
    bool pressed = false;
    view.onProcessEvents = [&] {
        // Cancel, once a tenth of the file is in.
        if (!pressed && !view.percents.isEmpty() && view.percents.last() >= 10) {
            pressed = true;
            com->FtpInterrupt();
        }
    };
    EXPECT_FALSE(com->FtpDownload("big.wav", cwd.Path() + "/big.wav"));
    view.onProcessEvents = nullptr;
    EXPECT_TRUE(com->FtpKeepAlive());
    EXPECT_TRUE(com->FtpConnected());
}

TEST_P(FacadeTest, AFailedFolderAccessLeavesNoConnection) {
    EXPECT_FALSE(com->FtpLogon([] { return false; }));
    EXPECT_FALSE(com->FtpConnected());
    EXPECT_FALSE(view.connectStates.last());
    EXPECT_EQ(view.ftpPanels[2], "Not connected");
    ASSERT_TRUE(Logon());  // and the next connect starts clean
    EXPECT_TRUE(com->FtpConnected());
}

TEST_P(FacadeTest, TheKeepAliveNeverCutsATransferShort) {
    Put("long.wav", QByteArray(8 << 20, 'k'));
    ASSERT_TRUE(Logon());
    int ticks = 0;
    // The keep-alive timer fires while the transfer pumps the window's events.
    view.onProcessEvents = [&] {
        ++ticks;
        com->Timer1Timer();
    };
    EXPECT_TRUE(com->FtpDownload("long.wav", cwd.Path() + "/long.wav"));
    ASSERT_TRUE(com->FtpListFolder("."));
    view.onProcessEvents = nullptr;
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(QFileInfo(cwd.Path() + "/long.wav").size(), 8 << 20);
    EXPECT_TRUE(com->FtpKeepAlive());
}

TEST_P(FacadeTest, AQuitRequestEndsARunningTransfer) {
    Put("big.wav", QByteArray(30 << 20, 'b'));
    ASSERT_TRUE(Logon());
    // The window is closed (or SIGTERM arrives) while the transfer waits.
    view.onProcessEvents = [&] {
        if (!view.percents.isEmpty() && view.percents.last() >= 10 && !com->QuitRequested())
            com->RequestQuit();
    };
    EXPECT_FALSE(com->FtpDownload("big.wav", cwd.Path() + "/big.wav"));
    view.onProcessEvents = nullptr;
    EXPECT_TRUE(com->QuitRequested());
    EXPECT_FALSE(com->Busy());
}

TEST_P(FacadeTest, EachShowingOfTheBusyDialogTimesItsOwnBatch) {
    QDateTime now = QDateTime::currentDateTime();
    com->SetClock([&] { return now; });
    ASSERT_TRUE(Logon());
    busy.ShowBusy();
    ASSERT_TRUE(com->FtpListFolder("."));
    now = now.addSecs(4);
    ASSERT_TRUE(com->FtpListFolder("."));
    EXPECT_EQ(busy.panels[2], "Seconds:  4");
    busy.HideBusy();
    now = now.addSecs(60);  // a pause, then another batch
    busy.ShowBusy();
    ASSERT_TRUE(com->FtpListFolder("."));
    EXPECT_EQ(busy.panels[2], "Seconds:  0");
}

// Over a link with latency every command costs a round trip: the component
// says each thing once. The trail (the commands sent, as the busy dialog
// shows them) of a connect of several folders and of one job's download as
// the workflow makes it: header, lock, voice file, final name.
// The component's own conversation (libcurl chooses its own commands).
class ComponentFacadeTest : public FacadeTest {};

TEST_P(ComponentFacadeTest, EachThingIsSaidOnce) {
    const QString job = "03121234_0012300456";
    for (const char* folder : {"type1", "type2", "type3"})
        Put(QString(folder) + "/C " + job + ".wav", QByteArray(1000, 'c'));
    Put("type2/_ " + job + ".hdr", QByteArray(300, 'h'));
    Put("type2/N " + job + ".wav", QByteArray(70000, 'v'));
    // The server may run as another user: renames need a folder it can write.
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(server->LocalDir()) + "/type2",
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
    // How often each command went out since `from` (a count of history lines).
    auto sent = [this](qsizetype from) {
        std::map<std::string, int> count;
        for (qsizetype i = from; i < busy.history.size(); ++i) {
            const QString& line = busy.history[i];
            for (const char* verb :
                 {"TYPE ", "PWD", "SIZE ", "EPSV", "PASV", "RETR ", "RNFR ", "LIST"})
                if (line.startsWith(QLatin1String(verb)))
                    ++count[QString(verb).trimmed().toStdString()];
        }
        return count;
    };

    ASSERT_TRUE(Logon());
    for (const char* folder : {"type1", "type2", "type3"}) ASSERT_TRUE(com->FtpListFolder(folder));
    EXPECT_EQ(remote.Count(), 4);
    EXPECT_EQ(com->RemoteAttachmentList().size(), 1);
    // The start folder is asked once: listings do not move the connection.
    const QString root = com->FtpCurrentDir();
    EXPECT_FALSE(root.isEmpty());
    EXPECT_EQ(com->FtpCurrentDir(), root);
    // Binary at the logon, ASCII for the listings; both servers take "EPSV".
    EXPECT_EQ(sent(0),
              (std::map<std::string, int>{{"EPSV", 3}, {"LIST", 3}, {"PWD", 1}, {"TYPE", 2}}));

    const qsizetype before = busy.history.size();
    ASSERT_TRUE(com->FtpDownload("type2/_ " + job + ".hdr", cwd.Path() + "/header"));
    ASSERT_TRUE(com->FtpRename("type2/N " + job + ".wav", "type2/L " + job + ".wav"));
    ASSERT_TRUE(com->FtpDownload("type2/L " + job + ".wav", cwd.Path() + "/voice"));
    EXPECT_EQ(com->TransferSize(), 70000);
    ASSERT_TRUE(com->FtpRename("type2/L " + job + ".wav", "type2/D " + job + ".wav"));
    EXPECT_EQ(TempCwd::Read("header").size(), 300);
    EXPECT_EQ(TempCwd::Read("voice").size(), 70000);
    // One SIZE per download (its progress and its check that the file came
    // whole), one per rename (the target must not exist), binary once.
    EXPECT_EQ(sent(before), (std::map<std::string, int>{
                                {"EPSV", 2}, {"RETR", 2}, {"RNFR", 2}, {"SIZE", 4}, {"TYPE", 1}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, FacadeTest, ::testing::ValuesIn(test::EveryServerAndEngine()),
                         [](const auto& testInfo) { return test::EngineCaseName(testInfo.param); });
INSTANTIATE_TEST_SUITE_P(Engines, ComponentFacadeTest,
                         ::testing::Values(test::EngineCase{test::FtpServer::Kind::Pyftpdlib,
                                                            false},
                                           test::EngineCase{test::FtpServer::Kind::Vsftpd, false}),
                         [](const auto& testInfo) { return test::EngineCaseName(testInfo.param); });

}  // namespace
}  // namespace telvanto

namespace telvanto {
namespace {

TEST(FacadeCertificates, TrustedByTheUserOrByTheChecksOnly) {
    TempCwd cwd;
    AppSettings settings;
    settings.Host = "ftp.clinic.example";
    FakeMainView view;
    FakeBusyView busy;
    FakeProgressView progress;
    FakeDialogs dialogs;
    ActivityLog log{view, dialogs};
    JobListModel remote{RemoteListColumns()};
    UserDirectory users;
    TfrmComFunc com(settings, log, TransferViews{view, busy, progress, dialogs}, remote, users);
    auto ask = [&](bool passed, const std::string& fingerprint) {
        TFtpsSSLServerAuthenticationEventParams p;
        p.Accept = passed;
        p.Fingerprint = fingerprint;
        p.Subject = "CN=ftp.clinic.example";
        p.Status = "[0x800b0109] untrusted";
        p.Reason = "self-signed certificate";
        com.ftpsClient1().OnSSLServerAuthentication(com.ftpsClient1(), p);
        return p.Accept;
    };
    EXPECT_TRUE(ask(true, "AA:BB"));  // passed the checks: no question
    EXPECT_TRUE(dialogs.shown.isEmpty());
    dialogs.chosen = {2};
    EXPECT_FALSE(ask(false, "AA:BB"));  // Cancel
    EXPECT_EQ(dialogs.choices.last(), (QStringList{"Trust once", "Always trust", "Cancel"}));
    EXPECT_TRUE(dialogs.shown.last().text.contains("SHA-256:  AA:BB"));
    // The plain reason leads; the status code is among the details and in the log.
    EXPECT_TRUE(dialogs.shown.last().text.startsWith(
        "The server's certificate could not be verified: self-signed certificate\n\n"));
    EXPECT_TRUE(dialogs.shown.last().text.contains("\nStatus:  [0x800b0109] untrusted\n"));
    EXPECT_TRUE(
        TempCwd::Read("log.txt").contains("Certificate not trusted: [0x800b0109] untrusted"));
    dialogs.chosen = {0};
    EXPECT_TRUE(ask(false, "AA:BB"));  // once: for this connection and its data connections
    const int once = dialogs.shown.size();
    EXPECT_TRUE(ask(false, "AA:BB"));
    EXPECT_EQ(dialogs.shown.size(), once);
    com.FtpLogoff();  // asked again after a disconnect
    dialogs.chosen = {1};
    EXPECT_TRUE(ask(false, "AA:BB"));  // always: kept for this host
    EXPECT_EQ(IniProfile::ReadString("qorv.ini", "Startup", "TrustedCert_ftp.clinic.example", ""),
              "AABB");
    const int asked = dialogs.shown.size();
    EXPECT_TRUE(ask(false, "aa:bb"));
    EXPECT_EQ(dialogs.shown.size(), asked);
    EXPECT_FALSE(ask(false, "CC:DD"));  // another certificate is asked about (and closed)
}

}  // namespace
}  // namespace telvanto
