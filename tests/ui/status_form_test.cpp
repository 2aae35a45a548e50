/*
 * Drives the TfrmStatus window over a StatusSummary that the tests fill from fake remote job rows.
 * The fixture adds rows to the remote model, and RecomputeSummary turns them into grouped totals.
 * The tests check that a form that is already open follows each recomputation, that header clicks
 * re-sort the list and mark the sorted column, and that double-clicks and buttons reach the shared
 * fakes. They also check that the window and its column captions fit on the screen.
 */
#include "ui/status_form.h"
#include "ui/window_fit.h"
#include "workflow/workflow_fakes.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

class StatusFormTest : public ::testing::Test, protected WorkflowFakes {
protected:
    // Column 1 gets the eight characters after the two-character prefix, e.g. "03121234" from
    // "N~03121234_…". The length texts add up to the minute totals expected below.
    void Add(const QString& name, const QString& status, const QString& type, const QString& length,
             int icon) {
        JobRow r;
        r.caption = name;
        r.columns = {status, name.mid(2, 8), type,   "Dr. Morgan", "Pat",
                     "",     "60KB",         length, "12/1/2026"};
        r.smallIcon = icon;
        state.remote.AddRow(r);
    }
    // Two N~ jobs and one D~ job. type3 holds the 2- and 5-minute jobs and type12 the 3-minute
    // one, so each tab groups the rows differently.
    void ThreeJobs() {
        Add("N~03121234_0012300456.wav", "Stat", "type3", "2.00min", 0);
        Add("N~03121235_0012300456.wav", "Stat", "type12", "3.00min", 0);
        Add("D~03121236_0012300456.wav", "Stat Downloaded", "type3", "5.00min", 2);
    }
    // Reads the items in display order, so comparing the result also checks the sort order.
    QStringList Column(QTreeWidget* list, int column) const {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(column);
        return out;
    }

    StatusSummary summary;
};

