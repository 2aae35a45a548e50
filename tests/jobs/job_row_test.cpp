/*
 * Checks how job rows are built from a file name, a size and a time, and how their texts are read
 * back. MakeRemoteRow and MakeLocalRow share the first nine column texts and resolve user IDs
 * through a UserDirectory. A local row carries 23 columns, and ReadHeaderColumns fills those from
 * index 10 on from a header file. Text(0) is the caption, Text(c) is columns[c - 1], and any index
 * past the end reads as empty. The last test sorts a JobListModel of such rows to show that
 * sorting reads the shown texts, numbers and resolved names.
 */
#include "jobs/job_row.h"
#include "jobs/job_sort.h"
#include "jobs/local_jobs.h"
#include "jobs/user_directory.h"
#include "platform/locale_text.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::TempCwd;

// Each record starts with the five-character ID that the name lookups match, so 00123 resolves to
// Dr. Alice Smith and 00456 to Bob Jones.
UserDirectory Users() {
    UserDirectory users;
    users.SetRecords({"00123Dr. Alice Smith          01000000000000Y",
                      "00456Bob Jones                02050000000000N"});
    return users;
}

TEST(JobRow, BothListsShareTheFirstNineColumnsAndDifferOnlyInSizeRounding) {
    const UserDirectory users = Users();
    const JobRules rules;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString name = "D~03121234_0012300456.wav";
    // The size is 700 bytes over 1200KB. The remote row cuts the fraction off and shows 1200KB,
    // while its length, 20.01min, follows from the full byte count.
    const JobRow remote = MakeRemoteRow(name, "type3", 1228800 + 700, when, users, rules);
    EXPECT_EQ(remote.caption, name);
    EXPECT_EQ(remote.smallIcon, 2);
    EXPECT_EQ(remote.columns.ToList(),
              (QStringList{"Stat Downloaded", "03121234", "type3", "Dr. Alice Smith", "Bob Jones",
                           "", "1200KB", "20.01min", DateTimeText(when)}));
    // Text(0) answers with the caption and every later index c with columns[c - 1], which is why
    // the column numbers in these tests run one above the list indexes.
    for (int c = 0; c <= 9; ++c) EXPECT_EQ(remote.Text(c), c == 0 ? name : remote.columns[c - 1]);
    EXPECT_EQ(remote.Text(10), "");  // the remote list has no tenth column

    // A local entry with the same name, size and times, so only the size text may differ from the
    // remote row.
    DirEntry entry{name, false, 1228800 + 700, when.toUTC(), when.toUTC()};
    const JobRow local = MakeLocalRow(entry, "type3", rules, users);
    // The local row has all 23 columns even before any header is read. Its Text(10) holds the
    // creation time taken from the entry.
    EXPECT_EQ(local.columns.size(), 23);
    // 700 of 1024 bytes is more than half, so the local row rounds up to 1201KB; every other text
    // matches the remote row.
    EXPECT_EQ(local.columns.mid(0, 9),
              remote.columns.ToList().replaceInStrings("1200KB", "1201KB"));
    EXPECT_EQ(local.Text(10), DateTimeText(when));
}

TEST(JobRow, SizeRoundingOfEachList) {
    // The local list rounds to the nearest kilobyte (halves up), the remote
    // list cuts the fraction off; selection totals and sorting read the
    // number each list shows.
    struct Case {
        qint64 bytes;
        const char* local;
        const char* remote;
    } cases[] = {
        {0, "0KB", "0KB"},          {511, "0KB", "0KB"},        {512, "1KB", "0KB"},
        {1023, "1KB", "0KB"},       {1536, "2KB", "1KB"},       {2560, "3KB", "2KB"},
        {240000, "234KB", "234KB"}, {240128, "235KB", "234KB"}, {-1536, "-2KB", "-1KB"},
    };
    const UserDirectory users;
    const JobRules rules;
    for (const auto& c : cases) {
        // Both rows get an empty date, so only the size rounding tells them apart. For -1536
        // bytes, -1.5 rounds away from zero to -2 locally and is cut toward zero to -1 remotely.
        const JobRow remote = MakeRemoteRow("D 1.wav", "type1", c.bytes, {}, users, rules);
        const JobRow local =
            MakeLocalRow({"D 1.wav", false, c.bytes, {}, {}}, "type1", rules, users);
        EXPECT_EQ(local.Text(7), c.local) << c.bytes;
        // The same text as the fixed-point format of the exact quotient.
        EXPECT_EQ(local.Text(7), FixedNumberText(c.bytes / 1024.0, 0) + "KB") << c.bytes;
        EXPECT_EQ(remote.Text(7), c.remote) << c.bytes;
        // chopped(2) drops the KB suffix, so the parsed text must equal the row's stored kilobyte
        // count.
        EXPECT_EQ(local.SizeKilobytes(), ParseFixedNumber(local.Text(7).chopped(2))) << c.bytes;
        EXPECT_EQ(remote.SizeKilobytes(), ParseFixedNumber(remote.Text(7).chopped(2))) << c.bytes;
        EXPECT_EQ(remote.Text(9), "");  // no date, no text
    }
}

