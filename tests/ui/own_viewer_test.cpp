// Reports and the help page on a desktop that cannot open them: they show in
// the program's own windows instead of nowhere.
#include "support/fakes.h"
#include "ui/main_window.h"
#include "ui/qt_services.h"
#include "ui/read_only_viewers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeDialogs;
using test::TempCwd;

// The real shell with a desktop the test decides: whether it has an
// application for the file, and whether its opener works.
class DesktopShell : public QtShell {
public:
    // The opener records each local path handed to it and reports success or failure as the case
    // asks.
    DesktopShell(bool hasApplication, bool openerWorks)
        : QtShell([this, openerWorks](const QUrl& url) {
              handed.append(url.toLocalFile());
              return openerWorks;
          }),
          m_hasApplication(hasApplication) {}
    // Ignores the path: every file has an application or none does.
    bool CanOpen(const QString&) override { return m_hasApplication; }
    QStringList handed;

private:
    bool m_hasApplication;
};

// topLevelWidgets lists every window, those with a parent too, so viewers owned by the main window
// are found.
template <typename Viewer>
QList<Viewer*> VisibleViewers() {
    QList<Viewer*> out;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<Viewer*>(top); v && v->isVisible()) out.append(v);
    return out;
}

// Any deletions deferred by the close are carried out now rather than at some later turn of the
// event loop.
void CloseViewers() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<ReportViewer*>(top) || qobject_cast<HelpViewer*>(top)) top->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class OwnViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = cwd.Path() + "/data";
        QDir().mkpath(data);
        store.WriteString("Settings", "AppDataDir", data);
        TempCwd::Write(data + "/qorv.ini", "[Startup]\r\nShowTips=0\r\n");
        TempCwd::Write(data + "/type1/D 03121234_0012300456.wav", QByteArray(61440, 'v'),
                       QDateTime::currentDateTime());
        // The help page is placed in the cache folder: one of the test's own.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cwd.Path() + "/cache"));
    }
    void TearDown() override {
        CloseViewers();
        // Unset so later tests do not place files in this test's cache folder.
        qunsetenv("XDG_CACHE_HOME");
    }
    // Each call makes a new AppState, so each case starts from what is on disk; state stays in the
    // fixture to outlive the window given it.
    std::unique_ptr<TfrmMainForm> Open(Shell& shell) {
        state = std::make_unique<AppState>();
        auto w = std::make_unique<TfrmMainForm>(
            *state,
            TfrmMainForm::Services{&dialogs, &shell, &store, cwd.Path() + "/prog", QString()});
        w->show();
        return w;
    }
    TempCwd cwd;
    QString data;
    PerUserStore store{cwd.Path() + "/store.ini"};
    FakeDialogs dialogs;
    std::unique_ptr<AppState> state;
};

TEST_F(OwnViewerTest, ReportAndHelpShowInTheProgramsWindowsWhenTheDesktopCannotOpenThem) {
    struct Case {
        const char* name;
        bool hasApplication;
        bool openerWorks;
        // The key ReportViewer of ftp.ini: a program that cannot be started.
        const char* namedViewer;
        bool ownWindows;
        // With an application, both files are handed to the desktop even when its opener then
        // fails; without one, neither is.
        int handedToDesktop;  // the report and the help page
    };
    const Case cases[] = {
        {"the desktop opens both", true, true, "", false, 2},
        {"the desktop's opener fails", true, false, "", true, 2},
        {"the desktop has no application", false, true, "", true, 0},
        {"the named viewer is missing, the desktop has none", false, true, "/nonexistent/viewer",
         true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each case: empty for the first three, a missing program for the last.
        TempCwd::Write(
            data + "/ftp.ini",
            QStringLiteral("[Startup]\r\nReportViewer=%1\r\n").arg(c.namedViewer).toUtf8());
        DesktopShell shell(c.hasApplication, c.openerWorks);
        auto w = Open(shell);
        // The shell is given the main window so the viewers it opens can belong to it, as checked
        // below.
        shell.SetParent(w.get());
        // Selects the one job so the quick report lists it.
        w->LocalModel().SetSelected(0, true);
        w->Action("btnQuickReport")->trigger();
        w->Action("mnuHelpContents")->trigger();
        EXPECT_EQ(shell.handed.size(), c.handedToDesktop) << shell.handed.join('|').toStdString();
        EXPECT_TRUE(dialogs.shown.isEmpty());

        const auto reports = VisibleViewers<ReportViewer>();
        const auto help = VisibleViewers<HelpViewer>();
        // ASSERT ends the case before reports[0] or help[0] would be read from an empty list.
        ASSERT_EQ(reports.size(), c.ownWindows ? 1 : 0);
        ASSERT_EQ(help.size(), c.ownWindows ? 1 : 0);
        if (c.ownWindows) {
            // The report as written, its lines without the CR of CR LF.
            const QString written = QString::fromUtf8(TempCwd::Read(data + "/summary.txt"));
            ASSERT_TRUE(written.contains("D 03121234_0012300456.wav"));
            // The viewer shows the report's text with each CR LF turned into a lone LF.
            EXPECT_EQ(reports[0]->txtReport->toPlainText(), QString(written).replace("\r\n", "\n"));
            EXPECT_TRUE(reports[0]->txtReport->isReadOnly());
            EXPECT_EQ(reports[0]->windowTitle(), "summary.txt");
            EXPECT_EQ(help[0]->windowTitle(), "Telvanto Transcriptionist — Help");
            EXPECT_TRUE(help[0]->Browser->toPlainText().contains("Connect"));
            // Both belong to the main window: they go when it goes.
            EXPECT_EQ(reports[0]->parentWidget(), w.get());
            EXPECT_EQ(help[0]->parentWidget(), w.get());
        }
        // The viewers are not modal: nothing is left waiting in a modal loop.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        CloseViewers();
        // The window must close before the next case opens another on a new state.
        ASSERT_TRUE(w->close());
    }
}

TEST_F(OwnViewerTest, AReportWrittenAgainShowsInTheSameWindow) {
    DesktopShell shell(false, false);
    auto w = Open(shell);
    shell.SetParent(w.get());
    w->LocalModel().SetSelected(0, true);
    w->Action("btnQuickReport")->trigger();
    ASSERT_EQ(VisibleViewers<ReportViewer>().size(), 1);
    TempCwd::Write(data + "/type1/D 03121235_0012300456.wav", QByteArray(1024, 'v'));
    // The refresh picks up the second voice file, and every row is then selected for the report.
    w->Action("pmnuRefreshLocal")->trigger();
    for (int i = 0; i < w->LocalModel().Count(); ++i) w->LocalModel().SetSelected(i, true);
    // Writing the report again must reuse the open viewer, so one window shows the new text.
    w->Action("btnQuickReport")->trigger();
    const auto reports = VisibleViewers<ReportViewer>();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0]->txtReport->toPlainText().contains("D 03121235_0012300456.wav"));
    ASSERT_TRUE(w->close());
}

