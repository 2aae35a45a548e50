#include "app/startup.h"
#include "support/fakes.h"

#include <QDir>
#include <QFileInfo>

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
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog", root + "/xdg"}), root + "/stored/");
    }
    {
        PerUserStore store(root + "/b.ini");
        QDir().mkpath(root + "/xdg");
        const QString want = root + "/xdg/Orrindel/Telvanto Transcriptionist/";
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog", root + "/xdg"}), want);
        EXPECT_TRUE(QFileInfo(want).isDir());
        EXPECT_EQ(store.ReadString("Settings", "AppDataDir"), want);  // written back
    }
    {
        PerUserStore store(root + "/c.ini");
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog/", QString()}), root + "/prog/");
    }
    {
        PerUserStore store(root + "/d.ini");
        store.WriteString("Settings", "AppDataDir", root + "/stored/");
        store.WriteString("Settings", "UseInstallDir", "1");
        bool install = false;
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog", root + "/xdg"}, &install), root + "/prog/");
        EXPECT_TRUE(install);
        store.WriteString("Settings", "UseInstallDir", "yes");  // non-numeric reads as 0
        EXPECT_EQ(ResolveDataFolder({store, root + "/prog", root + "/xdg"}, &install), root + "/stored/");
    }
}

TEST(Startup, InitDirSuffixNamesTheJobType) {
    struct Case { const char* initDir; const char* wantDir; const char* wantType; bool written; } cases[] = {
        {"/jobs/type12", "/jobs", "12", true},
        {"/jobs/type3", "/jobs", "3", true},
        {"/jobs/typeX1", "/jobs/typeX1", "1", false},
        {"/jobs/Type07", "/jobs", "07", true},
        {"jobstype5", "jobs", "5", true},  // without the slash
        {"/jobs", "/jobs", "1", false},
    };
    for (const auto& c : cases) {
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
    EXPECT_EQ(CreateFolderSkeleton(), 9);
    EXPECT_FALSE(QFileInfo::exists("Type3"));
    for (const char* d : {"Type1", "Type9", "Documents", "Headers", "Voice", "Templates"})
        EXPECT_TRUE(QFileInfo(d).isDir()) << d;
    QDir().mkpath("Type11");
    EXPECT_EQ(CountTypeFolders(), 9);  // Type10 missing
    QDir().mkpath("type10");
    EXPECT_EQ(CountTypeFolders(), 11);
}

class StartupRun : public ::testing::Test {
protected:
    void Run(const QByteArray& ini) {
        const QString data = cwd.Path() + "/data/";
        QDir().mkpath(data);
        TempCwd::Write(data + "qorv.ini", ini);
        TempCwd::Write(data + "perm.dat", "[Startup]\nU0=00123Dr. Alice Smith          01000000000000Y\n");
        TempCwd::Write(data + "type2/D 03121234_0012300456.wav", "x", QDateTime::currentDateTime());
        store.WriteString("Settings", "AppDataDir", data);
        StartupContext ctx{{store, cwd.Path(), QString()}, settings, list, users, view, busy, dialogs};
        RunStartup(ctx);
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
    EXPECT_EQ(QDir::currentPath() + "/", cwd.Path() + "/data/");
    EXPECT_EQ(settings.DataFolder, cwd.Path() + "/data/");
    EXPECT_EQ(settings.UserType, "4");
    EXPECT_EQ(settings.TypeFolderCount, 9);
    EXPECT_EQ(list.Columns()[21].caption, "Ward");
    EXPECT_EQ(list.Columns()[22].caption, "Bed");
    EXPECT_EQ(list.Columns()[16].caption, "Consultant ID");
    EXPECT_EQ(list.SortColumn(), 0);
    EXPECT_TRUE(list.Ascending());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text,
              "The archive folder does not exist or is invalid.  Please check the settings.");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Row(0).columns[3], "Dr. Alice Smith");  // user list read before the jobs
    EXPECT_EQ(view.localPanels[0], "1 job");
}

TEST_F(StartupRun, CorruptSettingsFileStillStarts) {
    Run(QByteArray("\x00\xff[Startup\r\nHeight=abc\r\nTransID\r\n=\r\n[[[", 40));
    EXPECT_EQ(settings.Height, 442);
    EXPECT_EQ(settings.TransID, "0000 ");
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(list.Count(), 1);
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
    s.Width = 1000;
    s.DocumentDir = "/home/u/docs";
    RunShutdown(s, log, busy);
    EXPECT_TRUE(QDir("Voice").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(TempCwd::Read("log.txt"), "line\r\n");
    const AppSettings back = LoadAppSettings(IniProfile("qorv.ini"), "/");
    EXPECT_EQ(back.Width, 1000);
    EXPECT_EQ(back.DocumentDir, "/home/u/docs");
    EXPECT_TRUE(busy.history.contains("Cleaning up log.txt"));
}

}  // namespace
}  // namespace telvanto
