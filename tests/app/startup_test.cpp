/*
 * Tests the start-up steps and the shutdown clean-ups against temporary folders, with fakes for
 * the views and dialogs. ResolveDataFolder picks the data folder from the per-user store, the data
 * home or the program folder. RunStartup enters that folder, reads the settings, creates the
 * folder skeleton, and reads the user list and then the job list. The fixtures build a
 * StartupContext from a store, a program folder and a data home. The UnusableDataFolder cases
 * check that a data folder that cannot be used leads to a choice or a close, and that the folder
 * the program was started from is left unchanged.
 */
#include "app/startup.h"
#include "support/fakes.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeBusyView;
using test::FakeDialogs;
using test::FakeMainView;
using test::TempCwd;

TEST(Startup, DataFolderFromStoreDataHomeOrProgramFolder) {
    TempCwd cwd;
    const QString root = cwd.Path();
    {
        PerUserStore store(root + "/a.ini");
        store.WriteString("Settings", "AppDataDir", root + "/stored");
        // A stored folder wins over both other sources and gets a trailing slash.
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog", root + "/xdg"}), root + "/stored/");
    }
    {
        PerUserStore store(root + "/b.ini");
        QDir().mkpath(root + "/xdg");
        const QString want = root + "/xdg/Orrindel/Telvanto Transcriptionist/";
        // With nothing stored, a fixed subfolder of the data home is used; it is created and
        // written back to the store.
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog", root + "/xdg"}), want);
        EXPECT_TRUE(QFileInfo(want).isDir());
        EXPECT_EQ(store.ReadString("Settings", "AppDataDir"), want);  // written back
    }
    {
        PerUserStore store(root + "/c.ini");
        // With no stored folder and an empty data home, the program folder is used as given.
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog/", QString()}), root + "/prog/");
    }
    {
        PerUserStore store(root + "/d.ini");
        store.WriteString("Settings", "AppDataDir", root + "/stored/");
        store.WriteString("Settings", "UseInstallDir", "1");
        bool install = false;
        // UseInstallDir=1 overrides the stored folder with the program folder and reports this
        // through the out flag.
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog", root + "/xdg"}, &install),
                  root + "/prog/");
        EXPECT_TRUE(install);
        store.WriteString("Settings", "UseInstallDir", "yes");  // non-numeric reads as 0
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog", root + "/xdg"}, &install),
                  root + "/stored/");
    }
}

TEST(Startup, InitDirSuffixNamesTheJobType) {
    // wantDir is InitDir after a trailing "type" plus digits (in any letter case) is cut off,
    // wantType is the resulting UserType, and written says whether both are stored in qorv.ini.
    struct Case {
        const char* initDir;
        const char* wantDir;
        const char* wantType;
        bool written;
    } cases[] = {
        {"/jobs/type12", "/jobs", "12", true},
        {"/jobs/type3", "/jobs", "3", true},
        {"/jobs/typeX1", "/jobs/typeX1", "1", false},
        {"/jobs/Type07", "/jobs", "07", true},
        {"jobstype5", "jobs", "5", true},  // without the slash
        {"/jobs", "/jobs", "1", false},
    };
    for (const auto& c : cases) {
        // A fresh working folder for each case, so one case's qorv.ini cannot satisfy the next
        // case's written check.
        TempCwd cwd;
        AppSettings s;
        s.InitDir = c.initDir;
        ApplyInitDirSuffix(s, "qorv.ini");
        EXPECT_EQ(s.InitDir, c.wantDir) << c.initDir;
        EXPECT_EQ(s.UserType, c.wantType) << c.initDir;
        const IniProfile ini("qorv.ini");
        EXPECT_EQ(ini.Find("Startup", "InitDir").has_value(), c.written) << c.initDir;
        if (c.written) {
            EXPECT_EQ(ini.ReadString("Startup", "InitDir", ""), c.wantDir);
            EXPECT_EQ(ini.ReadString("Startup", "UserType", ""), c.wantType);
        }
    }
}

