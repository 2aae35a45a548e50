/*
 * Checks the case-insensitive file helpers: DOS-style wildcard matching, resolving paths and fixed
 * names to their spelling on disk, and listing a folder with stats. It also covers indexed
 * matching in a DirectoryListing and bounded reads of small files. FindFiles and
 * DirectoryListing::Match are each compared with DosWildcardMatch over the same names, so their
 * quicker paths must give the same names. Reads refuse anything that isn't a regular file within
 * the size limit, and report a missing file separately.
 */
#include "platform/file_system.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::TempCwd;

// Each row gives a pattern, a name and whether they should match. * takes any run of characters,
// dots included, and case is ignored.
TEST(DosWildcard, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.???", "N~0312.wav", true},
        {"*.???", "a.ds2_", false},  // four characters after the dot
        {"*.???", "a.mp", true},     // "?" may match none at the end
        {"*.???", "noext", true},    // "." matches nothing at the end
        {"*.*", "noext", true},
        {"*.hdr", "noext", false},
        {"*.HDR", "x.hdr", true},  // case-insensitive
        {"_?abc*.hdr", "_ abcdef.hdr", true},
        {"_?abc*.hdr", "_abc.hdr", false},  // "?" needs one character here
        {"_?abc*.hdr", "_xxabc.hdr", false},
        {"??12*", "N~12x", true},
        {"a?.txt", "a.txt", true},  // "?" before a dot may match none
        {"a?c", "a.c", false},      // "?" does not take a dot
        {"*", "", true},
        {"?", "", true},
        {"abc", "abcd", false},
        {"*a*b*c*", "xaxbxcx", true},
        {"**", "anything.at.all", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosWildcardMatch(QString::fromUtf8(c.pattern), QString::fromUtf8(c.name)),
                  c.match)
            << c.pattern << " vs " << c.name;
}

