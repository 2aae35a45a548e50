/*
 * Tests how files in the data folder are found and opened. DataFile matches fixed names without
 * regard to case, so a folder copied from Windows is read and updated under its stored names; the
 * other helpers enter a folder, empty one, and open files for scratch writing or reading while
 * refusing links, FIFOs and directories. Each test runs in its own temporary working folder.
 */
#include "app/data_folder.h"
#include "app/activity_log.h"
#include "app/app_settings.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace telvanto {
namespace {

using test::FakeBusyView;
using test::FakeDialogs;
using test::FakeMainView;
using test::TempCwd;

// Names as a data folder copied from Windows may hold them.
TEST(DataFile, FindsFixedNamesInAnyCase) {
    TempCwd cwd;
    const struct {
        const char* asked;
        const char* stored;
    } cases[] = {
        {"qorv.ini", "Qorv.ini"},
        {"log.txt", "LOG.TXT"},
        {"log.tmp", "Log.Tmp"},
        {"ftp.ini", "FTP.ini"},
        {"pagewright.ini", "PageWright.ini"},
        {"enc.prm", "Enc.prm"},
        {"perm.dat", "PERM.DAT"},
        {"x.tmp", "X.tmp"},
        {"report1.txt", "Report1.txt"},
        {"Headers/a.hdr", "headers/A.HDR"},
    };
    for (const auto& c : cases) TempCwd::Write(c.stored, "x");
    // Case is ignored in folder names too: "Headers/a.hdr" finds "headers/A.HDR".
    for (const auto& c : cases) EXPECT_EQ(DataFile(c.asked), c.stored) << c.asked;
    // A name that is not there yet is made as asked; an exact match wins.
    EXPECT_EQ(DataFile("summary.txt"), "summary.txt");
    TempCwd::Write("qorv.ini", "y");
    // Once the exact name exists, it wins over "Qorv.ini".
    EXPECT_EQ(DataFile("qorv.ini"), "qorv.ini");
}

TEST(DataFile, SettingsFileFromWindowsIsReadAndUpdatedInPlace) {
    TempCwd cwd;
    TempCwd::Write("Qorv.ini", "[Startup]\r\nHost=ftp.site\r\nWidth=800\r\n");
    const AppSettings s = LoadAppSettings(IniProfile(AppSettings::FileName()), "/d/");
    EXPECT_EQ(s.Host, "ftp.site");
    AppSettings changed = s;
    changed.Width = 900;
    ASSERT_TRUE(WriteWindowState(AppSettings::FileName(), changed));
    // No second file in lowercase is made beside the stored one.
    EXPECT_EQ(QDir(".").entryList(QDir::Files), QStringList{"Qorv.ini"});
    EXPECT_EQ(LoadAppSettings(IniProfile("Qorv.ini"), "/d/").Width, 900);
    EXPECT_EQ(LoadAppSettings(IniProfile("Qorv.ini"), "/d/").Host, "ftp.site");
}

TEST(DataFile, LogFromWindowsIsAppendedAndCleanedInPlace) {
    TempCwd cwd;
    FakeMainView view;
    FakeDialogs dialogs;
    FakeBusyView busy;
    TempCwd::Write("Log.txt", "old\r\n\r\n");
    ActivityLog log(view, dialogs);
    log.LogLine("new");
    log.CleanLog(busy);
    EXPECT_EQ(QDir(".").entryList(QDir::Files), QStringList{"Log.txt"});
    const QByteArray text = TempCwd::Read("Log.txt");
    EXPECT_TRUE(text.startsWith("old\r\n")) << text.constData();
    EXPECT_TRUE(text.endsWith(": new\r\n")) << text.constData();
    EXPECT_EQ(log.Path(), "Log.txt");
}

TEST(DataFolder, EnterReportsWhyAFolderCannotBeUsed) {
    TempCwd cwd;
    TempCwd::Write("plain-file", "x");
    QString reason;
    // A path under a plain file cannot be made; the reason is filled in and the working folder
    // does not change.
    EXPECT_FALSE(EnterDataFolder(cwd.Path() + "/plain-file/data", &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(QDir::currentPath(), QDir(cwd.Path()).canonicalPath());
    // Missing folders are created, and the trailing slash is accepted.
    EXPECT_TRUE(EnterDataFolder(cwd.Path() + "/new/data/", &reason));
    EXPECT_EQ(QDir::currentPath(), QDir(cwd.Path() + "/new/data").canonicalPath());
}

TEST(DataFolder, EmptyingAFolderTakesOnlyItsOwnRegularFiles) {
    TempCwd cwd;
    TempCwd::Write("Voice/a.wav", "a");
    TempCwd::Write("Voice/sub/keep.wav", "k");
    TempCwd::Write("outside/memo.wav", "memo");
    ASSERT_EQ(::symlink("../outside/memo.wav", "Voice/link.wav"), 0);
    // Only a.wav counts: files in subfolders and the symbolic link are left.
    EXPECT_EQ(RemoveRegularFilesIn("Voice"), 1);
    EXPECT_FALSE(QFile::exists("Voice/a.wav"));
    EXPECT_TRUE(QFile::exists("Voice/sub/keep.wav"));
    EXPECT_EQ(TempCwd::Read("outside/memo.wav"), "memo");
    EXPECT_TRUE(QFileInfo("Voice/link.wav").isSymLink());

    // A folder that is a link is not followed.
    ASSERT_EQ(::symlink("outside", "voice2"), 0);
    EXPECT_EQ(RemoveRegularFilesIn("voice2"), 0);
    EXPECT_EQ(TempCwd::Read("outside/memo.wav"), "memo");
}

TEST(DataFolder, ScratchFilesNeverWriteThroughALink) {
    TempCwd cwd;
    TempCwd::Write("elsewhere/precious.txt", "precious");
    ASSERT_EQ(::symlink("elsewhere/precious.txt", "log.tmp"), 0);
    // A hard link shares its content with precious.txt, so scratch writing must put a new file at
    // the name rather than write into the shared one.
    ASSERT_EQ(::link("elsewhere/precious.txt", "x.tmp"), 0);
    for (const char* name : {"log.tmp", "x.tmp"}) {
        QFile f;
        ASSERT_TRUE(OpenScratchForWrite(f, name)) << name;
        f.write("scratch");
        f.close();
        EXPECT_TRUE(IsRegularFile(name)) << name;
        EXPECT_EQ(TempCwd::Read(name), "scratch") << name;
    }
    EXPECT_EQ(TempCwd::Read("elsewhere/precious.txt"), "precious");

    QDir().mkpath("dir.tmp");
    QFile d;
    // A directory at the name is refused.
    EXPECT_FALSE(OpenScratchForWrite(d, "dir.tmp"));
}

TEST(DataFolder, ReadsOnlyRegularFiles) {
    TempCwd cwd;
    TempCwd::Write("real.txt", "r");
    ASSERT_EQ(::symlink("real.txt", "link.txt"), 0);
    ASSERT_EQ(::mkfifo("fifo.txt", 0600), 0);
    QFile f;
    EXPECT_TRUE(OpenRegularForRead(f, "real.txt"));
    EXPECT_EQ(f.readAll(), "r");
    QFile l, p;
    EXPECT_FALSE(OpenRegularForRead(l, "link.txt"));
    // A FIFO is refused without the open blocking.
    EXPECT_FALSE(OpenRegularForRead(p, "fifo.txt"));  // refused, and no hang
    EXPECT_FALSE(IsRegularFile("link.txt"));
}

}  // namespace
}  // namespace telvanto
