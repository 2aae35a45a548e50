// How the reports run: which jobs they take, the busy dialog and its Cancel,
// the jobs they must leave out, the turn-around arithmetic, files that
// cannot be written, and the CSV tables.
#include "jobs/job_sort.h"
#include "report_fixture.h"
#include "reports/custom_report.h"
#include "reports/named_report.h"
#include "reports/quick_report.h"
#include "reports/report_text.h"
#include "reports/tat_report.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "support/missing.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

// The names of the jobs in a custom report without statistics.
QStringList ReportedNames(const QByteArray& text) {
    // The body of the report starts after the first line that begins with a dash and ends at the
    // next empty line; each name is the first 20 characters of a body line, trimmed.
    QStringList names;
    const QStringList lines = QString::fromUtf8(text).split(QStringLiteral("\r\n"));
    bool body = false;
    for (const QString& line : lines) {
        if (line.startsWith(u'-')) {
            body = true;
            continue;
        }
        if (body && line.isEmpty()) break;
        if (body) names.append(line.left(20).trimmed());
    }
    return names;
}

TEST(ReportCriteria, EachTextMatchesAtTheStartOnlyAndIgnoresCase) {
    const struct {
        const char* what;
        QString ReportCriteria::*field;
        const char* value;
        QStringList jobs;  // first 20 characters of the names reported
    } cases[] = {
        {"last name prefix",
         &ReportCriteria::lastName,
         "smi",
         {"D 12031234_001230045", "U 12061313_007770045", "D 12071414_001230045"}},
        {"inside the name", &ReportCriteria::lastName, "mith", {}},
        {"account any case, blanks trimmed",
         &ReportCriteria::account,
         "  GENERAL hosp ",
         {"D 12031234_001230045", "A 12051212_001230099", "D 12071414_001230045"}},
        {"job type is a prefix too",
         &ReportCriteria::jobType,
         "type1",
         {"C~12041111_007770099", "A 12051212_001230099"}},
        {"file name anywhere",
         &ReportCriteria::fileNameContains,
         "0077700",
         {"C~12041111_007770099", "U 12061313_007770045"}},
        {"report type cut to 40",
         &ReportCriteria::reportType,
         "consultation summary long and then more than forty characters",
         {}},
        {"med rec no. as stored",
         &ReportCriteria::medRecNo,
         "mr-000",
         {"D 12031234_001230045", "A 12051212_001230099", "U 12061313_007770045",
          "D 12071414_001230045"}},
    };
    // Each case gets a fresh fixture and sets a single criterion through the pointer to member, so
    // no criterion is left over from an earlier case.
    for (const auto& c : cases) {
        ReportFixture f;
        ReportEnv env = f.Env();
        CustomReportOptions o;
        o.criteria.*(c.field) = QString::fromUtf8(c.value);
        ASSERT_TRUE(CustomReport(env, o)) << c.what;
        EXPECT_EQ(ReportedNames(TempCwd::Read("report1.txt")), c.jobs) << c.what;
    }
}

// A sixth row whose date cannot be read is added: it must pass when no dates are checked, and it
// must be left out and logged once bounds are set.
TEST(ReportCriteria, DatesBoundTheFileDateAndUncheckedDatesPassEveryRow) {
    ReportFixture f;
    JobSample odd = FiveJobs()[0];
    odd.name = "D 12091515_0012300456.wav";
    odd.modified = "no date";
    f.local.AddRow(MakeReportRow(odd));
    ReportEnv env = f.Env();

    ASSERT_TRUE(CustomReport(env, {}));
    // Without date bounds the unreadable date is never looked at, so all six rows are reported and
    // nothing is logged.
    EXPECT_EQ(ReportedNames(TempCwd::Read("report1.txt")).size(), 6);
    EXPECT_TRUE(f.logged.isEmpty());

    CustomReportOptions o;
    o.criteria.after = QDateTime(QDate(2026, 12, 4), QTime(0, 0));
    o.criteria.before = QDateTime(QDate(2026, 12, 5), QTime(9, 5));
    ASSERT_TRUE(CustomReport(env, o));
    // Both ends belong to the range.
    EXPECT_EQ(ReportedNames(TempCwd::Read("report1.txt")),
              QStringList({"C~12041111_007770099", "A 12051212_001230099"}));
    EXPECT_EQ(f.logged, QStringList({"Left out of the report: D 12091515_0012300456.wav "
                                     "(its date does not read as a date)"}));
}

