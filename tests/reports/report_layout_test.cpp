// Every report layout against its golden file, byte for byte, with the
// locale fixed to English (United States) by the test main.
#include "report_fixture.h"
#include "reports/custom_report.h"
#include "reports/quick_report.h"
#include "reports/report_text.h"
#include "reports/tat_report.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

ReportCriteria December() {
    ReportCriteria c;
    c.after = QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    c.before = QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
    return c;
}

// Rows 0 to 3 of the fixture's local list are selected; the quick report must write summary.txt in
// the temporary working directory and pass exactly one path, ending in that name, to the shell to
// open.
TEST(ReportLayout, QuickReportOfTheSelectedRows) {
    ReportFixture f;
    for (int i : {0, 1, 2, 3}) f.local.SetSelected(i, true);
    ASSERT_TRUE(QuickReport(f.local, f.dialogs, f.shell));
    ExpectGolden("summary.txt", TempCwd::Read("summary.txt"));
    ASSERT_EQ(f.shell.opened.size(), 1);
    EXPECT_TRUE(f.shell.opened.first().endsWith("/summary.txt"));
}

TEST(ReportLayout, CustomReportWithoutStatistics) {
    ReportFixture f;
    ReportEnv env = f.Env();
    // The options are brace-initialized in order as criteria, the statistics flag and the flag
    // that the spaces test below sets; here both flags are off.
    ASSERT_TRUE(CustomReport(env, {December(), false, false}));
    ExpectGolden("report1_custom.txt", TempCwd::Read("report1.txt"));
    // Without statistics the word processor fake must record no measuring call at all.
    EXPECT_TRUE(f.words.calls.isEmpty());
}

// The third job's document has no layout counts, the fifth job no document.
TEST(ReportLayout, CustomReportWithStatisticsMeasuresAllDocumentsAtOnce) {
    ReportFixture f;
    ReportEnv env = f.Env();
    ASSERT_TRUE(CustomReport(env, {December(), true, false}));
    ExpectGolden("report1_custom_stats.txt", TempCwd::Read("report1.txt"));
    // Only one measuring call is allowed, and it must carry four documents: five jobs minus the
    // one without a document.
    ASSERT_EQ(f.words.calls.size(), 1);
    EXPECT_EQ(f.words.calls[0].size(), 4);
    // The layout counts are asked for only where they are available, so the third document's
    // missing counts do not stop the report.
    EXPECT_EQ(f.words.layouts[0], LayoutCounts::IfAvailable);
}

TEST(ReportLayout, CustomReportCountsSpacesWhenAskedAndNamesNoGapWhenAllIsKnown) {
    ReportFixture f;
    // Giving the third row's document page and line counts means every measured document has a
    // layout, so the report must not print "not available".
    f.words.stats[DocumentOf(f.local.Row(2).caption)].pages = 5;
    f.words.stats[DocumentOf(f.local.Row(2).caption)].lines = 300;
    ReportEnv env = f.Env();
    // Empty criteria set no date bounds, so all jobs are taken, including the one without a
    // document.
    ASSERT_TRUE(CustomReport(env, {{}, true, true}));
    const QByteArray text = TempCwd::Read("report1.txt");
    EXPECT_FALSE(text.contains("not available"));
    // Characters with spaces: 1800 + 570 + 7000000 + 4800, and the zero line
    // of the job without a document.
    EXPECT_TRUE(text.contains("  11     44    429  1235772  7007170   \r\n")) << text.data();
    // The job without a document still gets a row, with zeros in every count column.
    EXPECT_TRUE(
        text.contains("D 12071414_001230045 Discharge        Smith, Al            0      0      0"
                      "        0        0  12/7/2026 8:00:00 AM\r\n"))
        << text.data();
}

class TatLayout : public ::testing::TestWithParam<int> {};

// The integer parameter is cast to TatFormat, and the golden file name carries the same number.
TEST_P(TatLayout, EachFormat) {
    ReportFixture f;
    ReportEnv env = f.Env();
    const auto format = static_cast<TatFormat>(GetParam());
    ASSERT_TRUE(TatReport(env, format, December()));
    ExpectGolden(QStringLiteral("report1_tat%1.txt").arg(GetParam()), TempCwd::Read("report1.txt"));
}

// Range(1, 7) excludes its end, so formats 1 to 6 are run against report1_tat1.txt to
// report1_tat6.txt.
INSTANTIATE_TEST_SUITE_P(Formats, TatLayout, ::testing::Range(1, 7));

TEST(ReportLayout, TatSummaryWithoutDatesAndTheTitleRule) {
    ReportFixture f;
    ReportEnv env = f.Env();
    // With empty criteria the header has no date lines, so the centered title is followed directly
    // by a blank line and the column header.
    ASSERT_TRUE(TatReport(env, TatFormat::JobTypeSummary, {}));
    const QByteArray text = TempCwd::Read("report1.txt");
    EXPECT_TRUE(text.startsWith("\r\n" + QByteArray(23, ' ') +
                                "Turn Around Time by Job Type Summary Report\r\n\r\nUser ID  "));
    const struct {
        TatFormat format;
        int blanks;
    } titles[] = {{TatFormat::TranscriptionistSummary, 19}, {TatFormat::TranscriptionistDetail, 20},
                  {TatFormat::DictatorSummary, 23},         {TatFormat::DictatorDetail, 24},
                  {TatFormat::JobTypeSummary, 23},          {TatFormat::JobTypeDetail, 24}};
    // The blank counts equal (90 minus the title length) / 2, truncated: the 43-character job type
    // summary title gets 23 blanks, and a 42-character detail title gets 24.
    for (const auto& t : titles)
        EXPECT_EQ(CenteredLine(TatTitle(t.format)),
                  QString(t.blanks, u' ') + TatTitle(t.format) + "\r\n");
    // As printf pads a blank to |(90 - 95) / 2| columns.
    EXPECT_EQ(CenteredLine(QString(95, u'x')), "  " + QString(95, u'x') + "\r\n");
}

}  // namespace
}  // namespace telvanto
