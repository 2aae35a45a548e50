/*
 * A value written through one PerUserStore reaches a second instance on the same file, and group
 * names match regardless of case.
 */
#include "platform/per_user_store.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

TEST(PerUserStore, KeepsValuesPerGroupAcrossInstances) {
    test::TempCwd cwd;
    {
        PerUserStore store(cwd.Path() + "/store.ini");
        // Before any write the default is returned and the group does not exist.
        EXPECT_EQ(store.ReadString("Settings", "AppDataDir", "none"), "none");
        EXPECT_FALSE(store.GroupExists("Settings"));
        EXPECT_TRUE(store.WriteString("Settings", "AppDataDir", "/data/x/"));
    }
    PerUserStore again(cwd.Path() + "/store.ini");
    EXPECT_EQ(again.ReadString("Settings", "AppDataDir"), "/data/x/");
    EXPECT_TRUE(again.GroupExists("settings"));
}

}  // namespace
}  // namespace telvanto