// Two bad rows are added, one with a size that is no number and one with a length that is no
// number; neither may change the totals of the five good jobs.
TEST(CustomReport, ASizeOrLengthThatIsNoNumberLeavesTheJobOutAndSaysSoInTheLog) {
    ReportFixture f;
    JobSample bad = FiveJobs()[0];
    bad.name = "D 12091515_0012300456.wav";
    bad.size = "12xKB";
    f.local.AddRow(MakeReportRow(bad));
    bad.name = "D 12091516_0012300456.wav";
    bad.size = "12KB";
    bad.length = "min";
    f.local.AddRow(MakeReportRow(bad));
    ReportEnv env = f.Env();
    ASSERT_TRUE(CustomReport(env, {}));
    const QByteArray text = TempCwd::Read("report1.txt");
    EXPECT_EQ(ReportedNames(text).size(), 5);
    EXPECT_TRUE(text.endsWith("Total Jobs:  5       Total Length:  1,068 min\r\n")) << text.data();
    // The log keeps the order in which the bad rows were added, one line for each row.
    EXPECT_EQ(f.logged,
              QStringList({"Left out of the report: D 12091515_0012300456.wav (its size is not a "
                           "number)",
                           "Left out of the report: D 12091516_0012300456.wav (its length is not "
                           "a number)"}));
}

TEST(CustomReport, TheBusyDialogListsTheJobsAndCancelStillWritesTheTotals) {
    ReportFixture f;
    // The hook runs on each event pump during the report. Here it checks that the busy dialog is
    // up and the main window was disabled exactly once, then requests Cancel once two busy
    // messages have been shown.
    f.main.onProcessEvents = [&] {
        EXPECT_TRUE(f.busy.visible);
        EXPECT_EQ(f.main.enabledLog, QList<bool>({false}));
        if (f.busy.history.size() == 2) f.busy.cancelRequested = true;
    };
    ReportEnv env = f.Env();
    ASSERT_TRUE(CustomReport(env, {{}, true, false}));
    // Cancel came after the second job was gathered, so only the first job is reported, yet the
    // counting step for its single document still starts.
    EXPECT_EQ(f.busy.history, QStringList({"Getting info for D 12031234_0012300456.wav",
                                           "Getting info for C~12041111_0077700999017.dss",
                                           "Counting 1 documents"}));
    EXPECT_FALSE(f.busy.visible);
    // The main window is disabled at the start and enabled again at the end, even after Cancel.
    EXPECT_EQ(f.main.enabledLog, QList<bool>({false, true}));
    const QByteArray text = TempCwd::Read("report1.txt");
    // Cancel stands for the counting too: the word processor is not waited for.
    EXPECT_EQ(f.words.cancelHooks, QList<bool>({true}));
    EXPECT_TRUE(text.contains("Pages and lines: not available\r\n")) << text.data();
    // replace(0, 8, "Totals: ") overwrites the first 8 of the 57 blanks, so the label keeps a
    // field 57 columns wide before the sums.
    EXPECT_TRUE(text.contains(QByteArray(57, ' ').replace(0, 8, "Totals: ") +
                              "        14             310     1500   \r\n"))
        << text.data();
    EXPECT_TRUE(text.endsWith("\r\nTotal Jobs:  1       Total Length:  4 min\r\n"));
    EXPECT_EQ(f.shell.opened.size(), 1);
}