TEST_F(StatusFormTest, ShowsEveryGroupingAndFollowsEachRecomputation) {
    TfrmStatus form(Context(), summary);
    form.show();
    EXPECT_EQ(form.windowTitle(), "Status Summary");
    QStringList tabs;
    for (int i = 0; i < form.PageControl1->count(); ++i) tabs << form.PageControl1->tabText(i);
    EXPECT_EQ(tabs,
              QStringList({"Status", "Job Type", "Dictator", "Transcriptionist", "Location"}));
    // Before any recomputation the text has one space after the colon; the texts expected after
    // recomputation have two.
    EXPECT_EQ(form.StatusBar1[0]->text(), "Total Records: 0");
    EXPECT_EQ(form.ListViews[0]->headerItem()->text(2), "Number of Jobs");

    ThreeJobs();
    RecomputeSummary(summary, state.remote);
    EXPECT_EQ(Column(form.ListViews[0], 0), QStringList({"N~", "D~"}));
    EXPECT_EQ(Column(form.ListViews[0], 1), QStringList({"Stat", "Stat Downloaded"}));
    // Each group shows 50, which matches its share of the 10 total minutes (N~ 2+3, D~ 5).
    EXPECT_EQ(Column(form.ListViews[0], 4), QStringList({"50", "50"}));
    EXPECT_FALSE(form.ListViews[0]->topLevelItem(0)->icon(0).isNull());
    EXPECT_EQ(Column(form.ListViews[1], 0), QStringList({"type3", "type12"}));
    // Minutes per type: type3 is 2+5 = 7 and type12 is 3.
    EXPECT_EQ(Column(form.ListViews[1], 2), QStringList({"7", "3"}));
    EXPECT_EQ(form.ListViews[1]->topLevelItem(0)->textAlignment(1) & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(form.StatusBar1[0]->text(), "Total Records:  3");
    EXPECT_EQ(form.StatusBar1[2]->text(), "Total Minutes:  10");

    state.remote.Clear();
    RecomputeSummary(summary, state.remote);
    EXPECT_EQ(form.ListViews[0]->topLevelItemCount(), 0);
    EXPECT_EQ(form.StatusBar1[0]->text(), "Total Records:  0");
}

TEST_F(StatusFormTest, HeaderClicksSortAndShowTheArrow) {
    ThreeJobs();
    RecomputeSummary(summary, state.remote);
    TfrmStatus form(Context(), summary);
    form.show();
    QTreeWidget* types = form.ListViews[1];
    EXPECT_TRUE(types->headerItem()->icon(2).isNull());
    // Emitting the header signal stands in for a mouse click. The first click on the minutes
    // column sorts descending (7 before 3), and the second sorts ascending.
    emit types->header()->sectionClicked(2);  // minutes, descending
    EXPECT_EQ(Column(types, 0), QStringList({"type3", "type12"}));
    EXPECT_FALSE(types->headerItem()->icon(2).isNull());
    emit types->header()->sectionClicked(2);  // ascending
    EXPECT_EQ(Column(types, 0), QStringList({"type12", "type3"}));
    EXPECT_EQ(summary.List(SummaryTab::JobType).HeaderImage(2), 5);
    EXPECT_TRUE(types->headerItem()->icon(0).isNull());
}

TEST_F(StatusFormTest, DoubleClickDrillsDownAndTheButtonsReachTheLogic) {
    ThreeJobs();
    RecomputeSummary(summary, state.remote);
    TfrmStatus form(Context(), summary);
    form.show();
    QTreeWidget* types = form.ListViews[1];
    form.PageControl1->setCurrentIndex(1);
    types->setCurrentItem(types->topLevelItem(0));
    emit types->itemDoubleClicked(types->topLevelItem(0), 0);
    QStringList selected;  // the two type3 jobs
    // The double-click selects the remote rows of the type3 group, both type3 jobs, and opens a
    // report through the fake shell.
    for (int i : state.remote.SelectedRows()) selected << state.remote.Row(i).caption;
    EXPECT_EQ(selected, QStringList({"N~03121234_0012300456.wav", "D~03121236_0012300456.wav"}));
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_TRUE(shell.opened[0].endsWith("report3.txt"));

    form.btnDetailReport->trigger();  // not connected
    EXPECT_EQ(dialogs.shown.last().text,
              "You must be connected to the FTP site in order to create the detail report.");

    form.btnSummaryReport->trigger();
    EXPECT_TRUE(shell.opened.last().endsWith("status_summary.txt"));
    EXPECT_TRUE(TempCwd::Read("status_summary.txt").startsWith("\r\nJob Type          Number"));

    form.btnHelp->trigger();
    EXPECT_EQ(dialogs.shown.last().caption, "What is the Status Summary window?");

    form.btnClose->trigger();
    EXPECT_FALSE(form.isVisible());
}

// Windows open wholly on the screen that holds them, captions show whole.
TEST_F(StatusFormTest, OpensOnTheScreenWithWholeCaptions) {
    TfrmStatus form(Context(), summary);
    const QRect area = form.screen()->availableGeometry();
    form.resize(area.width() + 400, area.height() + 300);  // larger than the screen
    // Placed near the bottom-right corner, the oversized window starts mostly off screen. Showing
    // it must move and shrink it until the whole frame, decorations included, lies inside the
    // available area.
    form.move(area.right() - 50, area.bottom() - 50);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(area.contains(form.frameGeometry())) << form.frameGeometry().x();

    for (QTreeWidget* list : form.ListViews) {
        const QHeaderView* header = list->header();
        for (int c = 0; c < header->count(); ++c) {
            const QString caption = list->headerItem()->text(c);
            EXPECT_GE(header->sectionSize(c), HeaderFitWidth(header, caption, 0))
                << caption.toStdString();
        }
    }

    // Once placed, the window stays where the user puts it, within the screen.
    QWidget other;
    other.resize(300, 200);
    other.move(area.left() - 500, area.top() + 10);
    // The window sticks out only on the left, so x snaps to the screen's left edge and the y that
    // was already in range is kept.
    KeepOnScreen(&other, false);
    EXPECT_EQ(other.pos().x(), area.left());
    EXPECT_EQ(other.pos().y(), area.top() + 10);
}

}  // namespace
}  // namespace telvanto
