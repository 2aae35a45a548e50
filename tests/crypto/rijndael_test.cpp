/*
 * Checks the TRijndael wrapper and its TRijnCore block engine: known-answer blocks, how
 * passphrases fold into keys, file encryption that must match the openssl command line byte for
 * byte in ECB, CBC, CFB and OFB, refused decryptions that leave the old output untouched,
 * replacement of the output file, stream versus file framing, key and IV state errors, both text
 * encodings, and agreement between the table and AES-NI paths. BothPaths reruns a check on each
 * available engine path of one object, and the RijndaelFiles fixture gives each file test its own
 * temporary working directory.
 */
#include "crypto/rijndael.h"
#include "crypto_test_util.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace telvanto {
namespace {

using namespace telvanto::test;

// The 16-byte plaintext shared by the known-answer cases, built from hex so it compares directly
// with cipher output.
const std::string kPlain = Unhex("00112233445566778899aabbccddeeff");

// Runs a check once on the table path and, where the processor has it, on AES-NI.
template <typename F>
void BothPaths(TRijndael& r, F check) {
    // The table path always runs first and AES-NI second, only where the processor reports it, so
    // on other machines each check runs once; the object is left on whichever path ran last.
    r.Core().SetUseHardware(false);
    check("table");
    if (TRijnCore::HardwareAvailable()) {
        r.Core().SetUseHardware(true);
        check("aes-ni");
    }
}

TEST(Rijndael, Fips197KnownAnswers) {
    struct Case {
        int bytes;
        const char* cipher;
    } cases[] = {
        {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {32, "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : cases) {
        std::string key;
        // Keys are the bytes 0, 1, 2 and so on up to the key length, so the 16-byte case uses 00
        // through 0f.
        for (int i = 0; i < c.bytes; ++i) key += static_cast<char>(i);
        for (bool hw : {false, true}) {
            // AES-NI cases are skipped, not failed, where the processor lacks it.
            if (hw && !TRijnCore::HardwareAvailable()) continue;
            TRijnCore core;
            core.SetUseHardware(hw);
            core.Rijndael_Core_Key_setup(reinterpret_cast<const std::uint8_t*>(key.data()),
                                         c.bytes);
            // Round count follows key length: 16 bytes give 16/4+6 = 10, 24 give 12 and 32 give
            // 14.
            EXPECT_EQ(core.Rounds(), c.bytes / 4 + 6);
            std::string out(16, '\0'), back(16, '\0');
            core.Rijndael_Core_Block_Encrypt(reinterpret_cast<const std::uint8_t*>(kPlain.data()),
                                             reinterpret_cast<std::uint8_t*>(out.data()));
            EXPECT_EQ(Hex(out), c.cipher) << c.bytes << (hw ? " aes-ni" : " table");
            core.Rijndael_Core_Block_Decrypt(reinterpret_cast<const std::uint8_t*>(out.data()),
                                             reinterpret_cast<std::uint8_t*>(back.data()));
            // Decrypting the expected cipher block must give the plaintext back, so both
            // directions of each path are covered.
            EXPECT_EQ(back, kPlain);
        }
    }
}

TEST(Rijndael, KeyFoldAndKeyLengthLimits) {
    // A one-byte phrase is zero-filled to the 32 bytes of a 256-bit key.
    EXPECT_EQ(TRijndael::FoldedKey("A", TKeySize::Large256),
              std::string("A") + std::string(31, '\0'));
    // With 40 equal bytes, the bytes past 32 fold back onto the start, so byte 1 meets byte 33
    // and, being equal, they cancel to zero.
    EXPECT_EQ(TRijndael::FoldedKey(std::string(40, 'x'), TKeySize::Large256)[1],
              '\0');  // byte 33 cancels
    // The same phrase with two identical 32-character runs behind it folds to the same key.
    const std::string phrase = "tumbrels";
    // The run is exactly the 32-byte key size, so its second copy lands on the same key offsets as
    // the first; after the 8-byte phrase both copies start at offset 8 and cancel, leaving the key
    // of the bare phrase.
    const std::string run = RandomBytes(32, 7);
    TRijndael a, b;
    a.SetKeySize(TKeySize::Large256);
    b.SetKeySize(TKeySize::Large256);
    a.InitialiseString(phrase);
    b.InitialiseString(phrase + run + run);
    // The default mode needs no IV and is deterministic, so equal cipher text shows equal keys.
    EXPECT_EQ(a.EncString("same key?"), b.EncString("same key?"));

    TRijndael r;
    // Both limits are tested: an empty phrase and one of 256 bytes must throw EKeyError, while 255
    // bytes is accepted below.
    for (const std::string& bad : {std::string(), std::string(256, 'k')}) {
        try {
            r.InitialiseString(bad);
            ADD_FAILURE() << "accepted a key of " << bad.size() << " bytes";
        } catch (const EKeyError& e) {
            EXPECT_STREQ(e.what(), "Rijndael: Key must be between 1 and 255 bytes");
        }
    }
    EXPECT_NO_THROW(r.InitialiseString(std::string(255, 'k')));
    EXPECT_EQ(TRijndael::GetVersion(), "Rijndael 1.16a");
}

class RijndaelFiles : public ::testing::Test {
protected:
    std::string Path(const char* name) const { return cwd.Path().toStdString() + "/" + name; }
    // Runs openssl enc; true on success.
    bool OpenSsl(const std::string& args) const {
        // openssl's stderr goes to a file in the temporary directory; std::system returns 0 only
        // for a zero exit status.
        const std::string cmd = "openssl enc " + args + " 2>" + Path("openssl.err");
        return std::system(cmd.c_str()) == 0;
    }
    TempCwd cwd;
};

TEST_F(RijndaelFiles, EcbFilesMatchOpenSslBothWays) {
    TRijndael r;
    r.SetKeySize(TKeySize::Large256);
    r.LoadIVString("Duzoze27");
    r.InitialiseString("tumbrels");
    // The passphrase is folded as TRijndael folds it and handed to openssl as a raw hex key, so
    // both sides encrypt with identical key bytes.
    const std::string keyHex = Hex(TRijndael::FoldedKey("tumbrels", TKeySize::Large256));
    // Sizes straddle the block and 4,096-byte chunk edges: empty, one short of a block, exactly
    // one block, around 4,096 bytes, and 1 MiB.
    for (std::size_t size : {0u, 15u, 16u, 4095u, 4096u, 4097u, 1u << 20}) {
        const std::string plain = RandomBytes(size, static_cast<unsigned>(size));
        WriteBytes(Path("plain"), plain);
        BothPaths(r, [&](const char* path) {
            r.EncFile(Path("plain"), Path("ours"));
            const std::string ours = ReadBytes(Path("ours"));
            // Padding always adds 1 to 16 bytes, so the length is the next whole block above size:
            // 0 gives 16, 15 gives 16, 16 gives 32, 4096 gives 4112.
            EXPECT_EQ(ours.size(), 16 * (size / 16 + 1)) << size << path;
            // ASSERT inside the lambda returns only from the lambda, so a failing openssl ends
            // this path's check while BothPaths and the size loop carry on.
            ASSERT_TRUE(OpenSsl("-aes-256-ecb -K " + keyHex + " -in " + Path("plain") + " -out " +
                                Path("theirs")));
            EXPECT_EQ(ours, ReadBytes(Path("theirs"))) << size << path;
            ASSERT_TRUE(OpenSsl("-d -aes-256-ecb -K " + keyHex + " -in " + Path("ours") + " -out " +
                                Path("back")));
            EXPECT_EQ(ReadBytes(Path("back")), plain) << size << path;
            // Decrypting openssl's file with TRijndael checks the other direction.
            r.DecFile(Path("theirs"), Path("mine"));
            EXPECT_EQ(ReadBytes(Path("mine")), plain) << size << path;
        });
    }
}

TEST_F(RijndaelFiles, ChainedModesMatchOpenSsl) {
    struct Case {
        TCipherMode mode;
        const char* cipher;
        bool streamMode;
    } cases[] = {
        {TCipherMode::CBC, "-aes-256-cbc", false},
        {TCipherMode::CFB, "-aes-256-cfb", true},
        {TCipherMode::OFB, "-aes-256-ofb", true},
    };
    const std::string iv = "an IV phrase longer than one block";
    // The IV phrase is longer than a block; FoldedIV reduces it to the 16 bytes handed to openssl
    // as hex.
    const std::string ivHex =
        Hex(std::string(reinterpret_cast<const char*>(TRijndael::FoldedIV(iv).data()), 16));
    const std::string keyHex = Hex(TRijndael::FoldedKey("pass", TKeySize::Large256));
    for (const auto& c : cases) {
        for (std::size_t size : {0u, 17u, 4096u, 10000u}) {
            const std::string plain = RandomBytes(size, 99);
            // k is the padding TRijndael appends, k bytes each of value k: size 17 gives 15, while
            // 0, 4096 and 10000 are multiples of 16 and get a full 16-byte block.
            const std::size_t k = 16 - size % 16;
            WriteBytes(Path("plain"), plain);
            WriteBytes(Path("padded"), plain + std::string(k, static_cast<char>(k)));
            TRijndael r;
            r.SetKeySize(TKeySize::Large256);
            r.SetCipherMode(c.mode);
            r.InitialiseString("pass");
            BothPaths(r, [&](const char* path) {
                r.LoadIVString(iv);  // the chaining block carries over between calls
                r.EncFile(Path("plain"), Path("ours"));
                const std::string args = std::string(c.cipher) + " -K " + keyHex + " -iv " + ivHex;
                // OpenSSL pads only in CBC; the other modes get our padding by hand.
                ASSERT_TRUE(OpenSsl(
                    args +
                    (c.streamMode ? " -nopad -in " + Path("padded") : " -in " + Path("plain")) +
                    " -out " + Path("theirs")));
                EXPECT_EQ(ReadBytes(Path("ours")), ReadBytes(Path("theirs")))
                    << c.cipher << size << path;
                // Reloaded before decrypting because the encryption just advanced the chain.
                r.LoadIVString(iv);
                r.DecFile(Path("theirs"), Path("back"));
                EXPECT_EQ(ReadBytes(Path("back")), plain) << c.cipher << size << path;
            });
        }
    }
}

// A wrong key, a foreign file or a cut one is refused, and whatever the
// output held before stays as it was, with nothing half-written beside it.
TEST_F(RijndaelFiles, FailedDecryptionKeepsTheOldOutput) {
    TRijndael r;
    r.SetKeySize(TKeySize::Large256);
    r.InitialiseString("tumbrels");
    // 100 KiB spans many 4,096-byte chunks, so the cuts below fall at a chunk edge and at the very
    // end.
    WriteBytes(Path("plain"), RandomBytes(100 * 1024, 21));
    r.EncFile(Path("plain"), Path("enc"));
    const std::string enc = ReadBytes(Path("enc"));
    struct Case {
        std::string what, key, data;
    };
    std::vector<Case> cases = {
        {"random bytes", "tumbrels", RandomBytes(100 * 1024, 22)},
        {"cut after the first chunk", "tumbrels", enc.substr(0, 4096)},
        {"last block cut off", "tumbrels", enc.substr(0, enc.size() - 16)},
    };
    // Ten distinct wrong keys must each be refused, not just one.
    for (int i = 0; i < 10; ++i)
        cases.push_back({"wrong key", "wrong key " + std::to_string(i), enc});
    for (const auto& c : cases) {
        WriteBytes(Path("in"), c.data);
        // A known old output lets the check show that a failed run leaves it byte for byte
        // unchanged.
        WriteBytes(Path("out"), "old output");
        r.InitialiseString(c.key);
        EXPECT_THROW(r.DecFile(Path("in"), Path("out")), EInputError) << c.what << " " << c.key;
        EXPECT_EQ(ReadBytes(Path("out")), "old output") << c.what;
    }
    std::vector<std::string> names;
    // After every case only the four files the test wrote may remain, so a failed decryption
    // leaves no temporary or partial file behind.
    for (const auto& e : std::filesystem::directory_iterator(cwd.Path().toStdString()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"enc", "in", "out", "plain"}));
}

// The output is written under another name and put in place at the end, so
// a transform may write over its own input, and a symbolic link standing at
// the output's name is replaced, never written through.
TEST_F(RijndaelFiles, OutputTakesThePlaceOfWhatStoodThere) {
    TRijndael r;
    r.InitialiseString("key");
    const std::string plain = RandomBytes(5000, 23);
    WriteBytes(Path("file"), plain);
    // Input and output are one path, which works only if the input is fully read before the name
    // is replaced.
    r.EncFile(Path("file"), Path("file"));
    // 5000 bytes is 312 blocks and 8 over, so 8 bytes of padding give 5008.
    EXPECT_EQ(ReadBytes(Path("file")).size(), 5008u);
    r.DecFile(Path("file"), Path("file"));
    EXPECT_EQ(ReadBytes(Path("file")), plain);

    WriteBytes(Path("victim"), "not yours");
    // The relative target makes link point to victim in the same temporary directory.
    ASSERT_EQ(::symlink("victim", Path("link").c_str()), 0);
    r.EncFile(Path("file"), Path("link"));
    EXPECT_EQ(ReadBytes(Path("victim")), "not yours");
    EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
    r.DecFile(Path("link"), Path("back"));
    EXPECT_EQ(ReadBytes(Path("back")), plain);

    // An existing output keeps its permissions.
    ::chmod(Path("back").c_str(), 0600);
    // The chmod falls between two runs, so this second decryption must carry the 0600 mode over to
    // the file that replaces back.
    r.DecFile(Path("link"), Path("back"));
    EXPECT_EQ(std::filesystem::status(Path("back")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RijndaelFiles, StreamsDifferFromFilesOnlyWhenEmpty) {
    TRijndael r;
    r.InitialiseString("k");
    TMemoryStream empty, out;
    // An empty stream encrypts to nothing, while an empty file still gets a whole 16-byte padding
    // block.
    r.EncStream(empty, out);
    EXPECT_EQ(out.Size(), 0);
    WriteBytes(Path("empty"), "");
    r.EncFile(Path("empty"), Path("enc"));
    EXPECT_EQ(ReadBytes(Path("enc")).size(), 16u);

    // With 4080 bytes the padding block is the last of the first chunk, 4096 and 8192 fill whole
    // chunks, and 5000 ends mid-chunk.
    for (std::size_t size : {1u, 4080u, 4096u, 8192u, 5000u}) {
        const std::string plain = RandomBytes(size, 3);
        TMemoryStream in(plain), enc, dec(std::string(20000, 'z'));  // stale bytes past the end go
        r.EncStream(in, enc);
        WriteBytes(Path("plain"), plain);
        r.EncFile(Path("plain"), Path("enc"));
        // For non-empty input, stream and file cipher text must be identical.
        EXPECT_EQ(enc.Data(), ReadBytes(Path("enc"))) << size;
        r.DecStream(enc, dec);
        EXPECT_EQ(dec.Data(), plain) << size;
    }
}

TEST(Rijndael, KeyAndIvStates) {
    TRijndael r;
    TBlock b{}, out{};
    try {
        // Before any key is set, even a single block is refused.
        r.EncBlock(b, out);
        ADD_FAILURE();
    } catch (const EKeyError& e) {
        EXPECT_STREQ(e.what(), "Rijndael: Key not set");
    }
    r.InitialiseString("key");
    EXPECT_NO_THROW(r.EncBlock(b, out));  // ECB needs no IV
    // CBC needs an IV, and InitialiseString did not set one.
    r.SetCipherMode(TCipherMode::CBC);
    try {
        r.EncString("x");
        ADD_FAILURE();
    } catch (const EKeyError& e) {
        EXPECT_STREQ(e.what(), "Rijndael: IV not set");
    }
    // An empty IV phrase is accepted and counts as a set IV.
    r.LoadIVString("");
    const std::string first = r.EncString("same text");
    EXPECT_NE(r.EncString("same text"), first);  // the chain moved on
    // Reloading the same IV restarts the chain, so the first cipher text comes back.
    r.LoadIVString("");
    EXPECT_EQ(r.EncString("same text"), first);
    // The MAC is 16 bytes written as 32 upper-case hex characters.
    EXPECT_EQ(r.CBCMACString().size(), 32u);
    EXPECT_EQ(r.CBCMACString().find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // Burn clears the key, so file encryption afterwards fails as it did before any key was set.
    r.Burn();
    TempCwd cwd;
    WriteBytes("in", "data");
    try {
        r.EncFile("in", "out");
        ADD_FAILURE();
    } catch (const EKeyError& e) {
        EXPECT_STREQ(e.what(), "Rijndael: Key not set");
    }
    // No key is set after Burn, yet the mode error is the one thrown, so CBCMACBlock checks the
    // mode first.
    r.SetCipherMode(TCipherMode::ECB);
    try {
        r.CBCMACBlock();
        ADD_FAILURE();
    } catch (const EKeyError& e) {
        EXPECT_STREQ(e.what(), "Rijndael: Mode must be CBC for CBCMAC");
    }
}

TEST(Rijndael, StringForms) {
    // Three bytes give four characters and a shorter tail one character more than its byte count:
    // 2 bytes give 3 and 1 gives 2.
    EXPECT_EQ(TRijndael::EncodeString("abc"), "MK7X");
    EXPECT_EQ(TRijndael::EncodeString("ab"), "MK6");
    EXPECT_EQ(TRijndael::EncodeString("a"), "ME");
    for (const char* s : {"abc", "ab", "a", ""})
        EXPECT_EQ(TRijndael::DecodeString(TRijndael::EncodeString(s)), s);
    EXPECT_EQ(TRijndael::MimeEncodeString("abcd"), "YWJjZA==");
    EXPECT_EQ(TRijndael::MimeDecodeString("YW=Jj=ZA=="), "abcd");  // "=" skipped wherever it stands
    EXPECT_EQ(TRijndael::MimeDecodeString("Y!"), std::string(1, '\x60'));  // "!" reads as 0

    TRijndael r;
    r.InitialiseString("key");
    // Each string mode must round-trip one byte, exactly one block and 100 random bytes, and map
    // empty to empty in both directions.
    for (TStringMode m : {TStringMode::smMime, TStringMode::smEncode, TStringMode::smNormal}) {
        r.SetStringMode(m);
        for (const std::string& text :
             {std::string("x"), std::string(16, 'y'), RandomBytes(100, 5)})
            EXPECT_EQ(r.DecString(r.EncString(text)), text);
        EXPECT_EQ(r.EncString(""), "");
        EXPECT_EQ(r.DecString(""), "");
    }
    r.SetStringMode(TStringMode::smNormal);
    try {
        // In smNormal mode the cipher text is raw bytes, so fewer than 16 cannot hold even the
        // padding block.
        r.DecString(std::string(15, 'a'));
        ADD_FAILURE();
    } catch (const EInputError& e) {
        EXPECT_STREQ(e.what(), "Rijndael: Input not valid - too short");
    }
}

TEST(Rijndael, FileErrors) {
    TempCwd cwd;
    TRijndael r;
    r.InitialiseString("key");
    try {
        r.EncFile("missing", "out");
        ADD_FAILURE();
    } catch (const EFileError& e) {
        EXPECT_STREQ(e.what(), "Rijndael: Input file not found");
    }
    WriteBytes("in", "data");
    try {
        r.EncFile("in", "no/such/dir/out");
        ADD_FAILURE();
    } catch (const EFileError& e) {
        EXPECT_STREQ(e.what(), "Rijndael: Could not open output file");
    }
    // /dev/full opens but every write to it fails, which tests the write error; where it cannot be
    // opened the case is skipped.
    if (std::FILE* full = std::fopen("/dev/full", "w")) {
        std::fclose(full);
        try {
            r.EncFile("in", "/dev/full");
            ADD_FAILURE();
        } catch (const EFileError& e) {
            EXPECT_STREQ(e.what(), "Rijndael: Error writing output file");
        }
    }
}

TEST(Rijndael, HardwareAndTablePathsAgreeInEveryMode) {
    if (!TRijnCore::HardwareAvailable()) GTEST_SKIP() << "no AES-NI here";
    const std::string plain = RandomBytes(5000, 11);
    for (TCipherMode mode :
         {TCipherMode::ECB, TCipherMode::CBC, TCipherMode::CFB, TCipherMode::OFB}) {
        for (TKeySize size : {TKeySize::Small128, TKeySize::Med192, TKeySize::Large256}) {
            // Index 0 holds the table result and index 1 the AES-NI result, for the same mode, key
            // size, phrase and IV.
            std::string results[2];
            for (int hw = 0; hw < 2; ++hw) {
                TRijndael r;
                r.Core().SetUseHardware(hw == 1);
                r.SetCipherMode(mode);
                r.SetKeySize(size);
                r.SetStringMode(TStringMode::smNormal);
                r.InitialiseString("phrase");
                r.LoadIVString("iv");
                results[hw] = r.EncString(plain);
            }
            EXPECT_EQ(results[0], results[1]);
        }
    }
}

}  // namespace
}  // namespace telvanto