TEST_F(OwnViewerTest, SaveAsCopiesTheReportAndPrintMakesPages) {
    // A non-ASCII line and CR LF endings let the Save As check below catch any change to the
    // bytes.
    const QByteArray report = "  Job    Length\r\nD 0312   00:01\r\nÄrztin\r\n";
    TempCwd::Write(data + "/report3.txt", report);
    ASSERT_TRUE(ShowInOwnViewer(data + "/report3.txt", nullptr));
    const auto reports = VisibleViewers<ReportViewer>();
    ASSERT_EQ(reports.size(), 1);
    ReportViewer& viewer = *reports[0];
    // The window keeps what it read: a report written again meanwhile is
    // not what Save As copies.
    TempCwd::Write(data + "/report3.txt", "the next report");

    QString suggested;
    // Replaces the file dialog: receives the suggested path and returns where to save.
    viewer.askSavePath = [&](const QString& s) {
        suggested = s;
        return cwd.Path() + "/saved/copy.txt";
    };
    QDir().mkpath(cwd.Path() + "/saved");
    viewer.btnSaveAs->click();
    EXPECT_EQ(QFileInfo(suggested).fileName(), "report3.txt");
    EXPECT_EQ(TempCwd::Read(cwd.Path() + "/saved/copy.txt"), report);

    // A place that cannot take the copy says so.
    viewer.askSavePath = [&](const QString&) { return cwd.Path() + "/no such folder/copy.txt"; };
    QString said;
    // Fires once the error box's modal loop runs, keeps its text and accepts it so the click
    // returns.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            said = box->text();
            box->accept();
        }
    });
    viewer.btnSaveAs->click();
    EXPECT_TRUE(said.startsWith("The report could not be saved as " + cwd.Path() +
                                "/no such folder/copy.txt:\n"))
        << said.toStdString();
    // Saving does not make missing folders on the way.
    EXPECT_FALSE(QFileInfo::exists(cwd.Path() + "/no such folder"));

    // Replaces the print dialog: output goes to a PDF file, and returning true lets printing go
    // ahead.
    viewer.choosePrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(cwd.Path() + "/printed.pdf");
        return true;
    };
    viewer.btnPrint->click();
    // A PDF file begins with %PDF, so any printed output shows here.
    EXPECT_TRUE(TempCwd::Read(cwd.Path() + "/printed.pdf").startsWith("%PDF"));
}

// Neither a missing text report nor a missing help page opens a window, and both calls return
// false.
TEST_F(OwnViewerTest, AFileThatCannotBeReadOpensNothing) {
    EXPECT_FALSE(ShowInOwnViewer(data + "/missing.txt", nullptr));
    EXPECT_FALSE(ShowInOwnViewer(data + "/missing.html", nullptr));
    EXPECT_TRUE(VisibleViewers<ReportViewer>().isEmpty());
    EXPECT_TRUE(VisibleViewers<HelpViewer>().isEmpty());
}

}  // namespace
}  // namespace telvanto
