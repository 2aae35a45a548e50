#include "app/job_crypto.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::FakeDialogs;
using test::FakeMainView;
using test::TempCwd;

class JobCryptoTest : public ::testing::Test {
protected:
    TempCwd cwd;
    FakeMainView view;
    FakeDialogs dialogs;
    ActivityLog log{view, dialogs};
    AppSettings settings;
    TRijndael cipher;
    JobFileCipher files{cipher, settings, log, dialogs, view};
};

TEST_F(JobCryptoTest, EncryptsWithTheJobKeyAndDecryptsBack) {
    TempCwd::Write("a.wav", QByteArray(5000, 'v'));
    TempCwd::Write("b.wav", QByteArray(5000, 'v'));
    files.EncryptJobFile("a.wav", "a.wa_");
    files.EncryptJobFile("b.wav", "b.wa_");
    EXPECT_EQ(TempCwd::Read("a.wa_").size(), 5008);
    EXPECT_EQ(TempCwd::Read("a.wa_"), TempCwd::Read("b.wa_"));  // ECB: same content, same bytes

    // The format is plain AES-256-ECB under the folded pass phrase.
    TRijndael reference;
    reference.SetKeySize(TKeySize::Large256);
    reference.InitialiseString("tumbrels");
    reference.EncFile("a.wav", "ref");
    EXPECT_EQ(TempCwd::Read("ref"), TempCwd::Read("a.wa_"));

    EXPECT_TRUE(files.DecryptJobFile("a.wa_", "back.wav"));
    EXPECT_EQ(TempCwd::Read("back.wav"), QByteArray(5000, 'v'));
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_GE(view.pumps, 3);  // each call lets the window breathe

    // Another pass phrase gives a garbage file, usually without an error.
    settings.EncryptPassword = "changed";
    files.DecryptJobFile("a.wa_", "garbage.wav");
    EXPECT_NE(TempCwd::Read("garbage.wav"), QByteArray(5000, 'v'));
}

TEST_F(JobCryptoTest, EmptyFilesAreCopiedAndBadFilesReported) {
    TempCwd::Write("empty.wa_", "");
    TempCwd::Write("empty.wav", "old content");
    EXPECT_TRUE(files.DecryptJobFile("empty.wa_", "empty.wav"));
    EXPECT_EQ(TempCwd::Read("empty.wav"), "");
    EXPECT_TRUE(dialogs.shown.isEmpty());

    TempCwd::Write("short.wa_", "not a cipher file");
    EXPECT_FALSE(files.DecryptJobFile("short.wa_", "short.wav"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Error: Decrypting short.wav");
    EXPECT_EQ(dialogs.shown[0].caption, "Telvanto");
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(TempCwd::Read("log.txt").contains("Error: Decrypting short.wav"));

    settings.EncryptPassword = "";  // no key at all: the cipher's error reaches the caller
    EXPECT_THROW(files.EncryptJobFile("empty.wav", "x"), EKeyError);
}

TEST_F(JobCryptoTest, SettingsSupplyTheIvPhrase) {
    TempCwd::Write("a.doc", "document");
    files.EncryptJobFile("a.doc", "one");
    settings.CipherIVPhrase = "Other";
    files.EncryptJobFile("a.doc", "two");
    EXPECT_EQ(TempCwd::Read("one"), TempCwd::Read("two"));  // ECB: the IV has no effect
    const AppSettings s = LoadAppSettings(
        IniProfile::FromBytes("[Startup]\nCipherIVPhrase=iv2\nPermissionsKeyWord=perm2\n"), "/");
    EXPECT_EQ(s.CipherIVPhrase, "iv2");
    EXPECT_EQ(s.PermissionsKeyWord, "perm2");
    EXPECT_EQ(AppSettings().PermissionsKeyWord, "lanternfish");
}

TEST_F(JobCryptoTest, TemporaryFileChoice) {
    EXPECT_EQ(JobFileCipher::ChooseTempFile(), "x.tmp");
    TempCwd::Write("x.tmp", "left over");
    EXPECT_EQ(JobFileCipher::ChooseTempFile(), "x.tmp");
    EXPECT_FALSE(QFile::exists("x.tmp"));
    QDir().mkdir("x.tmp");  // cannot be deleted as a file
    EXPECT_EQ(JobFileCipher::ChooseTempFile(), "x_.tmp");
}

TEST(JobCryptoPhrase, WesternCharactersKeepTheirSingleByteForm) {
    EXPECT_EQ(JobFileCipher::PhraseBytes("caf\u00e9"), std::string("caf\xe9"));
    EXPECT_EQ(JobFileCipher::PhraseBytes("\u20ac"), std::string("\xe2\x82\xac"));
}

}  // namespace
}  // namespace telvanto
