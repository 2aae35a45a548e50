/*
 * Runs LoadLocalJobs on files written into a temporary working directory and checks the rows and
 * what the fake main and busy views were told. A load with no path rebuilds the whole list from
 * the type folders, taking header values from Headers and attachment state from Documents. A load
 * with a path adds that one file. Files older than rules.filterDays are counted as hidden instead
 * of listed, except names marked new. The status panels report counts and totals, and
 * ShowSelectionTotals and SelectAll replace them with figures for the selected rows.
 */
#include "jobs/local_jobs.h"
#include "support/fakes.h"

#include "platform/locale_text.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <limits>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeBusyView;
using test::FakeMainView;
using test::TempCwd;

// The first line of every header file written here, naming the fields whose values follow on the
// second line.
const QByteArray kNames = "\"Account\",\"ReportType\"";

class LocalJobsTest : public ::testing::Test {
protected:
    // The TempCwd member is constructed before SetUp runs, so perm.dat lands in the temporary
    // directory. It holds a single record, so only ID 00123 resolves to a name.
    void SetUp() override {
        now = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
        TempCwd::Write("perm.dat", "[Startup]\nU0=00123Dr. Alice Smith          01000000000000Y\n");
        users.ReloadPermissionList();
    }
    // An empty path asks for a full rebuild; a path adds just that file to the existing list.
    void Load(const QString& path = {}) {
        LoadLocalJobs({list, rules, users, 9, view, busy, now}, path);
    }
    // Records a failure for a missing caption but returns 0 instead of -1, so the caller never
    // indexes with a negative row.
    int RowOf(const QString& caption) const {
        const int i = list.FindCaption(caption);
        EXPECT_GE(i, 0) << caption.toStdString();
        return i < 0 ? 0 : i;
    }

    TempCwd cwd;
    QDateTime now;
    JobRules rules;
    UserDirectory users;
    JobListModel list{LocalListColumns()};
    FakeMainView view;
    FakeBusyView busy;
};

TEST_F(LocalJobsTest, FullRebuildBuildsRowsColumnsIconsAndTotals) {
    const QDateTime recent = now.addDays(-1);
    const QDateTime old = now.addDays(-200);
    const QString job = "D 03121234_0012300456";
    // 1228800 bytes is exactly 1200KB, which this row's length column shows as 20.00min.
    TempCwd::Write("type1/" + job + "07.wav", QByteArray(1228800, 'a'), recent);
    TempCwd::Write("Headers/_ 03121234_00123ABCDE07.hdr",
                   kNames + "\r\n\"General Hospital\",\"Discharge\"\r\n");
    TempCwd::Write("Documents/U 03121234_00123ABCDE07 Report.docx", "d");
    TempCwd::Write("type1/N~03121235_0012300456.mp3", QByteArray(100, 'a'),
                   old);                                          // new: never hidden
    TempCwd::Write("type1/D 03121236_0012300456.wav", "x", old);  // hidden
    TempCwd::Write("type1/_ old.hdr", "x", old);                  // hidden, no row
    TempCwd::Write("type1/_ new.hdr", "x", recent);               // no row
    TempCwd::Write("type3/E 03121237_0012300456.dss", "x", recent);
    TempCwd::Write("type3/E 03121237_0012300456.ds2_", "x",
                   recent);  // four-letter extension unseen

    // The load gives three rows: the recent .wav, the new .mp3 kept despite its age, and the .dss.
    // The two hidden files are the old .wav and the old .hdr, which counts as hidden though .hdr
    // files never become rows. The .ds2_ file fails the three-character extension mask.
    Load();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(view.localPanels[0], "3 jobs (2 hidden)");
    EXPECT_EQ(view.reportViews, QList<JobListId>{JobListId::Local});
    // The view is disabled while the list loads and enabled again afterwards.
    EXPECT_EQ(view.enabledLog, (QList<bool>{false, true}));
    EXPECT_FALSE(busy.visible);
    EXPECT_EQ(busy.history.first(), "Please wait.  Loading local files.");

    const JobRow& r = list.Row(RowOf(job + "07.wav"));
    // 00456 has no record in this perm.dat, so it shows as itself. 07 is the suffix that follows
    // the two IDs in the file name.
    const QStringList want = {"Downloaded", "03121234", "type1",  "Dr. Alice Smith",
                              "00456",      "07",       "1200KB", "20.00min"};
    EXPECT_EQ(r.columns.mid(0, 8), want);
    EXPECT_EQ(r.columns.size(), 23);
    EXPECT_EQ(r.columns[10], "General Hospital");
    EXPECT_EQ(r.columns[11], "Discharge");
    EXPECT_EQ(r.columns[22], "");
    EXPECT_EQ(r.smallIcon, 2);
    EXPECT_EQ(r.stateIcon, 6);  // one document
    // The .mp3 gets small icon 0 where the .wav got 2. With no document it has no state icon (-1).
    EXPECT_EQ(list.Row(RowOf("N~03121235_0012300456.mp3")).smallIcon, 0);
    EXPECT_EQ(list.Row(RowOf("N~03121235_0012300456.mp3")).stateIcon, -1);
    EXPECT_EQ(list.Row(RowOf("E 03121237_0012300456.dss")).columns[2], "type3");
    // Totals add the kilobytes each row shows: 1200, plus 0 for the 100-byte file and 0 for the
    // 1-byte file. The result is grouped with a comma.
    EXPECT_EQ(view.localPanels[1], "Total Size:  1,200KB");
    EXPECT_EQ(view.localPanels[2], "Total Time:  20min");
    EXPECT_EQ(view.localPanels[3], "");
}

