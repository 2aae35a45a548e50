/*
 * Exercises the Status Summary. RecomputeSummary groups the remote job list per tab into rows of
 * job counts, whole minutes and percent shares, and fills three total panels. SummaryColumnClick
 * re-sorts one tab, and later recomputations keep that sort. The report and drill-down functions
 * write text files and hand them to the fake shell. The Fixture adds remote rows laid out the way
 * the listing lays them out, so every test starts from RecomputeSummary over rows added through
 * Add.
 */
#include "workflow/status_summary.h"
#include "jobs/job_file_name.h"
#include "jobs/job_sort.h"
#include "workflow/workflow_fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

struct Fixture : WorkflowFakes {
    // A remote row as the listing makes it; `minutes` also sets the size at 60 KB a minute.
    void Add(const QString& name, const QString& type, const QString& dictator,
             const QString& trans, const QString& length, const QString& size = "0KB") {
        JobRow r;
        r.caption = name;
        // Column order: the status text from the two-character flag, the job number from name
        // characters 2 to 9, then job type, dictator, transcriptionist, the location parsed from
        // the name, size, length and a date.
        r.columns = {
            StatusText(QStringView(name).left(2)), name.mid(2, 8), type,   dictator,   trans,
            JobFileName(name).Location(),          size,           length, "12/1/2026"};
        r.smallIcon = StatusIcon(QStringView(name).left(2));
        state.remote.AddRow(r);
    }
    // The three jobs of the report layouts: two STAT new ones and a STAT downloaded one.
    void ThreeJobs() {
        // These rows total 120 + 180 + 300 = 600 KB and 2 + 3 + 5 = 10 minutes. The two N~ jobs
        // share one dictator name, and type3 holds the first and third job.
        Add("N~03121234_0012300000.wav", "type3", "Dr. Alice Morgan-Whitfield", "00000", "2.00min",
            "120KB");
        Add("N~03121235_0012300000.wav", "type12", "Dr. Alice Morgan-Whitfield", "00000", "3.00min",
            "180KB");
        Add("D~03121236_0077700456.wav", "type3", "00777", "Jo Typist", "5.00min", "300KB");
    }
    // Captions in the tab's current row order, which is how the sort results are checked.
    QStringList Captions(SummaryTab tab) const {
        QStringList out;
        for (const SummaryRow& r : summary.List(tab).rows) out << r.caption;
        return out;
    }

    StatusSummary summary;
};