// The Cancel here is pressed during the measuring step, not during gathering, so all five jobs are
// already collected.
TEST(CustomReport, CancelWhileCountingStopsTheWordProcessorAndStillWritesTheTotals) {
    ReportFixture f;
    // The user presses Cancel while the word processor counts.
    f.words.onMeasure = [&] { f.busy.cancelRequested = true; };
    ReportEnv env = f.Env();
    ASSERT_TRUE(CustomReport(env, {{}, true, false}));
    EXPECT_EQ(f.words.cancelHooks, QList<bool>({true}));
    EXPECT_FALSE(f.busy.visible);
    const QByteArray text = TempCwd::Read("report1.txt");
    EXPECT_TRUE(text.contains("Pages and lines: not available\r\n")) << text.data();
    // Paragraphs, words and characters of the four documents; no page or line sums.
    EXPECT_TRUE(text.contains(QByteArray(57, ' ').replace(0, 8, "Totals: ") +
                              "        44         1235772  6005980   \r\n"))
        << text.data();
    EXPECT_TRUE(text.endsWith("\r\nTotal Jobs:  5       Total Length:  1,068 min\r\n"))
        << text.data();
    EXPECT_EQ(f.shell.opened.size(), 1);
}

// Statistics without a word processor must fail before anything is written or shown: one warning
// box, no report file, and no busy dialog.
TEST(CustomReport, StatisticsWithoutAWordProcessorSayWhyAndWriteNothing) {
    ReportFixture f;
    ReportEnv env = f.Env();
    env.words = nullptr;
    EXPECT_FALSE(CustomReport(env, {{}, true, false}));
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_EQ(f.dialogs.shown[0].text, WordProcessorMissingMessage());
    EXPECT_EQ(f.dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(QFileInfo::exists("report1.txt"));
    EXPECT_EQ(f.busy.shows, 0);
}

TEST(ReportFiles, TheEarlierReportStaysUntilTheNewOneIsCompleteAndAFolderInItsPlaceIsKept) {
    ReportFixture f;
    TempCwd::Write("report1.txt", "earlier report");
    bool checked = false;
    // The measuring step runs in the middle of the report, so seeing the old text here shows the
    // file is not written over before the new report is complete.
    f.words.onMeasure = [&] {
        EXPECT_EQ(TempCwd::Read("report1.txt"), "earlier report");
        checked = true;
    };
    ReportEnv env = f.Env();
    ASSERT_TRUE(CustomReport(env, {{}, true, false}));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(TempCwd::Read("report1.txt").contains("Custom Report"));
    // Listing files, hidden ones included, shows that only report1.txt is left, with no other file
    // from the run.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList({"report1.txt"}));

    f.words.onMeasure = nullptr;
    ASSERT_TRUE(QFile::remove("report1.txt"));
    // A folder takes the report's name, so neither the custom nor the TAT report can write its
    // file.
    ASSERT_TRUE(QDir().mkdir("report1.txt"));
    f.shell.opened.clear();
    for (int format = 0; format <= 1; ++format) {
        f.dialogs.shown.clear();
        EXPECT_FALSE(format == 0 ? CustomReport(env, {})
                                 : TatReport(env, TatFormat::DictatorDetail, {}));
        ASSERT_EQ(f.dialogs.shown.size(), 1);
        EXPECT_EQ(f.dialogs.shown[0].text, "Error opening file");
        EXPECT_EQ(f.dialogs.shown[0].caption, "Error2");
    }
    // A failed write must not remove the folder, open anything or leave a stray file.
    EXPECT_TRUE(QFileInfo("report1.txt").isDir());
    EXPECT_TRUE(f.shell.opened.isEmpty());
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden), QStringList());

    // The quick report names the program in its box.
    ASSERT_TRUE(QDir().mkdir("summary.txt"));
    f.local.SetSelected(0, true);
    EXPECT_FALSE(QuickReport(f.local, f.dialogs, f.shell));
    EXPECT_EQ(f.dialogs.shown.last().caption, "Telvanto");
}