TEST_F(LocalJobsTest, CountsRowsInTheStatusBar) {
    Load();
    EXPECT_EQ(view.localPanels[0], "0 jobs");
    TempCwd::Write("type2/D 03121234_0012300456.wav", "x", now);
    // The second load rebuilds the list instead of appending to it, and a single row takes the
    // singular word.
    Load();
    EXPECT_EQ(view.localPanels[0], "1 job");
}

TEST_F(LocalJobsTest, BusyDialogCountsEveryHundredRows) {
    for (int i = 0; i < 250; ++i)
        TempCwd::Write(QString("type4/D 0312%1_0012300456.wav").arg(i, 4, 10, QChar('0')), "", now);
    Load();
    EXPECT_EQ(list.Count(), 250);
    // Progress is reported at each full hundred rows, so 250 rows give updates at 100 and 200
    // only.
    EXPECT_TRUE(busy.history.contains("Please wait.  Loading local files: 100"));
    EXPECT_TRUE(busy.history.contains("Please wait.  Loading local files: 200"));
    EXPECT_FALSE(busy.history.contains("Please wait.  Loading local files: 250"));
}

TEST_F(LocalJobsTest, LargeRebuildsGiveTheSameRowsOnTwoThreads) {
    // Enough jobs for the rows to be built on two threads; every row must
    // still get its own header, documents and names.
    for (int i = 0; i < 2400; ++i) {
        const QString job = QString("0312%1_00123").arg(i, 4, 10, QChar('0'));
        TempCwd::Write(QString("type%1/D %2%3.wav").arg(i % 3 + 1).arg(job).arg("00456"),
                       QByteArray(i, 'v'), now);
        if (i % 2 == 0)
            TempCwd::Write(QString("Headers/_ %1ABCDE.hdr").arg(job),
                           kNames + "\r\n\"Acct " + QByteArray::number(i) + "\"\r\n");
        // Every seventh job gets a document (0, 7 … 2394, which is 343 jobs), and every even one
        // gets a header (1200 jobs). This lets the totals below catch a row that took another
        // row's files.
        if (i % 7 == 0) TempCwd::Write(QString("Documents/U %1ABCDE Report.docx").arg(job), "d");
    }
    Load();
    ASSERT_EQ(list.Count(), 2400);
    int withHeader = 0, withDocument = 0;
    for (const JobRow& r : list.Rows()) {
        // Characters 6 to 9 of each caption are the loop index, so each row can be checked against
        // the files written for it.
        const int i = r.caption.mid(6, 4).toInt();
        EXPECT_EQ(r.columns[10], i % 2 == 0 ? QString("Acct %1").arg(i) : QString())
            << r.caption.toStdString();
        EXPECT_EQ(r.stateIcon, i % 7 == 0 ? 6 : -1) << r.caption.toStdString();
        EXPECT_EQ(r.columns[3], "Dr. Alice Smith");
        EXPECT_EQ(r.columns[2], QString("type%1").arg(i % 3 + 1));
        withHeader += !r.columns[10].isEmpty();
        withDocument += r.stateIcon == 6;
    }
    EXPECT_EQ(withHeader, 1200);
    EXPECT_EQ(withDocument, 343);
    EXPECT_EQ(view.localPanels[0], "2400 jobs");
    EXPECT_FALSE(busy.visible);
}

