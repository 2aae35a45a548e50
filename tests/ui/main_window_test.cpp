/*
 * Tests the main window through its QActions, shortcuts and views. Fake dialogs and a fake shell
 * record what each command asks of the user or hands to the desktop. Before each test the fixture
 * seeds a temporary data folder with settings and two local voice files. Open builds a window over
 * a fresh AppState and the same per-user store, so a later Open sees what an earlier window saved
 * there. A test usually reads one of the fakes' records before and after a command to show that it
 * did its work. Some tests also start a local FTP server or a second copy of the program.
 */
#include "ui/main_window.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "ui/busy_dialogs.h"
#include "ui/job_list_view.h"
#include "ui/qt_services.h"
#include "ui/single_instance.h"
#include "workflow/new_document.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <map>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeDialogs;
using test::FakeShell;
using test::TempCwd;

class MainWindowTest : public ::testing::Test {
protected:
    // Tips are off in qorv.ini so no tips window opens by itself. One voice file flagged D sits in
    // type1 and one flagged N in type2, giving every test two local jobs.
    void SetUp() override {
        data = cwd.Path() + "/data";
        QDir().mkpath(data);
        store.WriteString("Settings", "AppDataDir", data);
        TempCwd::Write(data + "/qorv.ini", "[Startup]\r\nShowTips=0\r\n");
        TempCwd::Write(data + "/type1/D 03121234_0012300456.wav", QByteArray(61440, 'v'),
                       QDateTime::currentDateTime());
        TempCwd::Write(data + "/type2/N~03121301_0012300456.wav", QByteArray(1024, 'v'),
                       QDateTime::currentDateTime());
    }
    // Replacing state while an earlier window still refers to it is not allowed. A test that opens
    // twice destroys the first window before calling again, as WindowStateIsReadBackAtTheNextStart
    // does with its inner block.
    std::unique_ptr<TfrmMainForm> Open() {
        // A fresh state for each window, as each start of the program has.
        state = std::make_unique<AppState>();
        auto w = std::make_unique<TfrmMainForm>(
            *state,
            TfrmMainForm::Services{&dialogs, &shell, &store, cwd.Path() + "/prog", QString()});
        w->show();
        return w;
    }
    TempCwd cwd;
    QString data;
    // Declared after cwd, so cwd.Path() already exists when the store is built.
    PerUserStore store{cwd.Path() + "/store.ini"};
    FakeDialogs dialogs;
    FakeShell shell;
    // Held by pointer so that each Open can give its window a new one.
    std::unique_ptr<AppState> state;
};

TEST_F(MainWindowTest, StartsInTheDataFolderWithTheLocalJobs) {
    auto w = Open();
    EXPECT_TRUE(w->StartupDone());
    // The window moves the process's working directory into the data folder named in the store.
    EXPECT_EQ(QDir::currentPath(), data);
    EXPECT_EQ(w->windowTitle(), "Telvanto Transcriptionist");
    // Both seeded files are shown, one from each type folder.
    EXPECT_EQ(w->LocalModel().Count(), 2);
    EXPECT_EQ(w->LocalPanelText(0), "2 jobs");
    EXPECT_EQ(w->FtpPanelText(0), "FTP Server Files");
    EXPECT_EQ(w->FtpPanelText(1), "Status:  Not Connected");
    EXPECT_EQ(w->Action("ConnectButton")->toolTip(), "Connect to localhost");
    // The Voice folder is made at startup when it is missing.
    EXPECT_TRUE(QDir(data + "/Voice").exists());
}