TEST(ReportFiles, AViewerNamedInFtpIniOpensTheReports) {
    ReportFixture f;
    // With a ReportViewer entry in ftp.ini in the working directory, the report is started with
    // that viewer and not opened through the shell.
    TempCwd::Write("ftp.ini", "[Startup]\r\nWordStats=1\r\nReportViewer=mousepad\r\n");
    f.local.SetSelected(1, true);
    ASSERT_TRUE(QuickReport(f.local, f.dialogs, f.shell));
    ASSERT_EQ(f.shell.started.size(), 1);
    // The started entry is expected as the viewer name, a bar, then the absolute path of
    // summary.txt.
    EXPECT_EQ(f.shell.started[0], "mousepad|" + QFileInfo("summary.txt").absoluteFilePath());
    EXPECT_TRUE(f.shell.opened.isEmpty());
}

TEST(QuickReport, NoSelectionSaysSo) {
    ReportFixture f;
    EXPECT_FALSE(QuickReport(f.local, f.dialogs, f.shell));
    ASSERT_EQ(f.dialogs.shown.size(), 1);
    EXPECT_EQ(f.dialogs.shown[0].text, "No jobs have been selected.");
    EXPECT_EQ(f.dialogs.shown[0].icon, MsgIcon::Information);
}

TEST(TatReport, HoursAndMinutes) {
    const struct {
        double minutes;
        const char* text;
    } cases[] = {{125, "02:05"},  {6000, "100:00"}, {-90.7, "-01:30"},
                 {0, "00:00"},    {59.99, "00:59"}, {-0.5, "00:00"},
                 {-60, "-01:00"}, {61, "01:01"},    {600000, "10000:00"}};
    // Minutes are cut toward zero before they are split into hours and minutes: 59.99 gives 00:59
    // and -90.7 gives -01:30. -0.5 cuts to zero and shows no sign, and hours grow past two digits,
    // as in 10000:00.
    for (const auto& c : cases) EXPECT_EQ(HoursMinutesText(c.minutes), c.text) << c.minutes;
}

TEST(TatReport, TimeRunsFromTheEarlierOfTheDictationDayEndAndTheFileTime) {
    const QDateTime file(QDate(2026, 12, 3), QTime(14, 30));
    // Characters 2 to 5 of the name, 1203, are read as month 12 and day 03, and the year comes
    // from the file time; the day ends at 23:59:59.
    const QDateTime end = DictationEnd("D 12031234_0012300456.wav", file);
    EXPECT_EQ(end, QDateTime(QDate(2026, 12, 3), QTime(23, 59, 59)));
    // The file was written before the day ended: measured from the file.
    EXPECT_DOUBLE_EQ(TurnAroundMinutes(end, file, QDateTime(QDate(2026, 12, 3), QTime(16, 35))),
                     125);
    // Written days later: measured from the end of the dictation day.
    const QDateTime late(QDate(2026, 12, 9), QTime(8, 0));
    // The file is dated Dec 9, so the start is the earlier end of the dictation day, Dec 3
    // 23:59:59; the document time Dec 4 00:59:59 is then 60 minutes later.
    EXPECT_DOUBLE_EQ(TurnAroundMinutes(DictationEnd("D 12031234_0012300456.wav", late), late,
                                       QDateTime(QDate(2026, 12, 4), QTime(0, 59, 59))),
                     60);
    // A document older than the start.
    EXPECT_LT(TurnAroundMinutes(end, file, QDateTime(QDate(2026, 12, 3), QTime(8, 0))), 0);
    // The year is the file's; no month 13.
    EXPECT_EQ(DictationEnd("D 01311234_x", file).date(), QDate(2026, 1, 31));
    // A month of 13 and a name too short to hold the date both give an invalid end.
    EXPECT_FALSE(DictationEnd("D 13011234_x", file).isValid());
    EXPECT_FALSE(DictationEnd("D", file).isValid());
}

