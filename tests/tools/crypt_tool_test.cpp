#include "crypto/rijndael.h"
#include "support/fakes.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using test::TempCwd;

struct Result {
    int code;
    QByteArray out;
    QByteArray err;
};

Result Crypt(const QStringList& args, const QByteArray& input = {}, const QString& key = "tumbrels") {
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
    TRijndael r;
    r.SetKeySize(TKeySize::Large256);
    r.InitialiseString("lanternfish");
    r.DecFile("enc.prm", "check.dat");
    EXPECT_EQ(TempCwd::Read("check.dat"), TempCwd::Read("perm.dat"));

    TempCwd::Write("key.txt", "lanternfish\n");
    ASSERT_EQ(Crypt({"dec", "--key-file", "key.txt", "enc.prm", "back.dat"}, {}, QString()).code, 0);
    EXPECT_EQ(TempCwd::Read("back.dat"), TempCwd::Read("perm.dat"));

    TempCwd::Write("v.wav", QByteArray(5000, 'v'));
    ASSERT_EQ(Crypt({"enc", "--mode", "cbc", "--key-size", "128", "--iv", "abc", "v.wav", "v.wa_"}).code, 0);
    ASSERT_EQ(Crypt({"dec", "--mode", "cbc", "--key-size", "128", "--iv", "abc", "v.wa_", "v2.wav"}).code, 0);
    EXPECT_EQ(TempCwd::Read("v2.wav"), QByteArray(5000, 'v'));
}

TEST(CryptTool, StringsInEachForm) {
    for (const char* mode : {"mime", "encode"}) {
        const Result enc = Crypt({"enc-string", "--string-mode", mode}, "patient data\n");
        ASSERT_EQ(enc.code, 0) << enc.err.toStdString();
        const Result dec = Crypt({"dec-string", "--string-mode", mode}, enc.out);
        EXPECT_EQ(dec.out, "patient data\n") << mode;
    }
}

TEST(CryptTool, FailuresSayWhyAndExitOne) {
    TempCwd cwd;
    TempCwd::Write("bad.enc", "seventeen bytes!!");
    struct Case { QStringList args; QString key; const char* err; } cases[] = {
        {{"enc", "in", "out"}, QString(), "error: no key: set TELVANTO_CRYPT_KEY or use --key-file"},
        {{"dec", "bad.enc", "out"}, "k", "error: Rijndael: Input not valid - length is not a multiple of 16"},
        {{"enc", "missing", "out"}, "k", "error: Rijndael: Input file not found"},
        {{"enc", "--key", "secret", "a", "b"}, "k", "error: unknown option: --key"},
        {{"enc", "--mode", "xts", "a", "b"}, "k", "error: --mode takes ecb, cbc, cfb or ofb"},
        {{"frobnicate"}, "k", "error: unknown command: frobnicate"},
    };
    for (const auto& c : cases) {
        const Result r = Crypt(c.args, {}, c.key);
        EXPECT_EQ(r.code, 1) << c.err;
        EXPECT_TRUE(r.err.startsWith(c.err)) << r.err.toStdString();
    }
}

}  // namespace
}  // namespace telvanto
