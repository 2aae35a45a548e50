/*
 * Tests how settings are read from an INI profile, brought into range, written back by groups of
 * keys, and carried to the settings form and the job rules. The key table from SettingKeys is the
 * common thread: several tests walk it and compare fields through SettingText, so a key added to
 * the table is checked by load, save, form and default tests at once. Profiles come from bytes
 * through FromText, or from files in a temporary working folder held by TempCwd.
 */
#include "app/app_settings.h"
#include "app/settings_form.h"
#include "support/fakes.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace telvanto {
namespace {

using test::TempCwd;

// Prepends the section header so each case lists bare key=value lines; "/data/" is the data
// folder, which shows up in folder-based defaults such as ArchiveDir.
AppSettings FromText(const QByteArray& text) {
    return LoadAppSettings(IniProfile::FromBytes("[Startup]\r\n" + text), "/data/");
}

TEST(AppSettings, DefaultsWhenTheFileIsMissing) {
    // A profile whose file does not exist reads as empty, so every field takes its key's default.
    const AppSettings s = LoadAppSettings(IniProfile("does-not-exist.ini"), "/data/");
    EXPECT_EQ(s.Host, "localhost");
    EXPECT_EQ(s.UserName, "sample");
    EXPECT_EQ(s.FTPPort, 21);
    EXPECT_EQ(s.MaxConnections, 3);
    // Five characters, the width the TransID rule pads or cuts to in Normalisation.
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
    // Out-of-range values are not all clamped: ArchiveDays outside its range falls back to 120
    // while 7 stays, TimeZone 25 becomes 0 while -24 stays, and widths below 30 rise to 30. The
    // ports 990, 2500 and 11754 force WinInet off whatever the file says.
    struct Case {
        std::string text;
        std::function<bool(const AppSettings&)> check;
        const char* what;
    } cases[] = {
        {"TransID=123", [](auto& s) { return s.TransID == "123  "; }, "TransID padded"},
        {"TransID=1234567", [](auto& s) { return s.TransID == "12345"; }, "TransID cut"},
        {"ArchiveDays=5", [](auto& s) { return s.ArchiveDays == 120; }, "ArchiveDays low"},
        {"ArchiveDays=10001", [](auto& s) { return s.ArchiveDays == 120; }, "ArchiveDays high"},
        {"ArchiveDays=7", [](auto& s) { return s.ArchiveDays == 7; }, "ArchiveDays kept"},
        {"TimeZone=25", [](auto& s) { return s.TimeZone == 0; }, "TimeZone"},
        {"TimeZone=-24", [](auto& s) { return s.TimeZone == -24; }, "TimeZone kept"},
        {"List1Col1Width=12\r\nList2Col1Width=29",
         [](auto& s) { return s.List1Col1Width == 30 && s.List2Col1Width == 30; }, "widths"},
        {"FTPPort=990\r\nWinInet=1", [](auto& s) { return !s.WinInet; }, "990 forces WinInet off"},
        {"FTPPort=2500\r\nWinInet=1", [](auto& s) { return !s.WinInet; }, "2500"},
        {"FTPPort=11754\r\nWinInet=1", [](auto& s) { return !s.WinInet; }, "11754"},
        {"FTPPort=21\r\nWinInet=2", [](auto& s) { return s.WinInet; }, "any non-zero is true"},
        {"FilterDays=abc", [](auto& s) { return s.FilterDays == 120; }, "non-numeric"},
        {"DocumentDir=" + std::string(150, 'd'), [](auto& s) { return s.DocumentDir.size() == 99; },
         "DocumentDir"},
        {"WebUser=abcdefghijk", [](auto& s) { return s.WebUser == "abcdefgh"; }, "WebUser"},
        {"Password=p w\r\nEncryptPassword=sec",
         [](auto& s) { return s.Password == "p w" && s.EncryptPassword == "sec"; }, "passwords"},
    };
    // Each case's text is loaded on its own under the header, and `what` names the case that
    // fails.
    for (const auto& c : cases)
        EXPECT_TRUE(c.check(FromText(QByteArray::fromStdString(c.text)))) << c.what;
}

TEST(AppSettings, ExtremeValuesAreBroughtIntoRange) {
    // Numbers at the int limits are clamped, not reset: FilterDays and PurgeDays go to 0..36500,
    // DefaultVisitDate to -36500..36500, Height and Width to 1..16384, MaxConnections to 1..10.
    // Only text that is no number, such as "many", falls back to the default of 3.
    struct Case {
        const char* text;
        std::function<bool(const AppSettings&)> check;
    } cases[] = {
        {"FilterDays=-2147483648", [](auto& s) { return s.FilterDays == 0; }},
        {"FilterDays=2147483647", [](auto& s) { return s.FilterDays == 36500; }},
        {"FilterDays=365", [](auto& s) { return s.FilterDays == 365; }},
        {"MaxConnections=0", [](auto& s) { return s.MaxConnections == 1; }},
        {"MaxConnections=-5", [](auto& s) { return s.MaxConnections == 1; }},
        {"MaxConnections=11", [](auto& s) { return s.MaxConnections == 10; }},
        {"MaxConnections=4", [](auto& s) { return s.MaxConnections == 4; }},
        {"MaxConnections=many", [](auto& s) { return s.MaxConnections == 3; }},
        {"PurgeDays=-2147483648", [](auto& s) { return s.PurgeDays == 0; }},
        {"PurgeDays=2147483647", [](auto& s) { return s.PurgeDays == 36500; }},
        {"DefaultVisitDate=-2147483648", [](auto& s) { return s.DefaultVisitDate == -36500; }},
        {"DefaultVisitDate=-1", [](auto& s) { return s.DefaultVisitDate == -1; }},
        {"DefaultVisitDate=2147483647", [](auto& s) { return s.DefaultVisitDate == 36500; }},
        {"Height=0\r\nWidth=-5", [](auto& s) { return s.Height == 1 && s.Width == 1; }},
        {"Height=2147483647\r\nWidth=99999",
         [](auto& s) { return s.Height == 16384 && s.Width == 16384; }},
        {"Height=1080\r\nWidth=1920", [](auto& s) { return s.Height == 1080 && s.Width == 1920; }},
        {"Splitter=-2147483648", [](auto& s) { return s.Splitter == 0; }},
        {"List1Col1Width=2147483647", [](auto& s) { return s.List1Col1Width == 16384; }},
        {"List2Col1Width=-2147483648", [](auto& s) { return s.List2Col1Width == 30; }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.check(FromText(c.text))) << c.text;
}

// One table serves load and save: every key survives a save and a load under
// the same name, with a value that differs from its default.
TEST(AppSettings, EveryKeyIsSavedAndLoadedUnderOneName) {
    TempCwd cwd;
    // A default-constructed profile has no file, so this record holds the defaults for the data
    // folder "/d/".
    const AppSettings defaults = LoadAppSettings(IniProfile(), "/d/");
    QByteArray text;
    QSet<QString> names;
    for (const SettingKey& k : SettingKeys()) {
        // Names are compared lowercased, so two keys that differ only in letter case fail here.
        EXPECT_FALSE(names.contains(k.Key().toLower())) << k.key;
        names.insert(k.Key().toLower());
        EXPECT_EQ(k.Section(), "Startup");
        QString value;
        // Each value differs from its key's default: a string becomes "v" plus the key's first
        // seven letters (Host gives "vHost", UserName gives "vUserNam"), a bool is inverted, and
        // an int becomes default plus one (21 gives 22), or 3 when the default is 0.
        if (std::holds_alternative<QString>(k.def))
            value = QStringLiteral("v") + k.Key().left(7);
        else if (std::holds_alternative<bool>(k.def))
            value = std::get<bool>(k.def) ? "0" : "1";
        else
            value = QString::number(std::get<int>(k.def) == 0 ? 3 : std::get<int>(k.def) + 1);
        text += (k.Key() + "=" + value + "\r\n").toUtf8();
    }
    // Every field must differ from the defaults, so every key is read under its own name and its
    // test value survives normalisation.
    const AppSettings loaded = FromText(text);
    for (const SettingKey& k : SettingKeys())
        EXPECT_NE(SettingText(loaded, k.member), SettingText(defaults, k.member)) << k.key;

    // Every writer group goes into one file in turn; the callback answers Write for each secret
    // key, so the passwords go out as well.
    for (SettingWriter w :
         {SettingWriter::Dialog, SettingWriter::WindowState, SettingWriter::Shutdown,
          SettingWriter::Startup, SettingWriter::Tips, SettingWriter::Connect})
        ASSERT_TRUE(WriteSettings("qorv.ini", loaded, w,
                                  [](const SettingKey&) { return SecretLine::Write; }));
    const AppSettings back = LoadAppSettings(IniProfile("qorv.ini"), "/d/");
    for (const SettingKey& k : SettingKeys()) {
        // A key with no writers belongs to no group and never reaches the file, so its round trip
        // is not checked.
        if (k.writers == 0) continue;  // set by hand only
        EXPECT_EQ(SettingText(back, k.member), SettingText(loaded, k.member)) << k.key;
    }
    // The dialog's keys go out in the dialog's order.
    const QByteArray file = TempCwd::Read("qorv.ini");
    // A file made from nothing gets bare LF line ends, and "vPasswor" shows the seven-letter cut
    // from above.
    EXPECT_TRUE(file.startsWith(
        "[Startup]\nHost=vHost\nUserName=vUserNam\nPassword=vPasswor\nInitDir=vInitDir\n"))
        << file.constData();
}

// Passwords reach the file only when the caller says so for each of them.
TEST(AppSettings, SecretKeysAreWrittenLeftOrRemovedAsTheCallerSays) {
    TempCwd cwd;
    const QByteArray before = "[Startup]\r\nPassword=old\r\nHost=h\r\nEncryptPassword=old2\r\n";
    AppSettings s;
    s.Host = "new";
    s.Password = "p1";
    s.EncryptPassword = "p2";
    TempCwd::Write("qorv.ini", before);
    // Without a callback the secret line is left as it was: Password keeps "old" while Host,
    // written in place, becomes "new".
    ASSERT_TRUE(WriteSettings("qorv.ini", s, {&AppSettings::Password, &AppSettings::Host}));
    ASSERT_TRUE(WriteSettings("qorv.ini", s, SettingWriter::Connect));
    // The existing CRLF line ends and the order of the lines are kept.
    EXPECT_TRUE(TempCwd::Read("qorv.ini").contains("Password=old\r\nHost=new\r\n"));
    // Password is removed, while EncryptPassword is left with its old value rather than written.
    ASSERT_TRUE(WriteSettings("qorv.ini", s, SettingWriter::Dialog, [](const SettingKey& k) {
        return k.Key() == "Password" ? SecretLine::Remove : SecretLine::Leave;
    }));
    const QByteArray after = TempCwd::Read("qorv.ini");
    // With the Password line gone, Host follows the header directly.
    EXPECT_TRUE(after.startsWith("[Startup]\r\nHost=new\r\nEncryptPassword=old2\r\n"))
        << after.constData();
    EXPECT_FALSE(after.contains("p1"));
    EXPECT_FALSE(after.contains("p2"));
    // RemoveSettings deletes the line for the member outright.
    ASSERT_TRUE(RemoveSettings("qorv.ini", {&AppSettings::EncryptPassword}));
    EXPECT_FALSE(TempCwd::Read("qorv.ini").contains("EncryptPassword"));
    // Password, EncryptPassword and the update server's password make three.
    EXPECT_EQ(SecretSettingKeys().size(), 3);  // with the update server's
}

// The key table drives the settings dialog and the job rules: every key
// with a dialog field shows its value and takes back what it shows, and
// every job rule comes from its key.
TEST(AppSettings, TheDialogsFieldsAndTheJobRulesFollowTheKeyTable) {
    AppSettings s;
    s.Host = "jobs.example";
    s.TransID = "12345";
    s.UserType = "2,3";
    s.Location = 7;
    s.FTPPort = 2500;
    s.MaxConnections = 5;
    s.FilterDays = 30;
    s.WavSize = 61;
    s.PurgeDays = 5;
    s.DefaultVisitDate = -1;
    s.WinInet = true;
    s.DoArchive = true;
    s.ArchiveDir = "/srv/archive";
    s.AddlExt1 = ".ogg";
    SettingsForm form;
    FillSettingsForm(s, form);
    // Location is shown with two digits, so 7 reads "07".
    EXPECT_EQ(form.location, "07");
    // A DefaultVisitDate of -1 shows as an empty field.
    EXPECT_EQ(form.defVisitDate, "");
    EXPECT_FALSE(form.enableSSL);  // shows the opposite of WinInet
    EXPECT_EQ(form.wavSize, "61");
    EXPECT_TRUE(form.archive);

    AppSettings back;
    // BeforeMove takes every field but DoArchive, which waits for AfterMove.
    TakeSettingsForm(back, form, FormStage::BeforeMove);
    EXPECT_FALSE(back.DoArchive);  // taken only after the data folder may have moved
    TakeSettingsForm(back, form, FormStage::AfterMove);
    for (const SettingKey& k : SettingKeys()) {
        // Keys without form text have no field and are skipped.
        if (k.formText == FormText::None) continue;
        EXPECT_EQ(SettingText(back, k.member), SettingText(s, k.member)) << k.key;
    }

    // What is typed: numbers that are no numbers, blanks, bounds.
    form.ftpPort = "x";
    form.location = " 12abc";
    form.filterDays = "99999999";
    form.maxConnections = "40";
    form.userType = " 4 ";
    form.defVisitDate = "  ";
    form.wavSize = "6o";
    // Only "6o" is reported; the "x" typed for the port is not, and takes the key's default when
    // taken.
    EXPECT_EQ(InvalidNumberField(form), QString("6o"));
    TakeSettingsForm(back, form, FormStage::BeforeMove);
    EXPECT_EQ(back.FTPPort, 21);  // the key's default
    // Leading blanks are skipped and the digits up to the first other character are used.
    EXPECT_EQ(back.Location, 12);
    EXPECT_EQ(back.FilterDays, 36500);  // bounded as the load bounds it
    EXPECT_EQ(back.MaxConnections, 10);
    // Blanks around the text are trimmed.
    EXPECT_EQ(back.UserType, "4");
    // A field of blanks gives -1, the value an empty field stands for.
    EXPECT_EQ(back.DefaultVisitDate, -1);

    const JobRules rules = s.ToJobRules();
    EXPECT_EQ(rules.host, "jobs.example");
    EXPECT_EQ(rules.filterDays, 30);
    EXPECT_EQ(rules.wavSize, 61);
    EXPECT_EQ(rules.addlExt1, ".ogg");
    EXPECT_EQ(rules.voiceExts, s.VoiceExts);
    EXPECT_EQ(rules.docExts, s.DocExts);
}

TEST(AppSettings, ANewRecordHoldsTheDefaults) {
    const AppSettings fresh;
    const AppSettings loaded = LoadAppSettings(IniProfile(), "/data/");
    for (const SettingKey& k : SettingKeys()) {
        // Keys with a folder default depend on the data folder passed to the loader, which a fresh
        // record does not know.
        if (k.folderDefault) continue;
        EXPECT_EQ(SettingText(fresh, k.member), SettingText(loaded, k.member)) << k.key;
    }
    EXPECT_EQ(SettingKeyName(&AppSettings::ShowTips), "ShowTips");
    // TypeFolderCount is a member of the record but no key, so it has no name.
    EXPECT_EQ(SettingKeyName(&AppSettings::TypeFolderCount), "");  // not a key
    // The record's defaults and the job rules' defaults agree.
    EXPECT_EQ(fresh.VoiceExts, JobRules().voiceExts);
    EXPECT_EQ(fresh.WavSize, JobRules().wavSize);
}

TEST(AppSettings, JobRulesFollowTheSettings) {
    // The job rules take their values from whatever the loaded settings hold.
    const JobRules r =
        FromText("WavSize=30\r\nAddlExt1=.ogg\r\nHost=ftp.x\r\nFilterDays=5").ToJobRules();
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
    // Only window-state keys are written: Host survives, and Height is replaced on its own line
    // rather than added.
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
    // The replaced Height stays where the old line stood, with the file's CRLF line ends.
    EXPECT_TRUE(
        TempCwd::Read("qorv.ini").startsWith("[Startup]\r\nHost=ftp.keep\r\nHeight=700\r\n"));
}

// The port follows a change of protocol only while it is the other
// protocol's default; "sftp" in any case chooses SFTP.
TEST(AppSettings, TheProtocolChoiceMovesOnlyADefaultPort) {
    struct Case {
        bool sftp;
        const char* port;
        const char* expected;
    };
    // For SFTP, each FTP default port (21, 990, 2500, 11754) and an empty port become 22; for FTP
    // only 22 turns back to 21; any other port stays.
    const Case cases[] = {
        {true, "21", "22"},    {true, "990", "22"},     {true, "2500", "22"},
        {true, "11754", "22"}, {true, "", "22"},        {true, "2222", "2222"},
        {false, "22", "21"},   {false, "2222", "2222"}, {false, "990", "990"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortForProtocol(c.sftp, c.port), c.expected) << c.sftp << " " << c.port;
    AppSettings s;
    // The protocol text is matched without regard to case or surrounding blanks.
    for (const char* text : {"SFTP", "sftp", " Sftp "}) {
        s.Protocol = text;
        EXPECT_TRUE(s.UsesSftp()) << text;
    }
    // "SSH" and "FTPS" are not taken as SFTP.
    for (const char* text : {"FTP", "", "SSH", "FTPS"}) {
        s.Protocol = text;
        EXPECT_FALSE(s.UsesSftp()) << text;
    }
}

}  // namespace
}  // namespace telvanto