TEST_F(MainWindowTest, EveryAvailableCommandDoesItsWork) {
    // Play as the desktop's application would (the built-in player: below).
    store.WriteString("Player", "UseDesktopPlayer", "1");
    auto w = Open();
    w->LocalModel().SetSelected(0, true);
    QApplication::setActiveWindow(w.get());
    w->ListView1()->Report()->setFocus();
    int resets = 0;
    // Counting resets shows that pmnuRefreshLocal did its work, because a reload leaves the row
    // count unchanged.
    QObject::connect(&w->LocalModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    auto tips = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            n += top->objectName() == "frmTips" && top->isVisible();
        return n;
    };
    // What each command leaves behind, counted.
    const std::map<std::string, std::function<int()>> effects = {
        {"started", [&] { return int(shell.started.size() + shell.opened.size()); }},
        {"folder", [&] { return int(shell.shown.size()); }},
        {"asked", [&] { return int(dialogs.prompts.size()); }},
        {"box", [&] { return int(dialogs.shown.size()); }},
        {"tips", tips},
        {"selected", [&] { return int(w->LocalModel().SelectedRows().size()); }},
        {"localStyle", [&] { return w->ListView1()->currentIndex() * 7 + 1; }},
        {"serverStyle", [&] { return w->ListView2()->currentIndex() * 7 + 1; }},
        {"reloaded", [&] { return resets; }},
        // A report is opened, or a box says there is nothing selected.
        {"reported", [&] { return int(shell.opened.size() + dialogs.shown.size()); }},
        {"summary",
         [] {
             // Counts visible status-summary windows, found by class name among the top-level
             // widgets.
             int n = 0;
             for (QWidget* top : QApplication::topLevelWidgets())
                 n += top->inherits("telvanto::TfrmStatus") && top->isVisible();
             return n;
         }},
    };
    // The one queued answer is for Clear Log's question. Answering No keeps log.txt, and the
    // question itself is the box that command must show.
    dialogs.answers = {MsgAnswer::No};  // Clear Log: no
    // The order matters. mnuViewLog comes before mnuClearLog, and each list/report pair is back to
    // back, so the second of a pair must switch the page the first one left.
    const std::pair<const char*, const char*> table[] = {
        {"mnuPlayVoiceFile", "started"},
        {"pmnuPlaySound", "started"},
        {"btnSondrel", "started"},
        {"mnuShowInFolder", "folder"},
        {"pmnuShowInFolder", "folder"},
        {"mnuFind", "asked"},
        {"btnFind", "asked"},
        {"mnuFindNext", "asked"},
        {"mnuSelectAll", "selected"},
        {"mnuViewLog", "started"},
        {"mnuClearLog", "box"},
        {"mnuHelpContents", "started"},
        {"btnHelp", "started"},
        {"mnuOnlineHelp", "started"},
        {"mnuShowTips", "tips"},
        {"mnuAbout", "box"},
        {"btnAbout", "box"},
        {"pmnuLocalListView", "localStyle"},
        {"pmnuLocalReportView", "localStyle"},
        {"pmnuServerListView", "serverStyle"},
        {"pmnuServerReportView", "serverStyle"},
        {"pmnuRefreshLocal", "reloaded"},
        {"pmnuViewAttachments", "box"},
        {"mnuDnldSelFiles", "box"},
        {"btnDownloadAll", "box"},
        {"mnuUpldSelFiles", "box"},
        {"pmnuCompleted", "box"},
        {"pmnuDownloaded", "box"},
        {"pmnuDeleteSelFiles", "box"},
        {"PurgeButton", "box"},
        {"btnUploadAll", "box"},
        {"pmnuReportLocal", "reported"},
        {"pmnuReportFtp", "reported"},
        {"pmnuChangeStatusNew", "box"},
        {"mnuStatusSummary", "summary"},
        {"btnQuickReport", "reported"},
        {"mnuViewDocFolder", "started"},
    };
    // Each command must exist and be enabled, and must change its counter. The counters are
    // compared for inequality, so the view-page counters (page index times 7 plus 1) pass
    // whichever way the page flips.
    for (const auto& [action, effect] : table) {
        QAction* a = w->Action(action);
        ASSERT_NE(a, nullptr) << action;
        ASSERT_TRUE(a->isEnabled()) << action;
        const int before = effects.at(effect)();
        a->trigger();
        EXPECT_NE(effects.at(effect)(), before) << action;
        // Any tips window is closed after every command, so none is left over to cover or be
        // counted for a later one.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "frmTips") top->close();
    }
    // The log in the data folder, the help page and the online help link all went to the shell to
    // open.
    EXPECT_TRUE(shell.opened.contains(QDir(data).filePath("log.txt")));
    EXPECT_TRUE(shell.opened.filter("telvanto-help.html").size() >= 1);
    EXPECT_TRUE(
        shell.opened.contains("https://support.orrindel.example/support/index.php?title=Telvanto"));
    // Looking up either name gives the same QAction pointer.
    EXPECT_EQ(w->Action("btnTips"), w->Action("mnuShowTips"));  // one action, two names

    // Shortcuts reach the same commands.
    w->activateWindow();
    // The window is made active so its shortcuts receive QTest's key events.
    QApplication::setActiveWindow(w.get());
    int asked = int(dialogs.prompts.size());
    // F3 must reach a command that asks for input once more.
    QTest::keySequence(w.get(), QKeySequence("F3"));
    EXPECT_EQ(dialogs.prompts.size(), asked + 1);
    // Row 0 is selected again, since Select All and the finds changed the selection, so Ctrl+P has
    // a job to hand to the desktop.
    w->LocalModel().SetSelected(0, true);
    const int started = int(shell.started.size() + shell.opened.size());
    QTest::keySequence(w.get(), QKeySequence("Ctrl+P"));
    EXPECT_EQ(shell.started.size() + shell.opened.size(), started + 1);

    // A command shared by the main menu and a pop-up is one action: enabled
    // once, everywhere; each menu shows its own caption.
    QAction* download = w->Action("mnuDnldAllNew");
    EXPECT_EQ(w->Action("pmnuDnldAllNew"), download);
    EXPECT_EQ(w->Action("btnDownloadAll"), download);
    // Emitting the pop-up's signals by hand swaps the shared action's caption without opening a
    // menu. aboutToHide must put back the main menu's caption.
    emit w->PopupMenu2()->aboutToShow();
    EXPECT_EQ(download->text(), "Download New Files");
    emit w->PopupMenu2()->aboutToHide();
    EXPECT_EQ(download->text(), "&Download All New Dictations");
    // The toolbar tooltip keeps the pop-up's wording after the caption has returned.
    EXPECT_EQ(w->Action("btnDownloadAll")->toolTip(), "Download New Files");
    EXPECT_EQ(w->Action("pmnuCompleted")->shortcut(), QKeySequence("Ctrl+M"));
    EXPECT_EQ(w->Action("mnuCustomReport")->shortcut(), QKeySequence("Ctrl+C"));
}

