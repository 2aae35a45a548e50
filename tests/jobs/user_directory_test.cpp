/*
 * Loads user records from perm.dat in the working directory, or from a file given by path, and
 * checks how LookupUserName resolves IDs against them. Records come from the Startup section as
 * keys U0, U1 and so on, and each is cut to 45 characters. Reloading replaces both the records and
 * any cached lookups. A lookup compares the ID with the start of each record in order. It returns
 * the text after the first five characters, or the ID itself when nothing matches.
 */
#include "jobs/user_directory.h"
#include "support/fakes.h"

#include <QFile>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::TempCwd;

TEST(UserDirectory, ReadsUnbrokenKeysUntilTheDefaultRecord) {
    TempCwd cwd;
    // U2 is absent, so reading stops after U1 and U3 is never read.
    TempCwd::Write("perm.dat",
                   "[Startup]\r\n"
                   "U0=00123Dr. Alice Smith          01000000000000Y\r\n"
                   "U1=00456Bob Jones                02050000000000N\r\n"
                   "U3=00789Never Read               01000000000000N\r\n");
    UserDirectory users;
    users.ReloadPermissionList();
    ASSERT_EQ(users.Records().size(), 2);
    EXPECT_EQ(users.LookupUserName("00123"), "Dr. Alice Smith");
    EXPECT_EQ(users.LookupUserName("00456"), "Bob Jones");
    EXPECT_EQ(users.LookupUserName("00789"), "00789");
    EXPECT_EQ(users.LookupUserName("004"), "Bob Jones");  // as many characters as the ID has
    EXPECT_EQ(users.LookupUserName(""), "");

    // A key holding the default record ends the list there, so U2 is not read even though the keys
    // run on unbroken.
    TempCwd::Write("perm.dat", "[Startup]\nU0=00123A\nU1=" +
                                   UserDirectory::DefaultRecord().toLatin1() + "\nU2=00456B\n");
    users.ReloadPermissionList();
    EXPECT_EQ(users.Records(), QStringList{"00123A"});
    EXPECT_EQ(users.LookupUserName("00456"), "00456");  // the cache went with the old records

    // A file that doesn't exist clears the records instead of keeping the old ones.
    users.ReloadPermissionList("missing.dat");
    EXPECT_TRUE(users.Records().isEmpty());
}

TEST(UserDirectory, RecordsAreCutTo45Characters) {
    TempCwd cwd;
    // A 60-character record is read, and 45 characters of it are kept.
    TempCwd::Write("perm.dat", "[Startup]\nU0=" + QByteArray(60, 'x') + "\n");
    UserDirectory users;
    users.ReloadPermissionList();
    ASSERT_EQ(users.Records().size(), 1);
    EXPECT_EQ(users.Records()[0].size(), 45);
}

TEST(UserDirectory, TheFirstOfRecordsWithOneIdWins) {
    UserDirectory users;
    users.SetRecords(
        {"00123First Name", "00456Other", "00123Second Name", "0012 Short", "00124Late"});
    struct Case {
        const char* id;
        const char* name;
    } cases[] = {
        {"00123", "First Name"},
        {"00456", "Other"},
        {"0012", "First Name"},  // a prefix: the first
        {"00124", "Late"},
        {"0", "First Name"},
        {"00123Second", "Second Name"},
        {"99999", "99999"},
        {"0012 ", "Short"},
    };
    // The name is always the text after the first five characters, so the five-character ID 0012
    // with a space resolves to Short.
    for (const auto& c : cases) EXPECT_EQ(users.LookupUserName(c.id), c.name) << c.id;
}

TEST(UserDirectory, ManyRecordsAreAllRead) {
    TempCwd cwd;
    QByteArray perm = "[Startup]\r\n";
    // Keys U0 to kMaxRecords - 1 get IDs from 10000 up; the 19999 lookup below needs at least ten
    // thousand of them.
    for (int i = 0; i < UserDirectory::kMaxRecords; ++i)
        perm += "U" + QByteArray::number(i) + "=" + QByteArray::number(10000 + i) + "User " +
                QByteArray::number(i) + "\r\n";
    perm += "U3=10003Not The First\r\n";  // a repeated key: the first one counts
    TempCwd::Write("perm.dat", perm);
    UserDirectory users;
    users.ReloadPermissionList();
    ASSERT_EQ(users.Records().size(), UserDirectory::kMaxRecords);
    EXPECT_EQ(users.LookupUserName("10003"), "User 3");
    EXPECT_EQ(users.LookupUserName("19999"), "User 9999");
}

TEST(UserDirectory, PermissionsFileNamedInAnotherCaseIsFound) {
    TempCwd cwd;
    // File, section and key names are all matched without regard to case.
    TempCwd::Write("PERM.DAT", "[STARTUP]\r\nu0=00123Dr. Alice Smith\r\n");
    UserDirectory users;
    users.ReloadPermissionList();
    EXPECT_EQ(users.LookupUserName("00123"), "Dr. Alice Smith");
}

TEST(UserDirectory, PermissionsFileThatIsNoRegularFileReadsAsMissing) {
    TempCwd cwd;
    UserDirectory users;
    // Old records are set first, so the checks show that a refused file clears them.
    users.SetRecords({"00123Old"});
    ASSERT_EQ(mkfifo("perm.dat", 0600), 0);  // would wait for a writer forever
    users.ReloadPermissionList();
    EXPECT_TRUE(users.Records().isEmpty());
    ASSERT_TRUE(QFile::link("/dev/zero", "zero.dat"));  // would read without end
    users.ReloadPermissionList("zero.dat");
    EXPECT_TRUE(users.Records().isEmpty());
}

}  // namespace
}  // namespace telvanto