TEST_F(LocalJobsTest, SingleFileIsAddedSelectedAndKeepsWholeListTotals) {
    TempCwd::Write("type1/D 03121234_0012300456.wav", QByteArray(2048, 'a'), now);
    Load();
    // The folder is named Type12, yet the type column is expected to read type12.
    TempCwd::Write("Type12/D 03121299_0012300456.wav", QByteArray(1024, 'a'), now);
    const int shows = busy.shows;
    // Loading one path adds its row to the list already loaded and marks it selected.
    Load("Type12/D 03121299_0012300456.wav");
    EXPECT_EQ(busy.shows, shows);  // no busy dialog for one file
    ASSERT_EQ(list.Count(), 2);
    const JobRow& added = list.Row(RowOf("D 03121299_0012300456.wav"));
    EXPECT_TRUE(added.selected);
    EXPECT_EQ(added.columns[2], "type12");
    EXPECT_EQ(view.localPanels[0], "2 jobs");
    // Totals still cover the whole list: 2048 bytes as 2KB plus 1024 bytes as 1KB.
    EXPECT_EQ(view.localPanels[1], "Total Size:  3KB");
}

TEST_F(LocalJobsTest, SelectionTotalsAndSelectAll) {
    TempCwd::Write("type1/D 03121234_0012300456.wav", QByteArray(61440, 'a'), now);   // 60 KB
    TempCwd::Write("type1/D 03121235_0012300456.mp3", QByteArray(358400, 'a'), now);  // 350 KB
    TempCwd::Write("type1/D 03121236_0012300456.dss", QByteArray(1024, 'a'), now);
    Load();
    list.SetSelected(RowOf("D 03121234_0012300456.wav"), true);
    // ShowSelectionTotals replaces the panels with figures for the selected rows, giving the
    // list's full count in brackets.
    ShowSelectionTotals(list, rules, view);
    EXPECT_EQ(view.localPanels[0], "1 job(s) selected (3 Total)");
    EXPECT_EQ(view.localPanels[1], "File Size:  60KB");
    EXPECT_EQ(view.localPanels[2], "Job Time:  1min");

    // SelectAll marks every row and shows their sum: 60 + 350 + 1 = 411KB.
    SelectAll(&list, rules, view);
    EXPECT_EQ(view.localPanels[0], "3 job(s) selected (3 Total)");
    EXPECT_EQ(view.localPanels[1], "File Size:  411KB");
    EXPECT_EQ(view.localPanels[2], "Job Time:  2min");

    view.localPanels.clear();
    SelectAll(nullptr, rules, view);  // no list has the focus
    // With no list nothing is written, so the panels stay empty.
    EXPECT_TRUE(view.localPanels.isEmpty());
}

TEST_F(LocalJobsTest, AttachmentIndicatorCountsDocumentsAndDone) {
    TempCwd::Write("type1/D 03121234_0012300456.wav", "", now);
    TempCwd::Write("type1/E 03121235_0012300456.wav", "", now);
    TempCwd::Write("type1/A 03121236_0012300456.wav", "", now);
    TempCwd::Write("Documents/U 03121234_00123XXXXX notes.txt", "t");
    TempCwd::Write("Documents/Done/U 03121236_00123XXXXX a.doc", "t");
    TempCwd::Write("Documents/U 03121236_00123XXXXX notes.txt", "t");
    TempCwd::Write("Documents/U 03121235_00123XXXXX b.doc", "t");
    Load();
    // The state icon depends on the status letter and the documents found. D with one document in
    // Documents gives 0, and E with one gives 7. A, with one document in Documents and one in
    // Documents/Done, gives 1.
    EXPECT_EQ(list.Row(RowOf("D 03121234_0012300456.wav")).stateIcon, 0);
    EXPECT_EQ(list.Row(RowOf("E 03121235_0012300456.wav")).stateIcon, 7);
    EXPECT_EQ(list.Row(RowOf("A 03121236_0012300456.wav")).stateIcon, 1);
}

