/*
 * Tests how a player program is chosen and the local job commands Play, Show in Folder and Find,
 * each run in a temporary working folder. The dialog and shell fakes record what would be shown or
 * opened, and queued inputs and answers stand in for the user. The fixture builds a one-row local
 * job list whose voice file is written into the type1 folder. The play and find commands read that
 * row's caption and its type and location columns.
 */
#include "app/local_commands.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeDialogs;
using test::FakeShell;
using test::TempCwd;

// The owner gets read, write and execute permission and nobody else gets any, so the file
// qualifies as a runnable player.
void MakeExecutable(const QString& path) {
    TempCwd::Write(path, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(Player, FirstPlayerFoundWins) {
    TempCwd cwd;
    const QString root = cwd.Path();
    PlayerPlaces places{root + "/install", root + "/opt", root + "/data", root + "/prog"};
    // With none of the four places holding a player, the program comes back empty.
    EXPECT_TRUE(ChoosePlayer("f.wav", places).program.isEmpty());  // nothing: the desktop's player
    MakeExecutable(root + "/prog/Sondrel");
    EXPECT_EQ(ChoosePlayer("f.wav", places).program, root + "/prog/Sondrel");
    // A second name in the same folder takes over from the first, so the names are tried in a
    // fixed order within a place.
    MakeExecutable(root + "/prog/Sondrel_Lite");
    EXPECT_EQ(ChoosePlayer("f.wav", places).program, root + "/prog/Sondrel_Lite");
    // Each later executable goes into a place earlier in the PlayerPlaces order (data, then opt,
    // then install), and every check requires it to win, so the first place listed has priority.
    MakeExecutable(root + "/data/Sondrel");
    EXPECT_EQ(ChoosePlayer("f.wav", places).program, root + "/data/Sondrel");
    MakeExecutable(root + "/opt/Sondrel");
    EXPECT_EQ(ChoosePlayer("f.wav", places).program, root + "/opt/Sondrel");
    MakeExecutable(root + "/install/Sondrel");
    const PlayerCommand c = ChoosePlayer("f.wav", places);
    EXPECT_EQ(c.program, root + "/install/Sondrel");
    // The chosen player receives the voice file as its only argument.
    EXPECT_EQ(c.args, QStringList{"f.wav"});
    TempCwd::Write(root + "/x/Sondrel", "not executable");
    // A file with the right name but no execute bit is skipped, so with the other three places
    // empty no player is found.
    EXPECT_EQ(ChoosePlayer("f.wav", {root + "/x", "", "", ""}).program, "");
}

class LocalCommands : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath("Voice");
        TempCwd::Write("type1/D 03121234_0012300456.wav", "voice");
        JobRow row;
        row.caption = "D 03121234_0012300456.wav";
        // Index 2 holds the type folder, "type1", which matches the path written above; index 10
        // holds the location that Find matches on.
        row.columns = {"Downloaded", "03121234", "type1", "Dr. Who",          "00456",    "", "1KB",
                       "0.01min",    "",         "",      "General Hospital", "Discharge"};
        list.SetRows({row});
    }
    TempCwd cwd;
    JobListModel list{LocalListColumns()};
    FakeDialogs dialogs;
    FakeShell shell;
};

TEST_F(LocalCommands, PlayAndShowNeedASelection) {
    // With no row selected, each command shows its own message instead of calling the shell.
    PlayVoiceFile(list, {}, dialogs, shell);
    ShowInFolder(list, "/data/", dialogs, shell);
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[0].text, "No jobs have been selected.");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(dialogs.shown[1].text, "Please select a file to view.");
    EXPECT_EQ(dialogs.shown[1].caption, "Show in Folder");
    EXPECT_EQ(dialogs.shown[1].icon, MsgIcon::Warning);
    EXPECT_TRUE(shell.opened.isEmpty() && shell.shown.isEmpty());
}

TEST_F(LocalCommands, PlayCopiesToVoiceAndFallsBackToTheTypeFolder) {
    list.SetSelected(0, true);
    PlayVoiceFile(list, {}, dialogs, shell);
    ASSERT_EQ(shell.opened.size(), 1);
    // Play copies the file into Voice under the working folder and opens the copy by its absolute
    // path.
    EXPECT_EQ(shell.opened[0], cwd.Path() + "/Voice/D 03121234_0012300456.wav");
    EXPECT_EQ(TempCwd::Read("Voice/D 03121234_0012300456.wav"), "voice");

    // A data folder where no copy can be made: the type-folder file plays.
    QDir("Voice").removeRecursively();
    // A plain file named Voice makes the copy impossible, so the original in the type folder is
    // opened instead.
    TempCwd::Write("Voice", "a file where the folder should be");
    PlayVoiceFile(list, {}, dialogs, shell);
    EXPECT_EQ(shell.opened.last(), cwd.Path() + "/type1/D 03121234_0012300456.wav");

    ShowInFolder(list, "/data/", dialogs, shell);
    // The given data folder prefix is joined with the type column and the caption, without
    // checking that the file exists.
    EXPECT_EQ(shell.shown, QStringList{"/data/type1/D 03121234_0012300456.wav"});
}

TEST_F(LocalCommands, FindAsksAndCounts) {
    JobRow second = list.Row(0);
    second.caption = "D 03129999_0012300456.wav";
    // After this change "general" matches only the first row's location, and "9999" matches only
    // the second row's caption.
    second.columns[10] = "Other Clinic";
    list.AddRow(second);
    JobFinder finder;

    // A column match in the first row only; Yes each time.
    dialogs.inputs = {QString("general")};
    finder.Run(list, dialogs, false);
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[0].text,
              "Item \"General Hospital\" found in record \"D 03121234_0012300456.wav\".  Do you "
              "wish to continue search?");
    EXPECT_EQ(dialogs.shown[0].buttons, MsgButtons::YesNo);
    // Once the last row has been passed, the count of matches follows the prompts.
    EXPECT_EQ(dialogs.shown[1].text, "1 records found.");
    EXPECT_EQ(list.SelectedRows(), QList<int>{0});

    // A name match answered No stops there with the row selected.
    dialogs.shown.clear();
    dialogs.inputs = {QString("9999")};
    dialogs.answers = {MsgAnswer::No};
    finder.Run(list, dialogs, false);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text,
              "Item \"D 03129999_0012300456.wav\" found.  Do you wish to continue search?");
    EXPECT_EQ(list.SelectedRows(), QList<int>{1});

    // Find next keeps the word and stops at the next match without asking.
    dialogs.shown.clear();
    list.ClearSelection();
    // Passing true reuses the last word without asking for input and stops at the next match
    // without a prompt.
    finder.Run(list, dialogs, true);
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(list.SelectedRows(), QList<int>{1});
    // Nothing after it: the count of this search so far (the Find's match and
    // the find next's), and the row it started on selected again.
    finder.Run(list, dialogs, true);
    ASSERT_EQ(dialogs.shown.size(), 1);
    // The count covers both the Find's match and the find next's match.
    EXPECT_EQ(dialogs.shown[0].text, "2 records found.");
    EXPECT_EQ(list.SelectedRows(), QList<int>{1});

    // An empty word ends the command.
    dialogs.shown.clear();
    dialogs.inputs = {QString()};
    finder.Run(list, dialogs, false);
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

}  // namespace
}  // namespace telvanto