TEST(Startup, FolderSkeletonAndTypeFolderCount) {
    TempCwd cwd;
    QDir().mkpath("type3");  // exists in another letter case: left alone
    // The returned count is 9, and the existing lower-case type3 is used instead of a Type3 being
    // created.
    EXPECT_EQ(CreateFolderSkeleton(), 9);
    EXPECT_FALSE(QFileInfo::exists("Type3"));
    for (const char* d : {"Type1", "Type9", "Documents", "Headers", "Voice", "Templates"})
        EXPECT_TRUE(QFileInfo(d).isDir()) << d;
    QDir().mkpath("Type11");
    // Counting stops at the first missing number, so Type11 is not counted while Type10 is absent;
    // once type10 exists the count reaches 11, because letter case is ignored.
    EXPECT_EQ(CountTypeFolders(), 9);  // Type10 missing
    QDir().mkpath("type10");
    EXPECT_EQ(CountTypeFolders(), 11);
}

class StartupRun : public ::testing::Test {
protected:
    // Writes the settings file, a user list and one voice file in type2 into data, points the
    // store at that folder, and requires start-up to succeed.
    void Run(const QByteArray& ini, const QString& iniName = "qorv.ini") {
        const QString data = cwd.Path() + "/data/";
        QDir().mkpath(data);
        TempCwd::Write(data + iniName, ini);
        TempCwd::Write(data + "perm.dat",
                       "[Startup]\nU0=00123Dr. Alice Smith          01000000000000Y\n");
        TempCwd::Write(data + "type2/D 03121234_0012300456.wav", "x", QDateTime::currentDateTime());
        store.WriteString("Settings", "AppDataDir", data);
        StartupContext ctx{
            {store, cwd.Path(), QString()}, settings, list, users, view, busy, dialogs};
        EXPECT_TRUE(RunStartup(ctx));
    }
    TempCwd cwd;
    PerUserStore store{cwd.Path() + "/store.ini"};
    AppSettings settings;
    JobListModel list{LocalListColumns()};
    UserDirectory users;
    FakeMainView view;
    FakeBusyView busy;
    FakeDialogs dialogs;
};

TEST_F(StartupRun, RunsTheStepsInOrder) {
    Run("[Startup]\r\nMiscField1=Ward\r\nMiscField2=Bed\r\nFMS=1\r\nCurSort1=0\r\nAscending1=1\r\n"
        "InitDir=/jobs/type4\r\nDoArchive=1\r\nArchiveDir=/no/such/folder\r\n");
    // Start-up makes the data folder the process's current directory.
    EXPECT_EQ(QDir::currentPath() + "/", cwd.Path() + "/data/");
    EXPECT_EQ(settings.DataFolder, cwd.Path() + "/data/");
    EXPECT_EQ(settings.UserType, "4");
    EXPECT_EQ(settings.TypeFolderCount, 9);
    // MiscField1 and MiscField2 rename columns 21 and 22.
    EXPECT_EQ(list.Columns()[21].caption, "Ward");
    EXPECT_EQ(list.Columns()[22].caption, "Bed");
    EXPECT_EQ(list.Columns()[16].caption, "Consultant ID");
    EXPECT_EQ(list.SortColumn(), 0);
    EXPECT_TRUE(list.Ascending());
    // DoArchive with a missing archive folder gives exactly one warning, and start-up still
    // completes.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text,
              "The archive folder does not exist or is invalid.  Please check the settings.");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    ASSERT_EQ(list.Count(), 1);
    // Column 3 shows the name from perm.dat, which is only possible if users are loaded before
    // jobs.
    EXPECT_EQ(list.Row(0).columns[3], "Dr. Alice Smith");  // user list read before the jobs
    EXPECT_EQ(view.localPanels[0], "1 job");
}