TEST_F(LocalJobsTest, DayCountsOfAnySizeGiveADate) {
    TempCwd::Write("type1/D 03121234_0012300456.wav", "", now.addDays(-1));
    TempCwd::Write("type1/D 03121235_0012300456.wav", "", now.addDays(-200));
    TempCwd::Write("type1/N 03121236_0012300456.wav", "", now.addDays(-200));  // new: never hidden
    // Negative counts show only what is never hidden; counts beyond a century
    // show everything of the last hundred years.
    struct Case {
        int days;
        const char* panel;
    } cases[] = {
        {std::numeric_limits<int>::min(), "1 job (2 hidden)"},
        {-5, "1 job (2 hidden)"},
        {120, "2 jobs (1 hidden)"},
        {std::numeric_limits<int>::max(), "3 jobs"},
    };
    for (const auto& c : cases) {
        // Each case reloads the whole list with a new day count. The day-old file appears from 120
        // on, and the 200-day-old D file only at the int maximum.
        rules.filterDays = c.days;
        Load();
        EXPECT_EQ(view.localPanels[0], c.panel) << c.days;
    }
}

TEST_F(LocalJobsTest, HeaderThatIsNoRegularFileLeavesTheColumnsEmpty) {
    // Each would hang or read without end if opened and read blindly.
    TempCwd::Write("type1/D 03121234_0012300456.wav", "", now);
    TempCwd::Write("type1/D 03121235_0012300456.wav", "", now);
    TempCwd::Write("type1/D 03121236_0012300456.wav", "", now);
    TempCwd::Write("type1/D 03121237_0012300456.wav", "", now);
    QDir().mkpath("Headers");
    // Job 03121234 gets a FIFO, 03121235 a link to an endless device, 03121236 a directory, and
    // only 03121237 a regular header.
    ASSERT_EQ(mkfifo("Headers/_ 03121234_00123ABCDE.hdr", 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", "Headers/_ 03121235_00123ABCDE.hdr"));
    QDir().mkpath("Headers/_ 03121236_00123ABCDE.hdr");
    TempCwd::Write("Headers/_ 03121237_00123ABCDE.hdr", kNames + "\r\n\"Clinic\"\r\n");
    Load();
    ASSERT_EQ(list.Count(), 4);
    for (const JobRow& r : list.Rows()) {
        const QString want = r.caption.startsWith("D 03121237") ? "Clinic" : "";
        // Text(11) is the first header value. The refused headers leave it empty while the row
        // still has all 23 columns.
        EXPECT_EQ(r.Text(11), want) << r.caption.toStdString();
        EXPECT_EQ(r.columns.size(), 23);
    }
}

TEST_F(LocalJobsTest, EveryColumnIsAnsweredForFindAndReports) {
    const QDateTime when = now.addDays(-1);
    // 2 * 1024 * 102 bytes is exactly 204KB; for this .dss file the length column reads 2.00min.
    TempCwd::Write("type2/C 03121234_0012300456.dss", QByteArray(2 * 1024 * 102, 'a'), when);
    TempCwd::Write("Headers/_ 03121234_00123ABCDE.hdr",
                   kNames +
                       "\r\n\"Acct\",\"Rep\",\"Fi\",\"La\",\"MR\",\"PN\",\"DP\",\"AP\","
                       "\"VD\",\"RD\",\"M1\",\"M2\",\"TI\"\r\n");
    Load();
    ASSERT_EQ(list.Count(), 1);
    const JobRow& r = list.Row(0);
    // The expected texts run from the caption through status, job number, type and resolved first
    // user. Then come the unresolved second ID, empty suffix, size, length, modified time,
    // creation time and the thirteen header values.
    const QStringList want = {"C 03121234_0012300456.dss",
                              "Completed",
                              "03121234",
                              "type2",
                              "Dr. Alice Smith",
                              "00456",
                              "",
                              "204KB",
                              "2.00min",
                              DateTimeText(when),
                              r.Text(10),
                              "Acct",
                              "Rep",
                              "Fi",
                              "La",
                              "MR",
                              "PN",
                              "DP",
                              "AP",
                              "VD",
                              "RD",
                              "M1",
                              "M2",
                              "TI"};
    ASSERT_EQ(list.columnCount(), want.size());
    for (int c = 0; c < list.columnCount(); ++c) {
        EXPECT_EQ(r.Text(c), want[c]) << c;
        // The model's display data must give the same text as Text for every column, so find and
        // reports see what the list shows.
        EXPECT_EQ(list.data(list.index(0, c), Qt::DisplayRole).toString(), want[c]) << c;
    }
    EXPECT_FALSE(r.Text(10).isEmpty());  // the creation time
}

}  // namespace
}  // namespace telvanto
