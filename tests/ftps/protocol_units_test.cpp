#include "ftps/line_buffer.h"
#include "ftps/listing_parser.h"
#include "ftps/socket_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace telvanto {
namespace {

std::vector<std::string> Lines(LineBuffer& b, const std::vector<std::string>& reads) {
    std::vector<std::string> out;
    std::string line;
    for (const std::string& r : reads) {
        std::size_t done = 0;
        while (done < r.size()) {
            done += b.Append(r.data() + done, r.size() - done);
            while (b.NextLine(line)) out.push_back(line);
        }
    }
    return out;
}

TEST(LineBuffer, EveryLineEndAndSplitPairs) {
    struct Case { std::vector<std::string> reads; std::vector<std::string> lines; } cases[] = {
        {{"a\r\nb\nc\rd\n\re\r"}, {"a", "b", "c", "d", "e"}},
        {{"220 hi\r", "\n230 ok\r\n"}, {"220 hi", "230 ok"}},      // CR ends one read, LF starts the next
        {{"x\n", "\r", "y\n"}, {"x", "y"}},                         // LF CR split the other way
        {{"one\r\n\r\ntwo\r\n"}, {"one", "", "two"}},               // a real empty line stays
        {{"partial"}, {}},
    };
    for (const auto& c : cases) {
        LineBuffer b;
        EXPECT_EQ(Lines(b, c.reads), c.lines);
    }
    // A line longer than the buffer comes out cut, and its rest is dropped.
    LineBuffer small(8);
    EXPECT_EQ(Lines(small, {"0123456789abc\r\nnext\r\n"}), (std::vector<std::string>{"01234567", "next"}));
    LineBuffer split(8);
    EXPECT_EQ(Lines(split, {"01234567", "89", "ab\r", "\nnext\n"}), (std::vector<std::string>{"01234567", "next"}));
}

TEST(ListingParser, UnixAndDosLines) {
    struct Case { const char* line; bool entry; const char* name; bool dir; long long size; const char* time; } cases[] = {
        {"drwxr-xr-x   2 ftp      ftp          4096 Mar 05 14:22 Type1", true, "Type1", true, 4096, "Mar 05 14:22"},
        {"-rw-r--r--   1 owner  12345 Mar 05  2009 N~03121234 0012300456.wav", true, "N~03121234 0012300456.wav",
         false, 12345, "Mar 05 2009"},
        {"-rw-r--r--    1 0        0         5000000000 Dec 13 01:34 big.bin", true, "big.bin", false, 5000000000LL,
         "Dec 13 01:34"},
        {"-rw-r--r--   1 ftp ftp 12 Jan  1 10:00   spaced  name  ", true, "spaced  name  ", false, 12,
         "Jan 1 10:00"},
        {"total 12", false, "", false, 0, ""},
        {"TOTAL 0", false, "", false, 0, ""},
        {"03-05-09  02:22PM       <DIR>          Headers", true, "Headers", true, 0, "03-05-09 02:22PM"},
        {"03-05-09  02:22PM              1024 a b.doc", true, "a b.doc", false, 1024, "03-05-09 02:22PM"},
        {"", true, "", false, 0, "  "},
        {"x", true, "", false, 0, "  "},
    };
    for (const auto& c : cases) {
        ListingEntry e;
        ASSERT_EQ(ParseLongListingLine(c.line, e), c.entry) << c.line;
        if (!c.entry) continue;
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.name, c.name) << c.line;
        EXPECT_EQ(e.directory, c.dir) << c.line;
        EXPECT_EQ(e.size, c.size) << c.line;
        EXPECT_EQ(e.time, c.time) << c.line;
    }
    EXPECT_EQ(ParseNameListingLine("a b.wav").name, "a b.wav");
}

TEST(SocketErrors, TableAndMapping) {
    EXPECT_EQ(WinsockErrorText(10061), "[10061] Connection refused");
    EXPECT_EQ(WinsockErrorText(11001), "[11001] Host not found");
    EXPECT_EQ(WinsockErrorText(10066), "[10066] Directory not empt");
    EXPECT_EQ(WinsockErrorText(12345), "[12345] (no description available)");
    EXPECT_EQ(WinsockCodeFromErrno(ECONNREFUSED), 10061);
    EXPECT_EQ(WinsockCodeFromErrno(ETIMEDOUT), 10060);
    EXPECT_EQ(WinsockCodeFromErrno(EAGAIN), 10035);
    EXPECT_EQ(WinsockCodeFromErrno(ECONNRESET), 10054);
    EXPECT_EQ(WinsockCodeFromErrno(EPIPE), 10053);
}

}  // namespace
}  // namespace telvanto