TEST(TatReport, JobsWithoutDocumentsOrDatesAreNotCountedAndTheSortComesBack) {
    ReportFixture f;
    JobSample odd = FiveJobs()[0];
    odd.name = "D 13091515_0012300456.wav";  // no such month
    f.local.AddRow(MakeReportRow(odd));
    // AddDocument gives the new sixth row a document, so it is left out only because of its date
    // and not for lacking a document.
    f.AddDocument(5, Stats(1, 1, 1, 1, 1, 1, QDateTime(QDate(2026, 12, 9), QTime(1, 0))));
    // The list is sorted on column 9, descending, before the report runs; afterwards the rows, the
    // sort column and the order must all be the same.
    SortJobList(f.local, false, 9);
    QStringList before;
    for (const JobRow& r : f.local.Rows()) before << r.caption;
    ReportEnv env = f.Env();
    ASSERT_TRUE(TatReport(env, TatFormat::TranscriptionistDetail, {}));
    QStringList after;
    for (const JobRow& r : f.local.Rows()) after << r.caption;
    EXPECT_EQ(after, before);
    EXPECT_EQ(f.local.SortColumn(), 9);
    EXPECT_FALSE(f.local.Ascending());
    EXPECT_EQ(f.logged, QStringList({"Left out of the report: D 13091515_0012300456.wav (no "
                                     "dictation date in its name)"}));
    // Creation dates need no layout.
    ASSERT_EQ(f.words.layouts.size(), 1);
    EXPECT_EQ(f.words.layouts[0], LayoutCounts::Skip);
    // Four jobs are counted: five jobs, less the one without a document; the row with month 13 is
    // left out and logged.
    EXPECT_TRUE(TempCwd::Read("report1.txt").contains("Total Jobs:  4 "));
}

TEST(TatReport, NoDocumentsGiveTheTitleAndHeaderOnly) {
    ReportFixture f;
    // Removing the Documents folder leaves no document at all, so the report ends at its 90-dash
    // header rule and nothing is measured.
    ASSERT_TRUE(QDir("Documents").removeRecursively());
    ReportEnv env = f.Env();
    ASSERT_TRUE(TatReport(env, TatFormat::DictatorSummary, {}));
    const QByteArray text = TempCwd::Read("report1.txt");
    EXPECT_TRUE(text.endsWith(QByteArray(90, '-') + "\r\n")) << text.data();
    EXPECT_TRUE(f.words.calls.isEmpty());
}

TEST(TatReport, CancelEndsTheSearchAndTheFoundJobsAreReported) {
    ReportFixture f;
    f.main.onProcessEvents = [&] {
        // Cancel is requested once the third busy message appears; the two jobs already found are
        // still written, and the window is enabled again.
        if (f.busy.history.size() == 3) f.busy.cancelRequested = true;
    };
    ReportEnv env = f.Env();
    ASSERT_TRUE(TatReport(env, TatFormat::JobTypeSummary, {}));
    EXPECT_TRUE(TempCwd::Read("report1.txt").contains("Total Jobs:  2 "));
    EXPECT_FALSE(f.busy.visible);
    EXPECT_EQ(f.main.enabledLog.last(), true);
}