// A fresh installation's sample server: the status bar says no server is set
// up, and Connect opens Settings on its FTP tab instead of trying it.
TEST_F(MainWindowTest, ConnectWithTheSampleServerOpensSettingsOnTheFtpTab) {
    auto w = Open();
    // The third FTP panel explains the sample server, before any Connect.
    EXPECT_EQ(w->FtpPanelText(2), "No server is set up yet: Connect opens Tools ▸ Settings ▸ FTP");
    QString shownTab;
    // The zero timer runs inside the Settings dialog's own modal loop, after Connect has opened
    // it. The ASSERT only leaves the lambda.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "frmSettings");
        if (auto* tabs = dialog->findChild<QTabWidget*>("PageControl1"))
            shownTab = tabs->tabText(tabs->currentIndex());
        // Closing here lets Connect's trigger return so the checks below run.
        dialog->close();
    });
    w->Action("ConnectButton")->trigger();
    EXPECT_EQ(shownTab, "FTP");
    // Without a connection, Connect is not left checked, and no message box was used.
    EXPECT_FALSE(w->Action("ConnectButton")->isChecked());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

// The hints name the menu and the player this program has: the defaults of
// the new-document dialog are set under Tools | Settings, and a double-click
// plays in the built-in player.
TEST_F(MainWindowTest, HintsNameTheMenuAndPlayerThatExistHere) {
    auto w = Open();
    // NewDocHints is checked against the real Tools menu below, so a renamed menu item fails the
    // test.
    const QString hints = NewDocHints();
    ASSERT_TRUE(hints.contains("select Tools | Settings from the main menu"))
        << hints.toStdString();
    QStringList tools;
    // Ampersands are removed so "&Tools" and "&Settings" compare equal to the plain names.
    for (QAction* menu : w->menuBar()->actions())
        if (menu->text().remove(u'&') == "Tools")
            for (QAction* a : menu->menu()->actions()) tools << a->text().remove(u'&');
    EXPECT_TRUE(tools.contains("Settings")) << tools.join(',').toStdString();

    w->Action("mnuShowTips")->trigger();
    QStringList tips;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "frmTips" && top->isVisible()) {
            for (QLabel* l : top->findChildren<QLabel*>()) tips << l->text();
            top->close();
        }
    EXPECT_TRUE(tips.contains(
        "You can double-click a file in Telvanto Client to play it in the Telvanto Player."))
        << tips.join('\n').toStdString();
    // No tip names Sondrel, the desktop player that this test's setup does not choose.
    EXPECT_TRUE(tips.filter("Sondrel").isEmpty());
}