TEST(FileSystem, ResolvesNamesWithoutRegardToCase) {
    TempCwd cwd;
    QDir().mkpath("Type3/Sub");
    TempCwd::Write("Type3/Sub/File.WAV", "x");
    // Each existing component is replaced by its spelling on disk.
    EXPECT_EQ(ResolvePath("type3/sub/file.wav"), "Type3/Sub/File.WAV");
    // Only the part that exists is respelled; the missing component and everything after it are
    // kept as given.
    EXPECT_EQ(ResolvePath("TYPE3/missing/x"), "Type3/missing/x");
    EXPECT_TRUE(DirExists("TYPE3"));
    EXPECT_TRUE(FileExists("type3/SUB/file.wav"));
    // FileExists is false for a directory, even one whose name resolves.
    EXPECT_FALSE(FileExists("type3/sub"));
    EXPECT_TRUE(MakeDir("type3"));  // exists as Type3: nothing new is made
    // The listing still holds only Type3, so MakeDir made no second folder in another case.
    EXPECT_EQ(QDir(".").entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Type3"});
}

TEST(FileSystem, FindFilesGivesStatsAndSkipsNonMatches) {
    TempCwd cwd;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    TempCwd::Write("type1/D~12345678_0001200003.wav", QByteArray(2048, 'a'), when);
    TempCwd::Write("type1/x.ds2_", "b");
    QDir().mkpath("type1/dir.wav");
    // The folder is resolved without regard to case. The directory dir.wav fits the mask and comes
    // back with isDir set, while x.ds2_ fails it.
    const QList<DirEntry> found = FindFiles("TYPE1/*.???");
    ASSERT_EQ(found.size(), 2);
    for (const DirEntry& e : found) {
        if (e.isDir) {
            EXPECT_EQ(e.name, "dir.wav");
        } else {
            EXPECT_EQ(e.name, "D~12345678_0001200003.wav");
            EXPECT_EQ(e.size, 2048);
            EXPECT_EQ(e.modified, when);
            EXPECT_TRUE(e.created.isValid());
        }
    }
    // A folder that doesn't exist gives an empty list, not an error.
    EXPECT_TRUE(FindFiles("nowhere/*.*").isEmpty());
    // The extension-only masks agree with the full matcher.
    TempCwd::Write("type1/noext", "n");
    TempCwd::Write("type1/a.b.wav", "n");
    TempCwd::Write("type1/x.", "n");
    for (const char* mask : {"*", "*.*", "*.???", "*.?", "*.??????"}) {
        QStringList fast, full;
        for (const DirEntry& e : FindFiles(QString("type1/") + mask)) fast.append(e.name);
        for (const DirEntry& e : FindFiles("type1/*")) {
            // "*" alone never filters, so the full matcher decides here.
            if (DosWildcardMatch(QString::fromLatin1(mask), e.name)) full.append(e.name);
        }
        fast.sort();
        full.sort();
        // Sorting both lists makes the check independent of listing order.
        EXPECT_EQ(fast, full) << mask;
    }
}

TEST(FileSystem, IndexedListingAgreesWithPlainMatching) {
    TempCwd cwd;
    const QStringList names = {"_ 12345678_00012ABCDE01.hdr",
                               "_x12345678_00012zzzzz01.HDR",
                               "_ 12345678_00013ABCDE01.hdr",
                               "_ 12345678_00012ABCDE02.hdr",
                               "~$12345678_00012ABCDE01.doc",
                               "short",
                               "_.weird.hdr"};
    for (const QString& n : names) TempCwd::Write("Headers/" + n, "x");
    // The folder is named in lower case and still found as Headers.
    const DirectoryListing listing("headers");
    for (const QString& pattern :
         {QString("_?12345678_00012?????01*.hdr"), QString("??12345678_00012*.*"), QString("*.hdr"),
          QString("_?.weird*")}) {
        QStringList plain;
        for (const QString& n : listing.Names())
            if (DosWildcardMatch(pattern, n)) plain.append(n);
        // Match must give the same names in the same order as filtering Names() one by one.
        EXPECT_EQ(listing.Match(pattern), plain) << pattern.toStdString();
    }
    // Two names fit: the _ and _x headers for 00012 with suffix 01, the second matched through
    // .HDR without regard to case. The 00013 name and the suffix 02 name fall out.
    EXPECT_EQ(listing.Match("_?12345678_00012?????01*.hdr").size(), 2);

    // The same with indexes built before the listing is shared, in the
    // directory's order, and reads relative to the listed folder.
    DirectoryListing prepared("HEADERS");
    // Indexes prepared ahead, in either order, must not change any match, including a pattern like
    // 00014 that no name fits.
    prepared.PrepareIndex(2, 14);
    prepared.PrepareIndex(1, 4);
    for (const QString& pattern :
         {QString("_?12345678_00012?????01*.hdr"), QString("??12345678_00012*.*"),
          QString("_12345678*"), QString("??12345678_00014*")})
        EXPECT_EQ(prepared.Match(pattern), listing.Match(pattern)) << pattern.toStdString();
    QByteArray bytes;
    // ReadFile looks the name up inside the listed folder, so short is read from Headers.
    EXPECT_EQ(prepared.ReadFile("short", 100, &bytes), SmallFileStatus::Read);
    EXPECT_EQ(bytes, "x");
    EXPECT_EQ(prepared.ReadFile("absent", 100, &bytes), SmallFileStatus::Missing);
    // A listing of a folder that doesn't exist reports each read as missing.
    EXPECT_EQ(DirectoryListing("nowhere").ReadFile("short", 100, &bytes), SmallFileStatus::Missing);
}

TEST(FileSystem, FixedNamesAreFoundInAnyCase) {
    TempCwd cwd;
    TempCwd::Write("Data/PERM.DAT", "p");
    TempCwd::Write("Data/qorv.ini", "q");
    TempCwd::Write("Data/QORV.INI", "Q");
    TempCwd::Write("Top.TXT", "t");
    struct Case {
        const char* folder;
        const char* name;
        const char* want;
    } cases[] = {
        {"Data", "perm.dat", "Data/PERM.DAT"},
        {"data", "Perm.Dat", "Data/PERM.DAT"},  // the folder too
        {"Data", "qorv.ini", "Data/qorv.ini"},  // an exact match wins
        {"Data", "missing.dat", "Data/missing.dat"},
        {"nowhere", "perm.dat", "nowhere/perm.dat"},
        {"", "top.txt", "Top.TXT"},
        {"", "none.txt", "none.txt"},
    };
    // The folder and the name are each resolved without regard to case, and an exact spelling wins
    // over another case. Anything not found is returned as given under the resolved folder, and an
    // empty folder gives the bare name.
    for (const auto& c : cases)
        EXPECT_EQ(ResolveFixedName(c.folder, c.name), c.want) << c.folder << "/" << c.name;
}

TEST(FileSystem, SmallFilesAreReadOnlyWhenRegularAndSmall) {
    TempCwd cwd;
    TempCwd::Write("ok.txt", "hello");
    TempCwd::Write("Upper.TXT", "upper");
    // 101 bytes is one over the limit of 100 passed to ReadSmallFile below.
    TempCwd::Write("big.txt", QByteArray(101, 'b'));
    TempCwd::Write("empty.txt", "");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", "zero"));
    QDir().mkpath("dir");
    struct Case {
        const char* path;
        SmallFileStatus status;
        QByteArray content;
    } cases[] = {
        {"ok.txt", SmallFileStatus::Read, "hello"},
        {"upper.txt", SmallFileStatus::Read, "upper"},  // another case: found
        {"empty.txt", SmallFileStatus::Read, ""},
        {"big.txt", SmallFileStatus::Refused, ""},  // more than allowed
        {"fifo", SmallFileStatus::Refused, ""},     // would wait for a writer
        {"zero", SmallFileStatus::Refused, ""},     // a device: would never end
        {"dir", SmallFileStatus::Refused, ""},
        {"missing", SmallFileStatus::Missing, ""},
    };
    for (const auto& c : cases) {
        QByteArray out;
        // The out-parameter form tells Read, Refused and Missing apart; content is only compared
        // after Read.
        EXPECT_EQ(ReadSmallFile(c.path, 100, &out), c.status) << c.path;
        if (c.status == SmallFileStatus::Read) {
            EXPECT_EQ(out, c.content) << c.path;
        }
        // The optional form holds a value only for Read, so Refused and Missing look alike there.
        EXPECT_EQ(ReadSmallFile(c.path, 100).has_value(), c.status == SmallFileStatus::Read)
            << c.path;
    }
}

}  // namespace
}  // namespace telvanto