TEST_F(StartupRun, CorruptSettingsFileStillStarts) {
    // The explicit length keeps the leading NUL byte and the bytes after it, which a plain C
    // string would cut off.
    Run(QByteArray("\x00\xff[Startup\r\nHeight=abc\r\nTransID\r\n=\r\n[[[", 40));
    // Unreadable values fall back to their defaults, and no dialog is shown.
    EXPECT_EQ(settings.Height, 442);
    EXPECT_EQ(settings.TransID, "0000 ");
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(StartupRun, SettingsFileInAnotherCaseIsTheSettingsFile) {
    // The settings file is found even though its name differs in letter case.
    Run("[Startup]\r\nHost=ftp.from.windows\r\nInitDir=/jobs/type4\r\n", "Qorv.ini");
    EXPECT_EQ(settings.Host, "ftp.from.windows");
    EXPECT_EQ(settings.UserType, "4");
    ActivityLog log(view, dialogs);
    RunShutdown(settings, log, busy);
    // Start-up and shutdown wrote to the one file; no second "qorv.ini" beside it.
    EXPECT_EQ(QDir(".").entryList({"*.ini"}, QDir::Files), QStringList{"Qorv.ini"});
    const IniProfile back("Qorv.ini");
    EXPECT_EQ(back.ReadString("Startup", "Host", ""), "ftp.from.windows");
    EXPECT_EQ(back.ReadString("Startup", "UserType", ""), "4");
    // Width was not in the file, so shutdown writes its value into the same file.
    EXPECT_EQ(back.ReadString("Startup", "Width", ""), "604");
}

// A stored data folder that cannot be made or entered (an unmounted share):
// the folder the program was started from must stay untouched.
class UnusableDataFolder : public ::testing::Test {
protected:
    // Three Voice folders that differ only in case sit in the start folder, and the stored data
    // folder lies under a plain file, so it can never be created.
    UnusableDataFolder() {
        TempCwd::Write("start/Voice/memo1.wav", "one");
        TempCwd::Write("start/voice/memo2.wav", "two");
        TempCwd::Write("start/VOICE/memo3.wav", "three");
        TempCwd::Write("blocker", "a file where a folder should be");
        store.WriteString("Settings", "AppDataDir", cwd.Path() + "/blocker/share/telvanto");
        QDir::setCurrent(cwd.Path() + "/start");
    }
    bool Run(const QString& dataHome) {
        StartupContext ctx{
            {store, cwd.Path() + "/prog", dataHome}, settings, list, users, view, busy, dialogs};
        return RunStartup(ctx);
    }
    // Checks that no entry was added or removed and that each memo keeps its contents.
    void ExpectStartFolderUntouched() {
        const QString start = cwd.Path() + "/start";
        const QStringList names = QDir(start).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()),
                  (QSet<QString>{"VOICE", "Voice", "voice"}));
        EXPECT_EQ(TempCwd::Read(start + "/Voice/memo1.wav"), "one");
        EXPECT_EQ(TempCwd::Read(start + "/voice/memo2.wav"), "two");
        EXPECT_EQ(TempCwd::Read(start + "/VOICE/memo3.wav"), "three");
    }
    TempCwd cwd;
    PerUserStore store{cwd.Path() + "/store.ini"};
    AppSettings settings;
    JobListModel list{LocalListColumns()};
    UserDirectory users;
    FakeMainView view;
    FakeBusyView busy;
    FakeDialogs dialogs;
};

