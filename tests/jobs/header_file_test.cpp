/*
 * Tests for the header-file reader and companion lookup. ParseValueLine splits one comma-separated
 * line of values. ReadHeaderValues turns a two-line file (quoted names, then values) into a list
 * of 13. FindCompanionFile and CountLocalAttachments find a job's other files by name. Each
 * file-based test first builds a TempCwd, then writes its files relative to it, and only then
 * calls the code under test.
 */
#include "jobs/header_file.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::TempCwd;

// The first line of a well-formed header: 13 quoted names, and every read below expects a 13-entry
// list back.
const QByteArray kNames =
    "\"Account\",\"ReportType\",\"PatientFirstName\",\"PatientLastName\",\"MedRecNo\","
    "\"PatientNo\",\"DictatingPhysician\",\"AttendingPhysician\",\"VisitDate\",\"ReportDate\","
    "\"MiscField1\",\"MiscField2\",\"TransInitials\"";

// Rules the cases fix: quotes keep spaces, unquoted text splits on whitespace as well as commas,
// and empty fields between commas are kept. A trailing comma adds nothing, while a lone comma
// gives one empty value. A doubled quote inside quotes is one quote, an unterminated quote keeps
// the rest, and text after a closing quote starts a new value.
TEST(HeaderFile, ValueLineParsing) {
    struct Case {
        const char* line;
        QStringList want;
    } cases[] = {
        {"\"General Hospital\",\"x\",\"a\",\"b\",\"\"", {"General Hospital", "x", "a", "b", ""}},
        {"General Hospital,x", {"General", "Hospital", "x"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}},
        {"  \t a , b", {"a", "b"}},
        {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
        {"\"unterminated", {"unterminated"}},
        {"\"ab\"cd,e", {"ab", "cd", "e"}},
        {"", {}},
        {",", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseValueLine(QString::fromUtf8(c.line)), c.want) << c.line;
    // The view is five characters with a NUL at index 1, so parsing stops there and "b,c" is lost.
    EXPECT_EQ(ParseValueLine(QStringView(u"a\0b,c", 5)), QStringList{"a"});
}

TEST(HeaderFile, ReadsOnlyWellFormedTwoLineFiles) {
    TempCwd cwd;
    TempCwd::Write(
        "good.hdr",
        kNames + "\r\n\"General Hospital\",\"Discharge\",\"Ann\",\"Lee\",\"\",\"P1\"\r\n");
    // Values land by position, so "P1", the sixth value, goes to index 5 after an empty fifth, and
    // positions without a value stay empty strings.
    QStringList want(13);
    want[0] = "General Hospital";
    want[1] = "Discharge";
    want[2] = "Ann";
    want[3] = "Lee";
    want[5] = "P1";
    EXPECT_EQ(ReadHeaderValues("good.hdr"), want);

    // LF line ends are read as well; of the 15 values, only the first 13 are kept, so the last
    // entry is "13".
    TempCwd::Write("lf.hdr", kNames + "\n1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
    EXPECT_EQ(ReadHeaderValues("lf.hdr").back(), "13");

    // A rejected file gives 13 empty strings, not an empty list. Rejected here: a third line, no
    // value line, a first line without quotes, binary bytes, NULs in values, and a missing file.
    const QStringList empty(13);
    TempCwd::Write("three.hdr", kNames + "\r\nA,B\r\n\r\n");
    TempCwd::Write("one.hdr", kNames + "\r\n");
    TempCwd::Write("noquote.hdr", "Account\r\nA,B\r\n");
    TempCwd::Write("binary.hdr", QByteArray("\x00\x01\xff\xfe\r\n\x00", 7));
    // A NUL in a value: no header of the writer's, and no value cut short at it.
    TempCwd::Write("nul.hdr", kNames + QByteArray("\r\n\"An\0n\",\"L\0ee\",\"P1\"\r\n", 22));
    for (const char* name :
         {"three.hdr", "one.hdr", "noquote.hdr", "binary.hdr", "nul.hdr", "missing.hdr"})
        EXPECT_EQ(ReadHeaderValues(name), empty) << name;
}

TEST(HeaderFile, FindCompanionFile) {
    TempCwd cwd;
    const JobRules rules;
    const QString job = "D 03121234_0012300456.wav";
    // The header's flag and transcriptionist ID (ABCDE) differ from the job's (00456), yet it must
    // be found, since the 21-character stems share characters 3-16.
    TempCwd::Write("Headers/_ 03121234_00123ABCDE.hdr", kNames + "\r\nA\r\n");
    TempCwd::Write("Documents/~$03121234_00123ABCDE Report.doc", "lock");
    TempCwd::Write("Documents/U 03121234_00123ABCDE_wav.txt", "merge");
    TempCwd::Write("Documents/U 03121234_00123ABCDE Report.doc", "doc");
    TempCwd::Write("Documents/U 03121299_00123ABCDE Other.doc", "other job");

    const CompanionFolders folders = CompanionFolders::Read();
    // Each lookup runs once with no folder list (null) and once with the folders read from the
    // working directory, and both must give the same path.
    for (const CompanionFolders* f : {static_cast<const CompanionFolders*>(nullptr), &folders}) {
        EXPECT_EQ(FindCompanionFile(job, ".hdr", rules, f), "Headers/_ 03121234_00123ABCDE.hdr");
        EXPECT_EQ(FindCompanionFile(job, ".*", rules, f),
                  "Documents/U 03121234_00123ABCDE Report.doc");
        EXPECT_EQ(FindCompanionFile(job, "_wav.txt", rules, f),
                  "Documents/U 03121234_00123ABCDE_wav.txt");
        EXPECT_EQ(FindCompanionFile(job, ".doc", rules, f),
                  "Documents/U 03121234_00123ABCDE Report.doc");  // never the lock file
        // Job number 03129999 matches none of the written files, so the answer is an empty string.
        EXPECT_EQ(FindCompanionFile("D 03129999_0012300456.wav", ".hdr", rules, f), "");
    }
    // Of the files written, two are expected to count for this job, with a document among them.
    const AttachmentCount count = CountLocalAttachments(job, rules);
    EXPECT_EQ(count.files, 2);
    EXPECT_TRUE(count.anyDocument);
}

}  // namespace
}  // namespace telvanto
