/*
 * Runs the crypt tool at TELVANTO_CRYPT_BIN as a child process in a temporary working folder. The
 * tests check file and string round trips, error messages with exit code 1, that a failed
 * decryption leaves an existing output untouched, and that an output naming the input under
 * another name is refused. The first test also decrypts the tool's file with TRijndael in process,
 * which checks the tool's default format against the library's.
 */
#include "crypto/rijndael.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::TempCwd;

struct Result {
    int code;
    QByteArray out;
    QByteArray err;
};

// The key variable is removed from the inherited environment first, so only `key` can supply it. A
// null `key` runs the tool with no key in the environment, as the --key-file case and the no-key
// failure need. Standard input is written and then closed, and the wait is capped at 30 s.
Result Crypt(const QStringList& args, const QByteArray& input = {},
             const QString& key = "tumbrels") {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TELVANTO_CRYPT_KEY");
    if (!key.isNull()) env.insert("TELVANTO_CRYPT_KEY", key);
    p.setProcessEnvironment(env);
    p.start(TELVANTO_CRYPT_BIN, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

TEST(CryptTool, FilesRoundTripInTheClientsFormat) {
    TempCwd cwd;
    TempCwd::Write("perm.dat", "[Startup]\r\nU0=00123Someone\r\n");
    ASSERT_EQ(Crypt({"enc", "perm.dat", "enc.prm"}, {}, "lanternfish").code, 0);
    // A 256-bit key made from the same string must decrypt the tool's default output.
    TRijndael r;
    r.SetKeySize(TKeySize::Large256);
    r.InitialiseString("lanternfish");
    r.DecFile("enc.prm", "check.dat");
    EXPECT_EQ(TempCwd::Read("check.dat"), TempCwd::Read("perm.dat"));

    TempCwd::Write("key.txt", "lanternfish\n");
    // A null key, so the only key comes from key.txt.
    ASSERT_EQ(Crypt({"dec", "--key-file", "key.txt", "enc.prm", "back.dat"}, {}, QString()).code,
              0);
    EXPECT_EQ(TempCwd::Read("back.dat"), TempCwd::Read("perm.dat"));

    TempCwd::Write("v.wav", QByteArray(5000, 'v'));
    // CBC with a 128-bit key and an IV, over 5000 bytes, which is not a multiple of 16.
    ASSERT_EQ(
        Crypt({"enc", "--mode", "cbc", "--key-size", "128", "--iv", "abc", "v.wav", "v.wa_"}).code,
        0);
    ASSERT_EQ(
        Crypt({"dec", "--mode", "cbc", "--key-size", "128", "--iv", "abc", "v.wa_", "v2.wav"}).code,
        0);
    EXPECT_EQ(TempCwd::Read("v2.wav"), QByteArray(5000, 'v'));

    // Standard output is a pipe behind a link: written in place.
    const Result piped =
        Crypt({"dec", "--mode", "cbc", "--key-size", "128", "--iv", "abc", "v.wa_", "/dev/stdout"});
    EXPECT_EQ(piped.code, 0) << piped.err.toStdString();
    EXPECT_EQ(piped.out, QByteArray(5000, 'v'));
}

TEST(CryptTool, StringsInEachForm) {
    // Each string mode must round-trip through standard input and output.
    for (const char* mode : {"mime", "encode"}) {
        const Result enc = Crypt({"enc-string", "--string-mode", mode}, "patient data\n");
        ASSERT_EQ(enc.code, 0) << enc.err.toStdString();
        const Result dec = Crypt({"dec-string", "--string-mode", mode}, enc.out);
        EXPECT_EQ(dec.out, "patient data\n") << mode;
    }
}

TEST(CryptTool, FailuresSayWhyAndExitOne) {
    TempCwd cwd;
    // 17 bytes, one more than a whole number of 16-byte blocks.
    TempCwd::Write("bad.enc", "seventeen bytes!!");
    struct Case {
        QStringList args;
        QString key;
        const char* err;
    } cases[] = {
        {{"enc", "in", "out"},
         QString(),
         "error: no key: set TELVANTO_CRYPT_KEY or use --key-file"},
        {{"dec", "bad.enc", "out"},
         "k",
         "error: Rijndael: Input not valid - length is not a multiple of 16"},
        {{"enc", "missing", "out"}, "k", "error: Rijndael: Input file not found"},
        {{"enc", "--key", "secret", "a", "b"}, "k", "error: unknown option: --key"},
        {{"enc", "--mode", "xts", "a", "b"}, "k", "error: --mode takes ecb, cbc, cfb or ofb"},
        {{"frobnicate"}, "k", "error: unknown command: frobnicate"},
    };
    for (const auto& c : cases) {
        const Result r = Crypt(c.args, {}, c.key);
        EXPECT_EQ(r.code, 1) << c.err;
        // startsWith, because the message may go on after the expected text.
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
    }
}

// A wrong key, a foreign file or a cut one is an error: the old OUTPUT stays
// as it was and nothing half-written is left beside it.
TEST(CryptTool, FailedDecryptionExitsNonZeroAndKeepsTheOldOutput) {
    TempCwd cwd;
    TempCwd::Write("v.wav", QByteArray(100 * 1024, 'v'));
    ASSERT_EQ(Crypt({"enc", "v.wav", "v.wa_"}).code, 0);
    const QByteArray enc = TempCwd::Read("v.wa_");
    QByteArray random(100 * 1024, '\0');
    for (int i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 7919 + i / 13) & 0xff);
    TempCwd::Write("random.wa_", random);
    // Drops the last 16-byte block.
    TempCwd::Write("cut.wa_", enc.left(enc.size() - 16));
    struct Case {
        QString input, key;
    };
    QList<Case> cases = {{"random.wa_", "tumbrels"}, {"cut.wa_", "tumbrels"}};
    // Ten wrong keys, and every one of them must give the padding error.
    for (int i = 0; i < 10; ++i) cases.append({"v.wa_", QString("wrong %1").arg(i)});
    for (const auto& c : cases) {
        TempCwd::Write("out.wav", "old output");
        const Result r = Crypt({"dec", c.input, "out.wav"}, {}, c.key);
        EXPECT_EQ(r.code, 1) << c.input.toStdString() << " " << c.key.toStdString();
        EXPECT_EQ(r.err, "error: Rijndael: Input not valid - padding is not valid\n")
            << c.input.toStdString();
        EXPECT_EQ(TempCwd::Read("out.wav"), "old output") << c.input.toStdString();
    }
    // Hidden is included so that a leftover dot-file from a half-written output would show up.
    EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden),
              QStringList({"cut.wa_", "out.wav", "random.wa_", "v.wa_", "v.wav"}));
    // The right key does replace out.wav.
    ASSERT_EQ(Crypt({"dec", "v.wa_", "out.wav"}).code, 0);
    EXPECT_EQ(TempCwd::Read("out.wav"), QByteArray(100 * 1024, 'v'));
}