QByteArray Golden(const QString& name) {
    // A failed open is only an expectation, so a missing layout reads as empty and the byte
    // comparison then fails with the file name attached.
    QFile f(QStringLiteral(TELVANTO_GOLDEN_DIR "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

TEST(StatusSummary, GroupsCountMinutesAndSharesPerTab) {
    Fixture f;
    f.ThreeJobs();
    // Sorted by Job ascending first, so the end of the test can check that RecomputeSummary leaves
    // this column, direction and row order as they were.
    SortJobList(f.state.remote, true, 2);  // the list's own order, by Job
    RecomputeSummary(f.summary, f.state.remote);

    // A recompute writes two spaces after each colon, while a newly made StatusSummary shows one.
    EXPECT_EQ(f.summary.panels[0], "Total Records:  3");
    EXPECT_EQ(f.summary.panels[1], "Total Size:  600KB");  // the Size column is in KB
    EXPECT_EQ(f.summary.panels[2], "Total Minutes:  10");

    const QList<SummaryRow>& status = f.summary.List(SummaryTab::Status).rows;
    ASSERT_EQ(status.size(), 2);
    EXPECT_EQ(status[0].caption, "N~");  // the Status tab starts out descending
    EXPECT_EQ(status[0].name, "Stat");
    EXPECT_EQ(status[0].jobs, 2);
    EXPECT_EQ(status[0].minutes, 5);
    // The N~ group holds 2 + 3 = 5 of the 10 total minutes, so its share is 5 * 100 / 10 = 50.
    EXPECT_EQ(status[0].percent, 50);
    EXPECT_EQ(status[0].image, 0);
    EXPECT_EQ(status[1].name, "Stat Downloaded");
    EXPECT_EQ(status[1].image, 2);
    // Column 4 of the Status tab is the percent as text.
    EXPECT_EQ(status[1].Text(SummaryTab::Status, 4), "50");

    // Job types in the order of their numbers, not of their texts.
    EXPECT_EQ(f.Captions(SummaryTab::JobType), QStringList({"type3", "type12"}));
    // Column 2 of the Job Type tab is minutes: type3 holds the 2.00min and 5.00min jobs, and 2 + 5
    // = 7.
    EXPECT_EQ(f.summary.List(SummaryTab::JobType).rows[0].Text(SummaryTab::JobType, 2), "7");
    EXPECT_EQ(f.summary.List(SummaryTab::JobType).rows[0].image, 7);
    // Dictator captions are the ID from name characters 11 to 15, and the row's name comes from
    // the dictator column.
    EXPECT_EQ(f.Captions(SummaryTab::Dictator), QStringList({"00123", "00777"}));
    EXPECT_EQ(f.summary.List(SummaryTab::Dictator).rows[0].name, "Dr. Alice Morgan-Whitfield");
    // Transcriptionist IDs come from name characters 16 to 20: 00000 for the two new jobs and
    // 00456 for the downloaded one.
    EXPECT_EQ(f.Captions(SummaryTab::Transcriptionist), QStringList({"00000", "00456"}));
    EXPECT_EQ(f.summary.List(SummaryTab::Transcriptionist).rows[1].name, "Jo Typist");
    EXPECT_EQ(f.summary.List(SummaryTab::Transcriptionist).rows[1].image, 9);
    // These names carry no location: one group with an empty caption.
    EXPECT_EQ(f.Captions(SummaryTab::Location), QStringList({""}));
    EXPECT_EQ(f.summary.List(SummaryTab::Location).rows[0].jobs, 3);
    EXPECT_EQ(f.summary.List(SummaryTab::Location).rows[0].image, -1);

    // The remote list is back in its own order and sort state.
    EXPECT_EQ(f.state.remote.SortColumn(), 2);
    EXPECT_TRUE(f.state.remote.Ascending());
    EXPECT_EQ(f.state.remote.Row(0).caption, "N~03121234_0012300000.wav");
    EXPECT_EQ(f.state.remote.Row(2).caption, "D~03121236_0077700456.wav");
}

TEST(StatusSummary, EdgeCasesOfTheFigures) {
    struct Case {
        const char* what;
        QList<std::array<const char*, 3>> rows;  // name, dictator, length
        SummaryTab tab;
        QStringList captions;
        QList<int> minutes;
        QList<int> percents;
    };
    // Traced: three 0.40min rows sum to 1.20 and cut to 1, where cutting each row first would give
    // 0. With no minutes at all the share divides by one, giving 0 rather than a division by zero.
    // 1 and 3 of 4 minutes give 25 and 75. Rows whose dictator column holds one name form one
    // group captioned with the first row's ID.
    const QList<Case> cases = {
        {"fractions add up before they are cut",
         {{"D 03121234_0012300456.wav", "A", "0.40min"},
          {"D 03121235_0012300456.wav", "A", "0.40min"},
          {"D 03121236_0012300456.wav", "A", "0.40min"}},
         SummaryTab::Status,
         {"D "},
         {1},
         {100}},
        {"no minutes at all divide by one",
         {{"D 03121234_0012300456.wav", "A", "0.00min"},
          {"C 03121235_0012300456.wav", "A", "0.00min"}},
         SummaryTab::Status,
         {"D ", "C "},
         {0, 0},
         {0, 0}},
        {"two IDs without a record are two groups",
         {{"D 03121234_0012300456.wav", "00123", "1.00min"},
          {"D 03121235_0077700456.wav", "00777", "3.00min"}},
         SummaryTab::Dictator,
         {"00123", "00777"},
         {1, 3},
         {25, 75}},
        {"two IDs with one name merge under the first one's ID",
         {{"D 03121234_0077700456.wav", "Dr. Same", "1.00min"},
          {"D 03121235_0012300456.wav", "Dr. Same", "3.00min"}},
         SummaryTab::Dictator,
         {"00777"},
         {4},
         {100}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Every row is type3 with transcriptionist T, and a fresh fixture per case keeps the cases
        // apart.
        for (const auto& r : c.rows) f.Add(r[0], "type3", r[1], "T", r[2]);
        RecomputeSummary(f.summary, f.state.remote);
        EXPECT_EQ(f.Captions(c.tab), c.captions) << c.what;
        QList<int> minutes, percents;
        for (const SummaryRow& r : f.summary.List(c.tab).rows) {
            minutes << r.minutes;
            percents << r.percent;
        }
        EXPECT_EQ(minutes, c.minutes) << c.what;
        EXPECT_EQ(percents, c.percents) << c.what;
    }
}

TEST(StatusSummary, AnEmptyListClearsTheTabsAndZeroesTheTotals) {
    Fixture f;
    f.ThreeJobs();
    RecomputeSummary(f.summary, f.state.remote);
    f.state.remote.Clear();
    RecomputeSummary(f.summary, f.state.remote);
    // Every tab's rows are emptied rather than left over from the first recompute, and the totals
    // drop to zero in the two-space form.
    for (const SummaryList& l : f.summary.lists) EXPECT_TRUE(l.rows.isEmpty());
    EXPECT_EQ(f.summary.panels[0], "Total Records:  0");
    EXPECT_EQ(f.summary.panels[1], "Total Size:  0KB");
    EXPECT_EQ(f.summary.panels[2], "Total Minutes:  0");
    EXPECT_EQ(StatusSummary().panels[0], "Total Records: 0");
}

TEST(StatusSummary, ColumnClicksToggleTheDirectionAndShowTheArrowAndAreRemembered) {
    Fixture f;
    f.Add("D 03121234_0012300456.wav", "type3", "A", "T", "1.00min");
    f.Add("D 03121235_0012300456.wav", "type3", "A", "T", "1.00min");
    f.Add("C 03121236_0012300456.wav", "type12", "A", "T", "3.00min");
    f.Add("U 03121237_0012300456.wav", "type2", "A", "T", "5.00min");
    RecomputeSummary(f.summary, f.state.remote);
    const SummaryTab tab = SummaryTab::JobType;
    // Job types start ascending by their number (2, 3, 12), and the caption column shows no arrow.
    EXPECT_EQ(f.Captions(tab), QStringList({"type2", "type3", "type12"}));
    EXPECT_EQ(f.summary.List(tab).HeaderImage(0), -1);

    SummaryColumnClick(f.summary, tab, 1);  // jobs, descending (the tab was ascending)
    // type3, with two jobs, leads, and the two one-job types keep the order they had. The clicked
    // column shows image 6 and the caption column loses its image.
    EXPECT_EQ(f.Captions(tab), QStringList({"type3", "type2", "type12"}));
    EXPECT_EQ(f.summary.List(tab).HeaderImage(1), 6);
    EXPECT_EQ(f.summary.List(tab).HeaderImage(0), -1);
    SummaryColumnClick(f.summary, tab, 2);  // minutes numerically, ascending: 2, 3, 5
    EXPECT_EQ(f.Captions(tab), QStringList({"type3", "type12", "type2"}));
    // The minutes column now shows image 5 for the ascending direction.
    EXPECT_EQ(f.summary.List(tab).HeaderImage(2), 5);

    // A recomputation sorts by the remembered column and direction.
    RecomputeSummary(f.summary, f.state.remote);
    EXPECT_EQ(f.Captions(tab), QStringList({"type3", "type12", "type2"}));

    // Status tab: the name column compares as text.
    SummaryColumnClick(f.summary, SummaryTab::Status, 1);  // ascending (the tab was descending)
    QStringList names;
    for (const SummaryRow& r : f.summary.List(SummaryTab::Status).rows) names << r.name;
    // Names compare as text, so Completed, Downloaded and Uploaded come in alphabetical order
    // rather than by their flags.
    EXPECT_EQ(names, QStringList({"Completed", "Downloaded", "Uploaded"}));
}

TEST(StatusSummary, SummaryReportsMatchTheirLayoutsByteForByte) {
    const QList<std::pair<SummaryTab, const char*>> cases = {
        {SummaryTab::Status, "status_summary_status.txt"},
        {SummaryTab::JobType, "status_summary_jobtype.txt"},
        {SummaryTab::Dictator, "status_summary_dictator.txt"},
    };
    // A fresh fixture per case, so each report is the only file the fake shell has opened.
    for (const auto& [tab, golden] : cases) {
        Fixture f;
        f.ThreeJobs();
        RecomputeSummary(f.summary, f.state.remote);
        WorkflowContext ctx = f.Context();
        ASSERT_TRUE(WriteSummaryReport(ctx, f.summary, tab));
        // The report goes to status_summary.txt in the temporary working directory and must match
        // its layout byte for byte.
        EXPECT_EQ(TempCwd::Read("status_summary.txt"), Golden(golden)) << golden;
        ASSERT_EQ(f.shell.opened.size(), 1);
        EXPECT_EQ(QFileInfo(f.shell.opened[0]).fileName(), "status_summary.txt");
    }
}

TEST(StatusSummary, ASummaryReportThatCannotBeWrittenSaysSo) {
    Fixture f;
    f.ThreeJobs();
    RecomputeSummary(f.summary, f.state.remote);
    // A directory with the report's name makes opening the file fail.
    ASSERT_TRUE(QDir().mkdir("status_summary.txt"));
    WorkflowContext ctx = f.Context();
    // On failure the call returns false, shows one error dialog and opens nothing.
    EXPECT_FALSE(WriteSummaryReport(ctx, f.summary, SummaryTab::Location));
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_EQ(f.dialogs.shown[0].text, "Error opening file");
    EXPECT_EQ(f.dialogs.shown[0].caption, "Error2");
    EXPECT_TRUE(f.shell.opened.isEmpty());
}

TEST(StatusSummary, DrillDownSelectsTheGroupsJobsAndReportsThem) {
    Fixture f;
    f.ThreeJobs();
    RecomputeSummary(f.summary, f.state.remote);
    WorkflowContext ctx = f.Context();

    // Row -1 means no group is chosen; the call stops with a message before any report is written.
    SummaryDrillDown(ctx, f.summary, SummaryTab::JobType, -1);
    EXPECT_EQ(f.dialogs.shown.last().text, "No jobs have been selected.");
    EXPECT_EQ(f.dialogs.shown.last().caption, "Telvanto");
    EXPECT_TRUE(f.shell.opened.isEmpty());

    // Job Type "type3": its two jobs stay selected after the report.
    f.state.remote.SetSelected(1, true);
    SummaryDrillDown(ctx, f.summary, SummaryTab::JobType, 0);
    QStringList selected;
    for (int i : f.state.remote.SelectedRows()) selected << f.state.remote.Row(i).caption;
    EXPECT_EQ(selected, QStringList({"N~03121234_0012300000.wav", "D~03121236_0077700456.wav"}));
    ASSERT_EQ(f.shell.opened.size(), 1);
    // The report lists each job of the group by number and leaves out the type12 job.
    const QByteArray report = TempCwd::Read("report3.txt");
    EXPECT_TRUE(report.contains("03121234 S ")) << report.constData();
    EXPECT_TRUE(report.contains("03121236 S ")) << report.constData();
    EXPECT_FALSE(report.contains("03121235")) << report.constData();

    // The Status tab's drill-down reports "Stat" and leaves nothing selected.
    SummaryDrillDown(ctx, f.summary, SummaryTab::Status, 0);
    EXPECT_TRUE(f.state.remote.SelectedRows().isEmpty());
    EXPECT_TRUE(TempCwd::Read("report3.txt").contains("Jobs:  2 "));
    EXPECT_TRUE(TempCwd::Read("report3.txt").contains("03121235"));

    // Dictator by name: both of Dr. Morgan's jobs.
    SummaryDrillDown(ctx, f.summary, SummaryTab::Dictator, 0);
    EXPECT_EQ(f.state.remote.SelectedRows().size(), 2);
}

TEST(StatusSummary, DetailReportNeedsAConnectionAndHelpExplainsTheWindow) {
    Fixture f;
    f.ThreeJobs();
    RecomputeSummary(f.summary, f.state.remote);
    WorkflowContext ctx = f.Context();
    // The fakes never log on, so the detail report stops at the connection warning without
    // selecting or opening anything.
    WriteDetailReport(ctx, f.summary, SummaryTab::JobType, 0);
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_EQ(f.dialogs.shown[0].text,
              "You must be connected to the FTP site in order to create the detail report.");
    EXPECT_EQ(f.dialogs.shown[0].caption, "Telvanto");
    EXPECT_EQ(f.dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(f.state.remote.SelectedRows().isEmpty());
    EXPECT_TRUE(f.shell.opened.isEmpty());

    StatusSummaryHelp(ctx);
    EXPECT_EQ(f.dialogs.shown.last().caption, "What is the Status Summary window?");
    EXPECT_EQ(f.dialogs.shown.last().icon, MsgIcon::Information);
    EXPECT_TRUE(f.dialogs.shown.last().text.startsWith(
        "The Status Summary window displays a summary view of files on the FTP server.  Telvanto "
        "must be connected"));
}

}  // namespace
}  // namespace telvanto