TEST(JobRow, KeptTextsAndChangedTextsStillAnswerEveryReader) {
    const UserDirectory users = Users();
    const JobRules rules;
    // 4096 bytes is exactly 4KB under either rounding, so the size check below doesn't depend on
    // which list's rule applies.
    JobRow row = MakeRemoteRow("N 03121234_0012300456.wav", "type1", 4096, {}, users, rules);
    const QStringList before = row.columns.ToList();
    row.columns[3] = "Someone Else";  // writing keeps every text, then changes one
    // Once a text is written, the row no longer refers to a source record. The untouched texts and
    // the size number stay as they were.
    EXPECT_EQ(row.columns.Record(), nullptr);
    EXPECT_EQ(row.Text(4), "Someone Else");
    EXPECT_EQ(row.Text(7), before[6]);
    EXPECT_EQ(row.SizeKilobytes(), 4);

    // Rows given their texts keep them, as before.
    JobRow given{"x.wav", {"New", "", "type1"}, -1, -1, false, {}};
    EXPECT_EQ(given.columns.size(), 3);
    EXPECT_EQ(given.Text(3), "type1");
    // An index past the three given texts reads as empty instead of failing.
    EXPECT_EQ(given.Text(12), "");
}

TEST(JobRow, HeaderColumnsAreReplacedOrAppended) {
    TempCwd cwd;
    const JobRules rules;
    const UserDirectory users;
    const QString job = "D 03121234_0012300456";
    // The header name differs from the job name in its first character and in the five characters
    // after the first ID. The job number, the first ID and the suffix 07 line up.
    TempCwd::Write("Headers/_ 03121234_00123ABCDE07.hdr",
                   "\"Account\"\r\n\"First\",\"Discharge\"\r\n");
    JobRow local = MakeLocalRow({job + "07.wav", false, 10, {}, {}}, "type1", rules, users);
    EXPECT_EQ(local.Text(11), "First");
    EXPECT_EQ(local.Text(12), "Discharge");

    // Rereading replaces the earlier header texts. A shorter value line clears the second field
    // instead of leaving Discharge behind.
    TempCwd::Write("Headers/_ 03121234_00123ABCDE07.hdr", "\"Account\"\r\n\"Second\"\r\n");
    ReadHeaderColumns(local, rules);
    EXPECT_EQ(local.Text(11), "Second");
    EXPECT_EQ(local.Text(12), "");
    EXPECT_EQ(local.columns.size(), 23);

    // A row given only ten texts is padded to 23 by ReadHeaderColumns. It keeps its own tenth
    // text, j, ahead of the header values.
    JobRow given{
        job + "07.wav", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, -1, -1, false, {}};
    ReadHeaderColumns(given, rules);
    ASSERT_EQ(given.columns.size(), 23);
    EXPECT_EQ(given.Text(10), "j");
    EXPECT_EQ(given.Text(11), "Second");
}

TEST(JobRow, SortReadsTheRecordsNumbersAndTexts) {
    const UserDirectory users = Users();
    const JobRules rules;
    const QDateTime day(QDate(2026, 1, 1), QTime(8, 0));
    JobListModel list(RemoteListColumns());
    // Rows go in as D, N, C, and each case sorts from the order the previous case left. The remote
    // row for N holds 50 * 1024 + 1023 bytes, which is cut to 50KB, the same as C; these equal
    // sizes make the stability checks.
    list.SetRows({
        MakeRemoteRow("D 03121234_0045600000.wav", "type10", 900 * 1024, day, users, rules),
        MakeRemoteRow("N 03121235_0012300000.wav", "type2", 50 * 1024 + 1023, day.addDays(2), users,
                      rules),
        MakeRemoteRow("C 03121236_0099900000.mp3", "type9", 50 * 1024, day.addDays(-3), users,
                      rules),
    });
    // The first ten characters of each caption are enough to tell the three rows apart.
    auto captions = [&] {
        QStringList out;
        for (const JobRow& r : list.Rows()) out.append(r.caption.left(10));
        return out;
    };
    struct Case {
        int column;
        bool ascending;
        QStringList want;
    } cases[] = {
        {3, true, {"N 03121235", "C 03121236", "D 03121234"}},   // type2, type9, type10
        {7, true, {"N 03121235", "C 03121236", "D 03121234"}},   // 50KB twice, kept in order
        {8, false, {"D 03121234", "N 03121235", "C 03121236"}},  // by size, not by minutes
        {9, true, {"C 03121236", "D 03121234", "N 03121235"}},
        {4, false, {"N 03121235", "D 03121234", "C 03121236"}},  // Dr. Alice, Bob Jones, 00999
    };
    // Column 4 sorts by resolved names, not IDs. C's ID 00999 has no record and shows itself, so
    // in descending order it comes after both names.
    for (const auto& c : cases) {
        SortJobList(list, c.ascending, c.column);
        EXPECT_EQ(captions(), c.want) << "column " << c.column;
    }
}

}  // namespace
}  // namespace telvanto