// Writing over the input would destroy it before it is read: refused, whether
// the two names are the same, a symbolic link or a hard link.
TEST(CryptTool, RefusesToWriteOverItsInput) {
    TempCwd cwd;
    TempCwd::Write("v.wav", QByteArray(5000, 'v'));
    ASSERT_EQ(Crypt({"enc", "v.wav", "v.wa_"}).code, 0);
    const QByteArray enc = TempCwd::Read("v.wa_");
    ASSERT_TRUE(QFile::link("v.wav", "sym.wav"));
    ASSERT_TRUE(QFile::link("v.wa_", "sym.wa_"));
    ASSERT_EQ(::link("v.wav", "hard.wav"), 0);
    // Same name, output as a symbolic link to the input, input as a hard link to the output, and
    // the same cases for dec.
    struct Case {
        QStringList args;
    } cases[] = {
        {{"enc", "v.wav", "v.wav"}},    {{"enc", "v.wav", "./sym.wav"}},
        {{"enc", "hard.wav", "v.wav"}}, {{"dec", "v.wa_", "v.wa_"}},
        {{"dec", "sym.wa_", "v.wa_"}},
    };
    for (const auto& c : cases) {
        const Result r = Crypt(c.args);
        EXPECT_EQ(r.code, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, "error: INPUT and OUTPUT are the same file\n")
            << c.args.join(' ').toStdString();
    }
    EXPECT_EQ(TempCwd::Read("v.wav"), QByteArray(5000, 'v'));
    EXPECT_EQ(TempCwd::Read("v.wa_"), enc);
    // The link itself is still a link and was not replaced by a file.
    EXPECT_TRUE(QFileInfo("sym.wav").isSymLink());
}

}  // namespace
}  // namespace telvanto
