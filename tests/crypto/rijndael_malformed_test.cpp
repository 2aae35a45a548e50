// Cipher input that no encryption produced: truncated files, foreign files and
// padding bytes that claim more than the data. Built with AddressSanitizer.
#include "crypto/rijndael.h"
#include "crypto_test_util.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace telvanto::test;

// A 16-byte cipher block whose plaintext ends in `last`.
std::string BlockEndingIn(TRijndael& r, std::uint8_t last) {
    TBlock plain{}, cipher{};
    plain[15] = last;
    r.EncBlock(plain, cipher);
    return std::string(reinterpret_cast<const char*>(cipher.data()), 16);
}

TEST(RijndaelMalformed, FilesOfWrongLengthOrPadding) {
    TempCwd cwd;
    TRijndael r;
    r.SetKeySize(TKeySize::Large256);
    r.InitialiseString("tumbrels");
    struct Case { const char* what; std::string data; } cases[] = {
        {"empty", ""},
        {"15 bytes", RandomBytes(15, 1)},
        {"17 bytes", RandomBytes(17, 2)},
        {"4097 bytes", RandomBytes(4097, 3)},
        {"padding 200 in one block", BlockEndingIn(r, 200)},
        {"padding 17 in one block", BlockEndingIn(r, 17)},
    };
    for (const auto& c : cases) {
        WriteBytes("in", c.data);
        EXPECT_THROW(r.DecFile("in", "out"), EInputError) << c.what;
        TMemoryStream in(c.data), out;
        if (c.data.empty()) {
            EXPECT_NO_THROW(r.DecStream(in, out));
            EXPECT_EQ(out.Size(), 0);
        } else {
            EXPECT_THROW(r.DecStream(in, out), EInputError) << c.what;
        }
        r.SetStringMode(TStringMode::smNormal);
        if (c.data.size() >= 16) {
            // Strings drop one byte for a padding value out of range.
            if (c.data.size() % 16) EXPECT_THROW(r.DecString(c.data), EInputError) << c.what;
            else EXPECT_EQ(r.DecString(c.data).size(), 15u) << c.what;
        }
    }
    // Padding equal to the whole last chunk is allowed and empties it.
    WriteBytes("in", BlockEndingIn(r, 16));
    EXPECT_NO_THROW(r.DecFile("in", "out"));
    EXPECT_EQ(ReadBytes("out"), "");
}

TEST(RijndaelMalformed, Base64AndSixBitGarbageDecodeWithinBounds) {
    for (const std::string& junk : {std::string("="), std::string("A"), std::string("\xff\xfe\x00", 3),
                                    std::string(1001, '@'), RandomBytes(333, 9)}) {
        std::string bytes = TRijndael::MimeDecodeString(junk);
        EXPECT_LE(bytes.size(), junk.size());
        bytes = TRijndael::DecodeString(junk);
        EXPECT_LE(bytes.size(), junk.size());
        std::vector<std::uint8_t> dest(junk.size() + 3);
        EXPECT_LE(TRijndael::MimeDecode(junk, junk.size(), dest.data()), dest.size());
    }
}

}  // namespace
}  // namespace telvanto