TEST_F(UnusableDataFolder, QuitLeavesTheStartFolderAlone) {
    // Index 1 selects the second choice offered.
    dialogs.chosen = {1};  // "Quit"
    EXPECT_FALSE(Run(cwd.Path() + "/xdg"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    const QString text = dialogs.shown[0].text;
    EXPECT_TRUE(text.startsWith("The data folder \"" + cwd.Path() +
                                "/blocker/share/telvanto/\" cannot be used: "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("  Do you wish to use the default data folder \"" + cwd.Path() +
                              "/xdg/Orrindel/Telvanto Transcriptionist/\" this time, or quit?"))
        << text.toStdString();
    EXPECT_EQ(dialogs.shown[0].caption, "Telvanto");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(dialogs.choices[0], (QStringList{"Use Default Folder", "Quit"}));
    // Because the data folder was never entered, the shutdown below must skip the clean-ups that
    // act on the current folder.
    EXPECT_FALSE(settings.DataFolderEntered);

    // The window closes: its shutdown must not clean up the start folder.
    ActivityLog log(view, dialogs);
    RunShutdown(settings, log, busy);
    ExpectStartFolderUntouched();
    // The stored folder is kept for the next start (the share may be back).
    EXPECT_EQ(store.ReadString("Settings", "AppDataDir"), cwd.Path() + "/blocker/share/telvanto");
}

TEST_F(UnusableDataFolder, TheDefaultFolderServesThisRun) {
    dialogs.chosen = {0};  // "Use Default Folder"
    EXPECT_TRUE(Run(cwd.Path() + "/xdg"));
    const QString def = cwd.Path() + "/xdg/Orrindel/Telvanto Transcriptionist/";
    // Choosing the default folder makes it current, and it is then created and populated like any
    // data folder.
    EXPECT_EQ(QDir::currentPath() + "/", def);
    EXPECT_EQ(settings.DataFolder, def);
    EXPECT_TRUE(settings.DataFolderEntered);
    EXPECT_TRUE(QFileInfo(def + "Type1").isDir());
    ActivityLog log(view, dialogs);
    RunShutdown(settings, log, busy);
    // Shutdown saves the settings into the default folder because it is now current.
    EXPECT_TRUE(QFileInfo::exists(def + "qorv.ini"));
    ExpectStartFolderUntouched();
}

TEST_F(UnusableDataFolder, NoUsableFolderAtAllCloses) {
    // The data home is unusable too, so the fallback is the program's folder,
    // which is missing and cannot be made either.
    store.WriteString("Settings", "UseInstallDir", "1");
    // The program folder and the data home both lie under the blocker file, so no folder can be
    // made and nothing is offered.
    StartupContext ctx{{store, cwd.Path() + "/blocker/prog", cwd.Path() + "/blocker/xdg"},
                       settings,
                       list,
                       users,
                       view,
                       busy,
                       dialogs};
    EXPECT_FALSE(RunStartup(ctx));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.endsWith("  The program will close."))
        << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Error);
    ExpectStartFolderUntouched();
}

TEST(Shutdown, CleanUpsStayInsideTheDataFolder) {
    TempCwd cwd;
    TempCwd::Write("elsewhere/memo.wav", "memo");
    TempCwd::Write("elsewhere/notes.txt", "notes");
    // Voice and log.tmp are links pointing outside the data folder; shutdown must not empty or
    // write through them.
    ASSERT_EQ(::symlink("elsewhere", "Voice"), 0);
    ASSERT_EQ(::symlink("elsewhere/notes.txt", "log.tmp"), 0);
    TempCwd::Write("log.txt", "line\r\n\r\n");
    FakeMainView view;
    FakeDialogs dialogs;
    FakeBusyView busy;
    ActivityLog log(view, dialogs);
    AppSettings s;
    s.DataFolderEntered = true;
    RunShutdown(s, log, busy);
    EXPECT_EQ(TempCwd::Read("elsewhere/memo.wav"), "memo");
    EXPECT_EQ(TempCwd::Read("elsewhere/notes.txt"), "notes");
    // The trailing blank line is trimmed in log.txt itself.
    EXPECT_EQ(TempCwd::Read("log.txt"), "line\r\n");  // not the link's target
    EXPECT_FALSE(QFileInfo("log.tmp").isSymLink());
}

TEST(Shutdown, LargeLogIsCutWithoutWritingThroughAScratchLink) {
    TempCwd cwd;
    TempCwd::Write("elsewhere/notes.txt", "notes");
    ASSERT_EQ(::symlink("elsewhere/notes.txt", "log.tmp"), 0);
    QByteArray big;
    while (big.size() <= ActivityLog::kTailBytes) big += QByteArray(98, 'x') + "\r\n";
    TempCwd::Write("log.txt", big);
    FakeMainView view;
    FakeDialogs dialogs;
    FakeBusyView busy;
    ActivityLog log(view, dialogs);
    log.CleanLog(busy);
    EXPECT_EQ(TempCwd::Read("elsewhere/notes.txt"), "notes");
    EXPECT_LE(TempCwd::Read("log.txt").size(), ActivityLog::kTailBytes);
    // The scratch link is removed, and its target keeps its contents.
    EXPECT_FALSE(QFileInfo::exists("log.tmp"));
}

TEST(Shutdown, SavesStateCleansLogAndEmptiesVoice) {
    TempCwd cwd;
    FakeMainView view;
    FakeDialogs dialogs;
    FakeBusyView busy;
    ActivityLog log(view, dialogs);
    TempCwd::Write("log.txt", "line\r\n\r\n");
    TempCwd::Write("Voice/a.wav", "x");
    TempCwd::Write("Voice/b.wav", "y");
    AppSettings s;
    // Without DataFolderEntered, shutdown would skip these clean-ups.
    s.DataFolderEntered = true;
    s.Width = 1000;
    s.DocumentDir = "/home/u/docs";
    RunShutdown(s, log, busy);
    EXPECT_TRUE(QDir("Voice").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(TempCwd::Read("log.txt"), "line\r\n");
    // The settings are read back from qorv.ini to check that shutdown saved them.
    const AppSettings back = LoadAppSettings(IniProfile("qorv.ini"), "/");
    EXPECT_EQ(back.Width, 1000);
    EXPECT_EQ(back.DocumentDir, "/home/u/docs");
    // The busy view records each clean-up step as it runs.
    EXPECT_TRUE(busy.history.contains("Cleaning up log.txt"));
}

}  // namespace
}  // namespace telvanto