// Reads a CSV file with Debian's Python and its csv module; the rows as JSON.
QJsonArray ReadCsvWithPython(const QString& path) {
    QProcess p;
    // Python's csv reader with strict=True raises an error on bad quoting, and newline='' keeps
    // line breaks that sit inside quoted fields.
    p.start("/usr/bin/python3", {"-c",
                                 "import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                                 path});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // If the script fails, its output does not parse as a JSON array, so an empty array comes back
    // and the row count check fails.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

TEST(ReportCsv, EveryReportReadsBackWithPythonsCsvModule) {
    // Without the interpreter the test is reported through TELVANTO_MISSING.
    if (!QFileInfo::exists("/usr/bin/python3")) TELVANTO_MISSING("no /usr/bin/python3");
    ReportFixture f;
    JobSample odd = FiveJobs()[0];
    odd.name = "D 12091515_0012300456.wav";
    // A comma, double quotes, non-ASCII letters and a CRLF inside the last name check the CSV
    // quoting of every report.
    odd.reportType = "Consult, \"long\" — Ünïcode";
    odd.lastName = " Smith\r\nJr ";
    f.local.AddRow(MakeReportRow(odd));
    ReportEnv env = f.Env();
    const struct {
        ReportKind kind;
        bool stats;
        int columns;
        int rows;
    } cases[] = {{ReportKind::Quick, false, 5, 6},
                 {ReportKind::Custom, false, 5, 6},
                 {ReportKind::Custom, true, 9, 6},
                 {ReportKind::TatDictDetail, false, 9, 4},
                 {ReportKind::TatTypeSummary, false, 9, 4}};
    for (const auto& c : cases) {
        ReportRequest r;
        r.kind = c.kind;
        r.statistics = c.stats;
        r.csvPath = "out.csv";
        QString written;
        f.shell.opened.clear();
        ASSERT_TRUE(WriteNamedReport(r, env, &written));
        EXPECT_TRUE(f.shell.opened.isEmpty());
        EXPECT_EQ(QFileInfo(written).fileName(), "out.csv");
        const QJsonArray rows = ReadCsvWithPython("out.csv");
        // Each file holds one header row plus the data rows; every row, the header included, must
        // have the same column count.
        ASSERT_EQ(rows.size(), c.rows + 1) << static_cast<int>(c.kind);
        for (const auto& row : rows) EXPECT_EQ(row.toArray().size(), c.columns);
        if (c.kind == ReportKind::Custom) {
            const QJsonArray last = rows.last().toArray();
            EXPECT_EQ(last[1].toString(), odd.reportType);
            // The blanks around the last name are trimmed, the CRLF inside it is kept, and it is
            // joined to the first name with a comma and a space.
            EXPECT_EQ(last[2].toString(), "Smith\r\nJr, Ann");
        }
        if (c.kind == ReportKind::TatDictDetail) {
            EXPECT_EQ(rows[1].toArray()[8].toString(), "100:00");
        }
    }
    // A CSV file that cannot be made.
    ReportRequest r;
    r.kind = ReportKind::Custom;
    r.csvPath = "no/such/folder/out.csv";
    // A path in a folder that does not exist cannot be opened, so the call fails and shows the
    // same error box as the text reports.
    EXPECT_FALSE(WriteNamedReport(r, env));
    EXPECT_EQ(f.dialogs.shown.last().text, "Error opening file");
}

TEST(NamedReport, NamesDatesAndTheQuickReportOfMatchingRows) {
    EXPECT_EQ(ReportKindFromName("tat-type-detail"), ReportKind::TatTypeDetail);
    EXPECT_EQ(ReportKindFromName("quick"), ReportKind::Quick);
    // The bare name "tat" is no kind, so the lookup gives an empty result.
    EXPECT_FALSE(ReportKindFromName("tat"));
    // With the end-of-day flag set, a date gives its last second, 23:59:59; a date that is not
    // year-month-day gives no value.
    EXPECT_EQ(ParseReportDate("2026-12-05", true),
              QDateTime(QDate(2026, 12, 5), QTime(23, 59, 59)));
    EXPECT_FALSE(ParseReportDate("5/12/2026", false));

    ReportFixture f;
    ReportEnv env = f.Env();
    ReportRequest r;
    r.criteria.account = "general";
    r.criteria.before = ParseReportDate("2026-12-05", true);
    QString written;
    // The request's kind is left as it stands, and the file it writes is summary.txt; the account
    // prefix "general" and the Dec 5 bound leave two jobs.
    ASSERT_TRUE(WriteNamedReport(r, env, &written));
    EXPECT_EQ(QFileInfo(written).fileName(), "summary.txt");
    EXPECT_TRUE(TempCwd::Read("summary.txt").endsWith("\r\nTotal Jobs:  2  \r\n"));
}

}  // namespace
}  // namespace telvanto