// F1 opens the help; Connect and Settings have keys of their own, and no two
// of the window's commands share a key.
TEST_F(MainWindowTest, FunctionKeysAndShortcutsAreTheirsAlone) {
    auto w = Open();
    EXPECT_EQ(w->Action("mnuHelpContents")->shortcut(), QKeySequence("F1"));
    EXPECT_EQ(w->Action("mnuConnectToFTP")->shortcut(), QKeySequence("Ctrl+K"));
    EXPECT_EQ(w->Action("mnuSettings")->shortcut(), QKeySequence("Ctrl+,"));
    // Maps each shortcut's text to the first action found with it. A second action with the same
    // key fails, and both names are printed.
    std::map<QString, QAction*> owner;
    for (QAction* a : w->findChildren<QAction*>()) {
        if (a->shortcut().isEmpty()) continue;
        const QString key = a->shortcut().toString();
        const auto [it, first] = owner.emplace(key, a);
        EXPECT_TRUE(first || it->second == a)
            << key.toStdString() << ": " << it->second->objectName().toStdString() << " and "
            << a->objectName().toStdString();
    }
    w->activateWindow();
    QApplication::setActiveWindow(w.get());
    // F1 must reach the help exactly once.
    QTest::keySequence(w.get(), QKeySequence("F1"));
    EXPECT_EQ(shell.opened.filter("telvanto-help.html").size(), 1)
        << shell.opened.join(' ').toStdString();
}

TEST_F(MainWindowTest, PlayOpensTheBuiltInPlayerWhereNoDictationPlayerIs) {
    auto w = Open();
    w->LocalModel().SetSelected(0, true);
    w->Action("mnuPlayVoiceFile")->trigger();
    // Without the UseDesktopPlayer setting nothing goes to the shell; the window opens one
    // PlayerWindow of its own instead.
    EXPECT_TRUE(shell.started.isEmpty());
    EXPECT_TRUE(shell.opened.isEmpty());
    const auto players = w->findChildren<PlayerWindow*>();
    ASSERT_EQ(players.size(), 1);
    EXPECT_TRUE(players[0]->isVisible());
    // Closing is still allowed while the player window is open.
    EXPECT_TRUE(w->close());
}

TEST_F(MainWindowTest, GuardedCommandsOnlyRaiseTheProgressDialog) {
    auto w = Open();
    // Showing the progress dialog is all it takes. Find and Find Next then ask nothing, and
    // closing is refused until the dialog hides.
    w->Progress()->show();
    w->Action("mnuFind")->trigger();
    w->Action("mnuFindNext")->trigger();
    EXPECT_TRUE(dialogs.prompts.isEmpty());  // no search was asked for
    EXPECT_FALSE(w->close());                // the close box too
    EXPECT_TRUE(w->isVisible());
    w->Progress()->hide();
    EXPECT_TRUE(w->close());
}

