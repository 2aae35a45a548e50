#include "jobs/user_directory.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::TempCwd;

TEST(UserDirectory, ReadsUnbrokenKeysUntilTheDefaultRecord) {
    TempCwd cwd;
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

    TempCwd::Write("perm.dat", "[Startup]\nU0=00123A\nU1=" + UserDirectory::DefaultRecord().toLatin1() +
                                   "\nU2=00456B\n");
    users.ReloadPermissionList();
    EXPECT_EQ(users.Records(), QStringList{"00123A"});
    EXPECT_EQ(users.LookupUserName("00456"), "00456");  // the cache went with the old records

    users.ReloadPermissionList("missing.dat");
    EXPECT_TRUE(users.Records().isEmpty());
}

TEST(UserDirectory, RecordsAreCutTo45Characters) {
    TempCwd cwd;
    TempCwd::Write("perm.dat", "[Startup]\nU0=" + QByteArray(60, 'x') + "\n");
    UserDirectory users;
    users.ReloadPermissionList();
    ASSERT_EQ(users.Records().size(), 1);
    EXPECT_EQ(users.Records()[0].size(), 45);
}

}  // namespace
}  // namespace telvanto
