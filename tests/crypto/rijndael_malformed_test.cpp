// Cipher input that no encryption produced: truncated files, foreign files and
// padding bytes that claim more than the data. Built with AddressSanitizer.
#include "crypto/rijndael.h"
#include "crypto_test_util.h"
#include "support/fakes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace telvanto {
namespace {

using namespace telvanto::test;

// `plain` (a multiple of 16 bytes) enciphered block after block.
std::string Encrypted(TRijndael& r, const std::string& plain) {
    std::string out;
    for (std::size_t i = 0; i < plain.size(); i += 16) {
        TBlock p{}, c{};
        std::memcpy(p.data(), plain.data() + i, 16);
        r.EncBlock(p, c);
        out.append(reinterpret_cast<const char*>(c.data()), 16);
    }
    return out;
}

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
    struct Case {
        const char* what;
        std::string data;
    } cases[] = {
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
            EXPECT_THROW(r.DecString(c.data), EInputError) << c.what;
        }
    }
    // A whole block of padding is allowed and empties the last chunk.
    WriteBytes("in", Encrypted(r, std::string(16, '\x10')));
    EXPECT_NO_THROW(r.DecFile("in", "out"));
    EXPECT_EQ(ReadBytes("out"), "");
}

// Every writer of these files pads with k bytes of value k, so anything else
// in the last block means a wrong key or a damaged file; every decryption
// checks all k bytes, wherever the last block falls in the 4,096-byte chunks.
TEST(RijndaelMalformed, EveryPaddingByteIsChecked) {
    TempCwd cwd;
    TRijndael r;
    r.SetKeySize(TKeySize::Large256);
    r.SetStringMode(TStringMode::smNormal);
    r.InitialiseString("tumbrels");
    const std::string a12(12, 'a'), a14(14, 'a'), a15(15, 'a');
    struct Case {
        const char* what;
        std::string lastBlock;
    } bad[] = {
        {"value 0", a15 + '\0'},
        {"value 17", a15 + '\x11'},
        {"4 claimed, a 3 among them", a12 + "\x03\x04\x04\x04"},
        {"4 claimed, the first differs", a12 + "\x05\x04\x04\x04"},
        {"2 claimed, a 1 among them", a14 + "\x01\x02"},
        {"16 claimed, the first differs", '\x0f' + std::string(15, '\x10')},
    };
    for (std::size_t before : {0u, 4080u, 4096u, 8192u + 32u}) {
        const std::string body = RandomBytes(before, static_cast<unsigned>(before));
        for (const auto& c : bad) {
            const std::string data = Encrypted(r, body + c.lastBlock);
            WriteBytes("in", data);
            try {
                r.DecFile("in", "out");
                ADD_FAILURE() << c.what << " after " << before;
            } catch (const EInputError& e) {
                EXPECT_STREQ(e.what(), "Rijndael: Input not valid - padding is not valid");
            }
            TMemoryStream in(data), out;
            EXPECT_THROW(r.DecStream(in, out), EInputError) << c.what << " after " << before;
            EXPECT_THROW(r.DecString(data), EInputError) << c.what << " after " << before;
        }
        // Correct padding of one and of sixteen bytes still comes off exactly.
        for (const std::string& tail : {a15 + '\x01', std::string(16, '\x10')}) {
            const std::string data = Encrypted(r, body + tail);
            const std::string plain =
                body + tail.substr(0, 16 - static_cast<std::uint8_t>(tail.back()));
            WriteBytes("in", data);
            r.DecFile("in", "out");
            EXPECT_EQ(ReadBytes("out"), plain) << before;
            TMemoryStream in(data), out;
            r.DecStream(in, out);
            EXPECT_EQ(out.Data(), plain) << before;
            EXPECT_EQ(r.DecString(data), plain) << before;
        }
    }
}

TEST(RijndaelMalformed, Base64AndSixBitGarbageDecodeWithinBounds) {
    for (const std::string& junk :
         {std::string("="), std::string("A"), std::string("\xff\xfe\x00", 3),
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