TEST_F(MainWindowTest, FindSelectsTheMatchingRow) {
    auto w = Open();
    // The lower-case input still matches the N~ file.
    dialogs.inputs = {QString("n~0312")};
    w->Action("mnuFind")->trigger();
    // Two boxes result: the match with its offer to go on, then the total. A match selects the row
    // in both the model and the view.
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[0].text,
              "Item \"N~03121301_0012300456.wav\" found.  Do you wish to continue search?");
    EXPECT_EQ(dialogs.shown[1].text, "1 records found.");
    const QList<int> selected = w->LocalModel().SelectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(w->LocalModel().Row(selected[0]).caption, "N~03121301_0012300456.wav");
    // The view shows the same selection.
    EXPECT_EQ(w->ListView1()->Report()->selectionModel()->selectedRows().size(), 1);
}

TEST_F(MainWindowTest, SelectionTotalsFollowTheSelectionHoweverItChanges) {
    auto w = Open();
    QItemSelectionModel* selection = w->ListView1()->Report()->selectionModel();
    // Selecting through the view's selection model, not through the job model, shows the panel
    // follows changes made in the view. ClearAndSelect with Rows picks the whole first row.
    selection->select(w->ListView1()->Report()->model()->index(0, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(w->LocalPanelText(0), "1 job(s) selected (2 Total)");
    selection->clearSelection();  // what a click on the empty area below the rows does
    EXPECT_EQ(w->LocalPanelText(0), "0 job(s) selected (2 Total)");
}

TEST_F(MainWindowTest, ConnectsDownloadsAJobAndShowsItLocallyAndInTheSummary) {
    std::string why;
    auto server = test::FtpServer::Start({}, &why);
    if (!server) TELVANTO_MISSING(why);
    const QString root = QString::fromStdString(server->LocalDir());
    // One new job on the server, in type1 like the local D job.
    TempCwd::Write(root + "/type1/N 03121250_0012300000.wav", QByteArray(61440, 'v'),
                   QDateTime::currentDateTime());
    // qorv.ini is rewritten so Connect reaches this server, with passive mode, user type 1 and
    // transcriptionist ID 00456.
    TempCwd::Write(
        data + "/qorv.ini",
        QStringLiteral(
            "[Startup]\r\nShowTips=0\r\nHost=127.0.0.1\r\nFTPPort=%1\r\nUserName=%2\r\n"
            "Password=%3\r\nPassiveMode=1\r\nInitDir=%4\r\nUserType=1\r\nTransID=00456\r\n")
            .arg(server->Port())
            .arg(QString::fromStdString(server->User()), QString::fromStdString(server->Password()),
                 QString::fromStdString(server->RemoteDir()))
            .toUtf8());
    auto w = Open();
    ASSERT_EQ(w->LocalModel().Count(), 2);

    auto* protection = w->findChild<QLabel*>("StatusBarProtection");
    ASSERT_NE(protection, nullptr);
    // The protection label stays hidden while disconnected. Over plain FTP it reads "not
    // encrypted".
    EXPECT_TRUE(protection->isHidden());
    w->Action("ConnectButton")->trigger();  // no permissions file: the job-type setting's folders
    EXPECT_EQ(w->Action("mnuConnectToFTP")->text(), "Disconnect from &FTP");
    EXPECT_FALSE(protection->isHidden());
    EXPECT_EQ(protection->text(), "not encrypted");
    ASSERT_EQ(w->RemoteModel().Count(), 1);
    EXPECT_EQ(w->RemoteModel().Row(0).caption, "N 03121250_0012300000.wav");

    w->RemoteModel().SetSelected(0, true);
    // Downloading one job claims it on both sides. The local copy and the server's file are both
    // renamed with flag D, and the local list grows from 2 to 3.
    w->Action("mnuDnldSelFiles")->trigger();
    EXPECT_EQ(w->LocalModel().Count(), 3);
    // "?" matches any flag character, so the check finds the file whatever it was renamed to.
    const QStringList local = QDir(data + "/type1").entryList({"? 03121250_*"}, QDir::Files);
    ASSERT_EQ(local.size(), 1);
    EXPECT_TRUE(local[0].startsWith("D ")) << local[0].toStdString();
    EXPECT_EQ(QDir(root + "/type1").entryList({"D 03121250_*"}, QDir::Files).size(), 1);
    EXPECT_GE(w->LocalModel().FindCaption(local[0]), 0);

    w->Action("mnuStatusSummary")->trigger();
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        shown += top->inherits("telvanto::TfrmStatus") && top->isVisible();
    EXPECT_EQ(shown, 1);

    // Disconnecting empties the server list and hides the protection label again.
    w->Action("ConnectButton")->trigger();  // and disconnect
    EXPECT_EQ(w->Action("mnuConnectToFTP")->text(), "Connect to &FTP");
    EXPECT_EQ(w->RemoteModel().Count(), 0);
    EXPECT_TRUE(protection->isHidden());
}

// The Connect prompt where a keyring exists: a masked field and a
// "Remember" box, and the answer says whether it was ticked.
TEST(QtDialogsTest, ThePasswordBoxWithRememberSaysWhetherItWasTicked) {
    QtDialogs dialogs;
    // Runs twice, ticking and then not ticking the box. remember starts as the opposite of tick,
    // so the check proves it was written.
    for (const bool tick : {true, false}) {
        // The zero timer fires inside PasswordToRemember's modal loop, where the box is the active
        // modal widget.
        QTimer::singleShot(0, [tick] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            auto* field = box->findChild<QLineEdit*>("edtPassword");
            auto* remember = box->findChild<QCheckBox*>("chkRemember");
            ASSERT_TRUE(field && remember);
            EXPECT_EQ(field->echoMode(), QLineEdit::Password);
            EXPECT_EQ(remember->text(), "Remember");
            EXPECT_FALSE(remember->isChecked());
            field->setText("typed");
            remember->setChecked(tick);
            box->accept();
        });
        // Whatever went wrong above, the box does not stay open.
        QTimer::singleShot(5000, [] {
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                box->reject();
        });
        bool remember = !tick;
        EXPECT_EQ(dialogs.PasswordToRemember("Telvanto", "Password:", remember), "typed");
        EXPECT_EQ(remember, tick);
    }
}

TEST_F(MainWindowTest, ResizingKeepsTheServerListSmall) {
    auto w = Open();
    // The window grows to 600 high and then shrinks to 300. The server list must end between 98
    // and 100 pixels high, not keep its larger share.
    w->resize(604, 600);
    QApplication::processEvents();
    w->resize(604, 300);
    QApplication::processEvents();
    EXPECT_LE(w->ListView2()->height(), 100);
    EXPECT_GE(w->ListView2()->height(), 100 - 2);
}

TEST_F(MainWindowTest, WindowStateIsReadBackAtTheNextStart) {
    {
        auto w = Open();
        // 700x460 fits the 800x600 test screen with the frame, so restoring cannot shrink it.
        w->resize(700, 460);  // within the test screen (800x600), frame included
        QApplication::processEvents();
        w->ListView1()->Report()->setColumnWidth(0, 222);
        // Emitting the header's signal stands for a click, sorting the local list by its fourth
        // column.
        w->ListView1()->Report()->header()->sectionClicked(3);  // sort the local list by Type
        QApplication::processEvents();
        // Closing is what writes the size, column widths and sort to the settings.
        ASSERT_TRUE(w->close());
    }
    TempCwd::Write(data + "/Voice/left.wav", "x");
    EXPECT_TRUE(QDir(data + "/Voice").entryList(QDir::Files).isEmpty() ||
                QDir(data + "/Voice").entryList(QDir::Files) == QStringList{"left.wav"});
    // A fresh AppState and window must read back every saved value, including Settings().Width.
    auto w = Open();
    EXPECT_EQ(w->width(), 700);
    EXPECT_EQ(w->height(), 460);
    EXPECT_EQ(w->ListView1()->Report()->columnWidth(0), 222);
    EXPECT_EQ(w->LocalModel().SortColumn(), 3);
    EXPECT_EQ(w->Settings().Width, 700);
    // Wholly on the screen, frame included.
    EXPECT_TRUE(w->screen()->availableGeometry().contains(w->frameGeometry()));
}

TEST_F(MainWindowTest, ClosingEmptiesTheVoiceFolder) {
    auto w = Open();
    // A file left in Voice must not outlive the window.
    TempCwd::Write(data + "/Voice/copy.wav", "x");
    ASSERT_TRUE(w->close());
    EXPECT_TRUE(QDir(data + "/Voice").entryList(QDir::Files).isEmpty());
    // Closing also writes the window's height into qorv.ini.
    EXPECT_TRUE(TempCwd::Read(data + "/qorv.ini").contains("Height="));
}

TEST(SingleInstanceTest, ASecondStartRaisesTheFirstAndExits) {
    // The process ID makes the name unique, so parallel runs do not meet each other's instance.
    const QString name = QStringLiteral("telvanto-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    ASSERT_TRUE(first.Listen());
    bool raised = false;
    QObject::connect(&first, &SingleInstance::RaiseRequested, [&] { raised = true; });
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable points the second copy at the first's name; offscreen lets it start without a
    // display.
    env.insert("TELVANTO_INSTANCE_NAME", name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(TELVANTO_BIN, {});
    QElapsedTimer t;
    t.start();
    // Events are processed while waiting so the first instance can accept the second's request
    // before the 20-second cap.
    while (second.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QCoreApplication::processEvents();
        second.waitForFinished(20);
    }
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The second copy exited with 0 only after asking the first to raise.
    EXPECT_TRUE(raised);
}

}  // namespace
}  // namespace telvanto

namespace telvanto {
namespace {

TEST_F(MainWindowTest, BusyAndProgressDialogsCancelAndClose) {
    auto w = Open();
    TfrmBusy* busy = w->Busy();
    int interrupts = 0;
    busy->onCancel = [&] { ++interrupts; };
    busy->ShowBusy();
    for (int i = 1; i <= 12; ++i) busy->AddBusyLine(QString("line %1").arg(i));
    EXPECT_EQ(busy->Lines().size(), 10);  // ten lines at most
    EXPECT_EQ(busy->Lines().first(), "line 3");
    // Closing is refused while the box shows text.
    EXPECT_FALSE(busy->close());  // not while it shows text
    auto* cancel = busy->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    // The first three clicks keep it shown, mark a cancel request and add the terminating line.
    // The fourth hides it. Every click calls onCancel, giving 4.
    for (int i = 0; i < 3; ++i) cancel->click();
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(busy->BusyCancelRequested());
    EXPECT_EQ(busy->Lines().last(), "Terminating connection.  Please wait ...");
    cancel->click();  // the fourth hides it
    EXPECT_FALSE(busy->isVisible());
    EXPECT_EQ(interrupts, 4);

    TfrmProgress* progress = w->Progress();
    progress->onCancel = [&] { ++interrupts; };
    progress->ResetAndShowProgress();
    // The window's transfer percent goes to the progress bar.
    w->SetTransferPercent(40);
    EXPECT_EQ(progress->ProgressBar1->value(), 40);
    EXPECT_FALSE(progress->close());  // not while the bar shows progress
    // The same pattern: three clicks show the canceling text, the fourth hides the dialog and
    // resets the bar to 0.
    for (int i = 0; i < 3; ++i) progress->CancelBtn->click();
    EXPECT_EQ(progress->lblFileNum->text(), "Canceling.  Please wait ...");
    EXPECT_TRUE(progress->isVisible());
    progress->CancelBtn->click();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(progress->ProgressBar1->value(), 0);
}

}  // namespace
}  // namespace telvanto
