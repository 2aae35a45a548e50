#include "app/job_crypto.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    // Another pass phrase leaves padding that no writer of these files makes:
    // the file is refused instead of arriving as garbage.
    settings.EncryptPassword = "changed";
    EXPECT_FALSE(files.DecryptJobFile("a.wa_", "garbage.wav"));
    EXPECT_FALSE(QFile::exists("garbage.wav"));
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Error: Decrypting garbage.wav");
}

// Whatever goes wrong, the file that stood at the destination stays whole and
// nothing half-written is left beside it; the key is forgotten on every way out.
TEST_F(JobCryptoTest, FailuresKeepTheOldFileAndForgetTheKey) {
    TempCwd::Write("a.wav", QByteArray(5000, 'v'));
    files.EncryptJobFile("a.wav", "a.wa_");
    TempCwd::Write("random.wa_", QByteArray(4096, '\x5a'));
    struct Case {
        const char* source;
        const char* phrase;
    } cases[] = {
        {"missing.wa_", "tumbrels"},
        {"random.wa_", "tumbrels"},
        {"a.wa_", "another phrase"},
    };
    for (const auto& c : cases) {
        TempCwd::Write("keep.wav", "the old voice file");
        settings.EncryptPassword = c.phrase;
        dialogs.shown.clear();
        EXPECT_FALSE(files.DecryptJobFile(c.source, "keep.wav")) << c.source;
        EXPECT_EQ(TempCwd::Read("keep.wav"), "the old voice file") << c.source;
        ASSERT_EQ(dialogs.shown.size(), 1) << c.source;
        EXPECT_EQ(dialogs.shown[0].text, "Error: Decrypting keep.wav");
        EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
        EXPECT_THROW(cipher.EncString("x"), EKeyError) << c.source;
    }
    EXPECT_EQ(TempCwd::Read("log.txt").count("Error: Decrypting keep.wav"), 3);

    settings.EncryptPassword = "tumbrels";
    TempCwd::Write("keep.wa_", "the old encrypted file");
    EXPECT_THROW(files.EncryptJobFile("missing.wav", "keep.wa_"), EFileError);
    EXPECT_EQ(TempCwd::Read("keep.wa_"), "the old encrypted file");
    try {
        cipher.EncString("x");
        ADD_FAILURE() << "the key outlived a failed encryption";
    } catch (const EKeyError& e) {
        EXPECT_STREQ(e.what(), "Rijndael: Key not set");
    }
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({"a.wa_", "a.wav", "keep.wa_", "keep.wav", "log.txt", "random.wa_"}));
}

// The data folder is seen without regard to case, and a symbolic link at a
// destination's name is replaced rather than written through.
TEST_F(JobCryptoTest, DestinationsAreFoundWithoutCaseAndLinksAreNotFollowed) {
    TempCwd::Write("a.doc", "document");
    TempCwd::Write("TYPE1/ABC.WAV", "old");
    files.EncryptJobFile("a.doc", "a.do_");
    EXPECT_TRUE(files.DecryptJobFile("A.DO_", "type1/abc.wav"));
    EXPECT_EQ(QDir("TYPE1").entryList(QDir::Files), QStringList({"ABC.WAV"}));
    EXPECT_EQ(TempCwd::Read("TYPE1/ABC.WAV"), "document");

    TempCwd::Write("victim", "not yours");
    for (const char* link : {"x.tmp", "b.doc"}) ASSERT_TRUE(QFile::link("victim", link));
    files.EncryptJobFile("a.doc", "x.tmp");
    EXPECT_TRUE(files.DecryptJobFile("x.tmp", "b.doc"));
    EXPECT_EQ(TempCwd::Read("victim"), "not yours");
    EXPECT_FALSE(QFileInfo("x.tmp").isSymLink());
    EXPECT_FALSE(QFileInfo("b.doc").isSymLink());
    EXPECT_EQ(TempCwd::Read("b.doc"), "document");

    TempCwd::Write("empty.wa_", "");
    ASSERT_TRUE(QFile::link("victim", "empty.wav"));
    EXPECT_TRUE(files.DecryptJobFile("empty.wa_", "empty.wav"));
    EXPECT_EQ(TempCwd::Read("victim"), "not yours");
    EXPECT_FALSE(QFileInfo("empty.wav").isSymLink());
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

// A left-over temporary file is the same file whatever the case of its name,
// and a link left at that name goes without its target being touched.
TEST_F(JobCryptoTest, TemporaryFileChoiceIgnoresCaseAndLinks) {
    TempCwd::Write("X.TMP", "left over");
    TempCwd::Write("victim", "not yours");
    ASSERT_TRUE(QFile::link("victim", "x_.TMP"));
    ASSERT_TRUE(QFile::link("nowhere", "x.Tmp"));  // a link to nothing
    EXPECT_EQ(JobFileCipher::ChooseTempFile(), "x.tmp");
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::System), QStringList({"victim", "x_.TMP"}));

    QDir().mkdir("X.tmp");
    EXPECT_EQ(JobFileCipher::ChooseTempFile(), "x_.tmp");
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::System), QStringList({"victim"}));
    EXPECT_EQ(TempCwd::Read("victim"), "not yours");
}

TEST(JobCryptoPhrase, WesternCharactersKeepTheirSingleByteForm) {
    EXPECT_EQ(JobFileCipher::PhraseBytes("caf\u00e9"), std::string("caf\xe9"));
    EXPECT_EQ(JobFileCipher::PhraseBytes("\u20ac"), std::string("\xe2\x82\xac"));
}

}  // namespace
}  // namespace telvanto
