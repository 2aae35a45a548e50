/*
 * Checks the selected-jobs report against a golden file and against its rules for selection and
 * rates. FourRows fills a job list model with four jobs, and the tests mark some of them selected.
 * SelectedJobsReportText builds the text from the selected rows and a JobRules; SelectedJobsReport
 * writes report3.txt in a temporary working directory and passes it to a fake shell. A fake
 * dialogs object records the message boxes, so failures on no selection, on a folder in the
 * report's place and on a link can be checked without a screen.
 */
#include "reports/selected_jobs_report.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

// The golden file is read from TELVANTO_GOLDEN_DIR; if it cannot be opened the test records a
// failure and goes on with an empty array, so the comparison fails as well.
QByteArray Golden(const QString& name) {
    QFile f(QStringLiteral(TELVANTO_GOLDEN_DIR "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

JobRow Row(const QString& name, const QStringList& columns, bool selected) {
    JobRow r;
    r.caption = name;
    r.columns = columns;
    r.selected = selected;
    return r;
}

// Three selected rows of four, over every rate: wav, mp3, ds2 and an
// unselected one whose minutes must not count.
void FourRows(JobListModel& list) {
    list.AddRow(Row("D 03121234_0012300456.wav",
                    {"Downloaded", "03121234", "type3", "Dr. Alice Morgan", "00456", "", "234KB",
                     "3.91min", "12/3/2026 2:30:00 PM"},
                    true));
    // This row is not selected, so its large size and length must not count toward the totals.
    list.AddRow(Row("C 03121299_0012300456.vox",
                    {"Completed", "03121299", "type3", "Dr. Alice Morgan", "00456", "", "99999KB",
                     "555.55min", "12/3/2026"},
                    false));
    list.AddRow(Row("N~03151111_0077700999017.mp3",
                    {"Stat", "03151111", "type12", "00777", "Jo Typist", "01", "700000KB",
                     "2000.00min", "12/4/2026"},
                    true));
    list.AddRow(Row("U~03161212_00777004560144 second part.ds2",
                    {"Stat Uploaded", "03161212", "type1", "00777", "Jo Typist", "01", "1020KB",
                     "10.00min", "12/5/2026 9:05:00 AM"},
                    true));
}

TEST(SelectedJobsReport, WritesTheSelectedRowsInTheFixedLayoutAndOpensIt) {
    TempCwd cwd;
    FakeDialogs dialogs;
    FakeShell shell;
    JobListModel list{LocalListColumns()};
    FourRows(list);
    // Each row's own flag is applied through SetSelected, so the model's selection matches the
    // three selected rows.
    for (int i = 0; i < list.Count(); ++i) list.SetSelected(i, list.Row(i).selected);

    ASSERT_TRUE(SelectedJobsReport(list, JobRules{}, dialogs, shell));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(TempCwd::Read("report3.txt"), Golden("report3.txt"));
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(QFileInfo(shell.opened.first()).canonicalFilePath(),
              QFileInfo("report3.txt").canonicalFilePath());
}

TEST(SelectedJobsReport, RatesFollowTheSettingsAndAZeroRateCountsNothing) {
    JobListModel list{RemoteListColumns()};
    // In the remote column set, index 6 holds the size. Dividing by the rates below, 1200KB / 100
    // gives 12 min and 900KB / 90 gives 10 min.
    list.AddRow(Row("D 03121234_0012300456.wa_", {"", "", "type3", "", "", "", "1200KB"}, true));
    list.AddRow(Row("D 03121235_0012300456.aif", {"", "", "type3", "", "", "", "900KB"}, true));
    list.SelectAllRows();
    JobRules rules;
    rules.wavSize = 100;  // 12 min
    rules.voxSize = 90;   // 10 min
    EXPECT_TRUE(
        SelectedJobsReportText(list, rules).endsWith("Jobs:  2     Total length:  22 min \r\n"));
    // A zero rate makes the 900KB job count 0 minutes, so the total falls from 22 to 12; the job
    // count stays at 2.
    rules.voxSize = 0;
    EXPECT_TRUE(
        SelectedJobsReportText(list, rules).endsWith("Jobs:  2     Total length:  12 min \r\n"));
}

TEST(SelectedJobsReport, NoSelectionOrNoFileSaysSoAndOpensNothing) {
    TempCwd cwd;
    FakeDialogs dialogs;
    FakeShell shell;
    JobListModel list{LocalListColumns()};
    FourRows(list);
    // With nothing selected the report is refused with an information box, and nothing is written
    // or opened.
    list.ClearSelection();
    EXPECT_FALSE(SelectedJobsReport(list, JobRules{}, dialogs, shell));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "No jobs have been selected.");
    EXPECT_EQ(dialogs.shown[0].caption, "Telvanto");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Information);

    // A folder where the report goes: it cannot be written, and stays.
    ASSERT_TRUE(QDir().mkdir("report3.txt"));
    list.SetSelected(0, true);
    EXPECT_FALSE(SelectedJobsReport(list, JobRules{}, dialogs, shell));
    EXPECT_EQ(dialogs.shown.last().text, "Error opening file");
    EXPECT_EQ(dialogs.shown.last().caption, "Error2");
    EXPECT_EQ(dialogs.shown.last().icon, MsgIcon::None);
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_TRUE(QFileInfo("report3.txt").isDir());
}

TEST(SelectedJobsReport, AnOldReportOrALinkInItsPlaceIsReplacedNotFollowed) {
    TempCwd cwd;
    FakeDialogs dialogs;
    FakeShell shell;
    TempCwd::Write("outside/keep.txt", "keep");
    // report3.txt starts as a link to a file outside the report. Writing the report must replace
    // the link itself and leave the file it points to unchanged.
    ASSERT_TRUE(QFile::link(cwd.Path() + "/outside/keep.txt", "report3.txt"));
    JobListModel list{LocalListColumns()};
    FourRows(list);
    list.ClearSelection();
    list.SetSelected(0, true);
    ASSERT_TRUE(SelectedJobsReport(list, JobRules{}, dialogs, shell));
    EXPECT_EQ(TempCwd::Read("outside/keep.txt"), "keep");
    EXPECT_FALSE(QFileInfo("report3.txt").isSymLink());
    EXPECT_TRUE(TempCwd::Read("report3.txt").contains("Jobs:  1     Total length:  4 min \r\n"));
}

}  // namespace
}  // namespace telvanto
