/*
 * Exercises IniProfile: parsing held bytes for string, integer, boolean and whole-section reads,
 * and the static calls that read, write and remove keys in files. File tests run inside a TempCwd,
 * whose Write and Read helpers put and fetch exact bytes, so expectations compare whole file
 * contents byte for byte. Writes must keep comments, line endings, key spelling and foreign bytes.
 * Files that are unreadable, oversized or not regular must be left exactly as they were.
 */
#include "platform/ini_profile.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace telvanto {
namespace {

using test::TempCwd;

TEST(IniProfile, ReadsCaseInsensitiveNamesTrimmedAndUnquotedValues) {
    // The [Other] section also has a Host key; only the one under [startup] may win, while section
    // and key names match in any case.
    const IniProfile p = IniProfile::FromBytes(
        "; comment\r\n[Other]\r\nHost=wrong\r\n[startup]\r\n  HOST =  ftp.example  \r\n"
        "Quoted=\"  spaced  \"\r\nEmpty=\r\nNoEquals\r\n");
    EXPECT_EQ(p.ReadString("Startup", "host", "d"), "ftp.example");
    // Surrounding quotes come off but the blanks inside them stay; blanks outside the quotes are
    // trimmed.
    EXPECT_EQ(p.ReadString("STARTUP", "Quoted", "d"), "  spaced  ");
    EXPECT_EQ(p.ReadString("Startup", "Empty", "d"), "");
    EXPECT_EQ(p.ReadString("Startup", "NoEquals", "d"), "d");
    EXPECT_EQ(p.ReadString("Missing", "Host", "d"), "d");
    // The last argument limits the result: "ftp.example" cut to 3 characters gives "ftp".
    EXPECT_EQ(p.ReadString("Startup", "Host", "d", 3), "ftp");
}

TEST(IniProfile, IntegersAndBooleans) {
    const IniProfile p =
        IniProfile::FromBytes("[S]\nA=42\nB=-7\nC=abc\nD=12abc\nE= 3 \nF=0\nG=2\n");
    struct Case {
        const char* key;
        int def;
        int want;
    } cases[] = {{"A", 1, 42}, {"B", 1, -7}, {"C", 5, 5},
                 {"D", 5, 5},  {"E", 1, 3},  {"Missing", 9, 9}};
    // D=12abc reads as the default 5, so trailing junk spoils the whole number, while E's blanks
    // are trimmed before parsing.
    for (const auto& c : cases) EXPECT_EQ(p.ReadInteger("S", c.key, c.def), c.want) << c.key;
    EXPECT_FALSE(p.ReadBool("S", "F", true));
    EXPECT_TRUE(p.ReadBool("S", "G", false));
    EXPECT_TRUE(p.ReadBool("S", "C", true));  // non-numeric reads as the default
}

TEST(IniProfile, WriteReplacesInPlaceAndKeepsLineEndingAndComments) {
    TempCwd cwd;
    TempCwd::Write("crlf.ini",
                   "; keep me\r\n[Startup]\r\nhost=old\r\nPort=21\r\n\r\n[Next]\r\nX=1\r\n");
    // The key is spelled "host" in the file: that line keeps its spelling and only its value
    // changes.
    ASSERT_TRUE(IniProfile::WriteString("crlf.ini", "STARTUP", "Host", "new"));
    // A new key goes after the section's last key, ahead of the blank line that ends the section,
    // as the expected text shows.
    ASSERT_TRUE(IniProfile::WriteString("crlf.ini", "Startup", "Added", "v"));
    ASSERT_TRUE(IniProfile::WriteString("crlf.ini", "Fresh", "K", "1"));
    EXPECT_EQ(TempCwd::Read("crlf.ini"),
              "; keep me\r\n[Startup]\r\nhost=new\r\nPort=21\r\nAdded=v\r\n\r\n[Next]\r\nX=1\r\n"
              "\r\n[Fresh]\r\nK=1\r\n");

    TempCwd::Write("lf.ini", "[A]\nk=1");
    // The last line lacks a break: one is added before the new key, and it is LF because the file
    // uses LF.
    ASSERT_TRUE(IniProfile::WriteString("lf.ini", "A", "j", "2"));
    EXPECT_EQ(TempCwd::Read("lf.ini"), "[A]\nk=1\nj=2\n");

    ASSERT_TRUE(IniProfile::WriteString("new.ini", "Startup", "ShowTips", "0"));
    EXPECT_EQ(IniProfile::ReadString("new.ini", "startup", "showtips", "1"), "0");
}

TEST(IniProfile, RemoveTakesEveryLineOfTheKeyAndKeepsTheRestByteForByte) {
    const QByteArray text =
        "; note\r\n[Startup]\r\nHost=h\r\n  password = a\r\nPort=21\r\nPassword=b\r\n"
        "[Other]\r\nPassword=c";
    IniProfile p = IniProfile::FromBytes(text);
    // Both Password lines in [Startup] go, including the indented lower-case one, while the
    // Password in [Other] stays.
    EXPECT_TRUE(p.Remove("STARTUP", "Password"));
    EXPECT_EQ(p.ToBytes(), "; note\r\n[Startup]\r\nHost=h\r\nPort=21\r\n[Other]\r\nPassword=c");
    EXPECT_FALSE(p.Remove("Startup", "Password"));
    EXPECT_FALSE(p.Remove("Missing", "Host"));
    EXPECT_TRUE(p.Remove("Other", "password"));  // the last line, without a line break
    EXPECT_EQ(p.ToBytes(), "; note\r\n[Startup]\r\nHost=h\r\nPort=21\r\n[Other]\r\n");
}

TEST(IniProfile, BinaryOrLatin1FilesNeverCrashAndKeepTheirBytes) {
    TempCwd cwd;
    static const char raw[] = "\x00\xff\xfe[Startup\r\x01=\x02\n[Startup]\nName=Jos\xe9\n";
    const QByteArray garbage(raw, sizeof raw - 1);
    TempCwd::Write("bin.ini", garbage);
    EXPECT_EQ(IniProfile::ReadString("bin.ini", "Startup", "Name", "d"), QString::fromUtf8("José"));
    ASSERT_TRUE(IniProfile::WriteString("bin.ini", "Startup", "Other", "\u00e9"));
    const QByteArray after = TempCwd::Read("bin.ini");
    // The whole original content survives as a prefix; only the new line is appended at the end.
    EXPECT_TRUE(after.startsWith(garbage));
    EXPECT_TRUE(after.endsWith("Other=\xe9\n"))
        << after.toHex().toStdString();  // the file's own code page
}

TEST(IniProfile, UnreadableFileIsNeverReplaced) {
    TempCwd cwd;
    TempCwd::Write("locked.ini", "[S]\nA=1\n");
    QFile::setPermissions("locked.ini", QFileDevice::Permissions());
    bool written = true;
    if (::geteuid() != 0) {
        written = IniProfile::WriteString("locked.ini", "S", "B", "2");
    } else {
        // Root reads every file: the write runs as an unprivileged user, in a
        // folder that user may write, so only the unreadable file stops it.
        ::chmod(".", 0777);
        // Exit codes carry the child's result: 3 means the user change failed, 1 a write that
        // reported success, 0 a refused write.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is dropped before the user, since after setuid the child could no longer
            // change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            ::_exit(IniProfile::WriteString("locked.ini", "S", "B", "2") ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        // Status 3 would otherwise read as "not written" and let the test pass for the wrong
        // reason.
        ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an unprivileged user";
        written = WEXITSTATUS(status) == 1;
    }
    EXPECT_FALSE(written);
    // Owner read and write come back so the file can be read to prove it still holds its first
    // bytes.
    QFile::setPermissions("locked.ini", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(TempCwd::Read("locked.ini"), "[S]\nA=1\n");
}

TEST(IniProfile, SectionValuesGiveEveryKeyOnceCaseFolded) {
    const IniProfile p = IniProfile::FromBytes(
        "[Other]\nU0=no\n[STARTUP]\nU0=first\nu0=second\n  U1 = \" quoted \" \n; U2=comment\n"
        "[Next]\nU2=no\n[Startup]\nU3=second section\n");
    // Only the first [STARTUP] section counts: U0 from [Other], U2 from [Next] and U3 from the
    // second [Startup] are all absent, hence size 2.
    const QHash<QString, QString> v = p.SectionValues("startup");
    EXPECT_EQ(v.size(), 2);
    // Of the two u0 lines the first wins, and keys come back lower-cased.
    EXPECT_EQ(v.value("u0"), "first");
    EXPECT_EQ(v.value("u1"), " quoted ");
    EXPECT_EQ(v.value("u0"), p.ReadString("Startup", "U0", "d"));
    EXPECT_TRUE(IniProfile::FromBytes("").SectionValues("Startup").isEmpty());
}

TEST(IniProfile, FileNamedInAnotherCaseIsReadAndWrittenInPlace) {
    TempCwd cwd;
    TempCwd::Write("QORV.INI", "[Startup]\r\nHost=old\r\n");
    EXPECT_EQ(IniProfile::ReadString("qorv.ini", "Startup", "Host", "d"), "old");
    ASSERT_TRUE(IniProfile::WriteString("qorv.ini", "Startup", "Host", "new"));
    // Exactly one file remains, so the write updated QORV.INI rather than creating qorv.ini beside
    // it.
    EXPECT_EQ(QDir(".").entryList(QDir::Files), QStringList{"QORV.INI"});
    EXPECT_EQ(TempCwd::Read("QORV.INI"), "[Startup]\r\nHost=new\r\n");
}

TEST(IniProfile, FilesThatAreNoRegularSmallFilesReadAsUnreadableAndStay) {
    TempCwd cwd;
    ASSERT_EQ(mkfifo("fifo.ini", 0600), 0);             // would wait for a writer
    ASSERT_TRUE(QFile::link("/dev/zero", "zero.ini"));  // would read without end
    QDir().mkpath("dir.ini");
    {
        QFile big("big.ini");
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        big.write("[Startup]\nHost=big\n");
        // Resizing past kMaxFileBytes makes the size exceed the limit while only the first line
        // holds data.
        ASSERT_TRUE(big.resize(IniProfile::kMaxFileBytes + 1));  // sparse: no real data
    }
    for (const char* name : {"fifo.ini", "zero.ini", "dir.ini", "big.ini"}) {
        EXPECT_EQ(IniProfile::ReadString(name, "Startup", "Host", "default"), "default") << name;
        EXPECT_FALSE(IniProfile::OpenForUpdate(name).has_value()) << name;
        EXPECT_FALSE(IniProfile::WriteString(name, "Startup", "Host", "x")) << name;
    }
    struct stat st {};
    // Checked with lstat so the link itself is examined: each object keeps its kind and is not
    // replaced by a regular file.
    ASSERT_EQ(lstat("fifo.ini", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat("zero.ini", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // The oversized file keeps its size, so the refused write neither truncated nor rewrote it.
    EXPECT_EQ(QFileInfo("big.ini").size(), IniProfile::kMaxFileBytes + 1);
    // A missing file is still an empty profile that a write creates.
    EXPECT_TRUE(IniProfile::OpenForUpdate("new.ini").has_value());
}

}  // namespace
}  // namespace telvanto
