#include "app/app_settings.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace telvanto {
namespace {

using test::TempCwd;

AppSettings FromText(const QByteArray& text) {
    return LoadAppSettings(IniProfile::FromBytes("[Startup]\r\n" + text), "/data/");
}

TEST(AppSettings, DefaultsWhenTheFileIsMissing) {
    const AppSettings s = LoadAppSettings(IniProfile("does-not-exist.ini"), "/data/");
    EXPECT_EQ(s.Host, "localhost");
    EXPECT_EQ(s.UserName, "sample");
    EXPECT_EQ(s.FTPPort, 21);
    EXPECT_EQ(s.TransID, "0000 ");
    EXPECT_EQ(s.ArchiveDir, "/data/Archive");
    EXPECT_FALSE(s.DocumentDir.isEmpty());
    EXPECT_TRUE(s.CreateNewDoc);
    EXPECT_EQ(s.CurSort1, 9);
    EXPECT_EQ(s.Height, 442);
    EXPECT_EQ(s.Width, 604);
    EXPECT_EQ(s.Splitter, 120);
    EXPECT_EQ(s.ShowTips, 1);
    EXPECT_EQ(s.VoiceExts, ".wav.vox.dss.ds2.mp3.msv.dvf.m4a.mp4.mpg.wma");
}

TEST(AppSettings, Normalisation) {
    struct Case { std::string text; std::function<bool(const AppSettings&)> check; const char* what; } cases[] = {
        {"TransID=123", [](auto& s) { return s.TransID == "123  "; }, "TransID padded"},
        {"TransID=1234567", [](auto& s) { return s.TransID == "12345"; }, "TransID cut"},
        {"ArchiveDays=5", [](auto& s) { return s.ArchiveDays == 120; }, "ArchiveDays low"},
        {"ArchiveDays=10001", [](auto& s) { return s.ArchiveDays == 120; }, "ArchiveDays high"},
        {"ArchiveDays=7", [](auto& s) { return s.ArchiveDays == 7; }, "ArchiveDays kept"},
        {"TimeZone=25", [](auto& s) { return s.TimeZone == 0; }, "TimeZone"},
        {"TimeZone=-24", [](auto& s) { return s.TimeZone == -24; }, "TimeZone kept"},
        {"List1Col1Width=12\r\nList2Col1Width=29", [](auto& s) { return s.List1Col1Width == 30 && s.List2Col1Width == 30; }, "widths"},
        {"FTPPort=990\r\nWinInet=1", [](auto& s) { return !s.WinInet; }, "990 forces WinInet off"},
        {"FTPPort=2500\r\nWinInet=1", [](auto& s) { return !s.WinInet; }, "2500"},
        {"FTPPort=11754\r\nWinInet=1", [](auto& s) { return !s.WinInet; }, "11754"},
        {"FTPPort=21\r\nWinInet=2", [](auto& s) { return s.WinInet; }, "any non-zero is true"},
        {"FilterDays=abc", [](auto& s) { return s.FilterDays == 120; }, "non-numeric"},
        {"DocumentDir=" + std::string(150, 'd'), [](auto& s) { return s.DocumentDir.size() == 99; }, "DocumentDir"},
        {"WebUser=abcdefghijk", [](auto& s) { return s.WebUser == "abcdefgh"; }, "WebUser"},
        {"Password=p w\r\nEncryptPassword=sec", [](auto& s) { return s.Password == "p w" && s.EncryptPassword == "sec"; }, "passwords"},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.check(FromText(QByteArray::fromStdString(c.text)))) << c.what;
}

TEST(AppSettings, JobRulesFollowTheSettings) {
    const JobRules r = FromText("WavSize=30\r\nAddlExt1=.ogg\r\nHost=ftp.x\r\nFilterDays=5").ToJobRules();
    EXPECT_EQ(r.wavSize, 30);
    EXPECT_EQ(r.addlExt1, ".ogg");
    EXPECT_EQ(r.host, "ftp.x");
    EXPECT_EQ(r.filterDays, 5);
}

TEST(AppSettings, WindowStateRoundTripKeepsOtherKeys) {
    TempCwd cwd;
    TempCwd::Write("qorv.ini", "[Startup]\r\nHost=ftp.keep\r\nHeight=1\r\n");
    AppSettings s;
    s.CurSort1 = 3;
    s.Ascending1 = 1;
    s.CurSort2 = 7;
    s.Height = 700;
    s.Width = 900;
    s.Splitter = 222;
    s.List1Col1Width = 180;
    ASSERT_TRUE(WriteWindowState("qorv.ini", s));
    const AppSettings back = LoadAppSettings(IniProfile("qorv.ini"), "/d/");
    EXPECT_EQ(back.Host, "ftp.keep");
    EXPECT_EQ(back.CurSort1, 3);
    EXPECT_EQ(back.Ascending1, 1);
    EXPECT_EQ(back.CurSort2, 7);
    EXPECT_EQ(back.Height, 700);
    EXPECT_EQ(back.Width, 900);
    EXPECT_EQ(back.Splitter, 222);
    EXPECT_EQ(back.List1Col1Width, 180);
    EXPECT_TRUE(TempCwd::Read("qorv.ini").startsWith("[Startup]\r\nHost=ftp.keep\r\nHeight=700\r\n"));
}

}  // namespace
}  // namespace telvanto
