/*
 * Unit tests for the protocol helpers the FTPS client is built from, fed strings directly with no
 * socket. They cover the line buffer that turns received bytes into lines, the parser for Unix and
 * DOS directory listings, the reader that classifies each line of a possibly multi-line reply, the
 * PASV, PORT, EPSV, SIZE and 257 argument parsers, and the mapping of errno values to Winsock
 * codes and texts. Nearly every test walks a table of inputs and expected results in a loop and
 * tags each failure with the input that caused it.
 */
#include "ftps/ftp_reply.h"
#include "ftps/line_buffer.h"
#include "ftps/listing_parser.h"
#include "ftps/socket_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace telvanto {
namespace {

// Feeds each simulated read into the buffer the way a socket loop would. Append returns how many
// bytes it took, which may be fewer than offered, so the inner loop keeps offering the remainder
// and drains every complete line after each Append. Bytes after the last line end are never
// returned, so an unfinished line yields nothing.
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

// CR, LF, CR LF and LF CR each end exactly one line, even when the pair is split across two reads.
// In the first case "d\n\re\r" gives "d" then "e" with no empty line between, while two CR LF in a
// row do give a real empty line.
TEST(LineBuffer, EveryLineEndAndSplitPairs) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    } cases[] = {
        {{"a\r\nb\nc\rd\n\re\r"}, {"a", "b", "c", "d", "e"}},
        {{"220 hi\r", "\n230 ok\r\n"},
         {"220 hi", "230 ok"}},                        // CR ends one read, LF starts the next
        {{"x\n", "\r", "y\n"}, {"x", "y"}},            // LF CR split the other way
        {{"one\r\n\r\ntwo\r\n"}, {"one", "", "two"}},  // a real empty line stays
        {{"partial"}, {}},
    };
    // A fresh buffer per case, so bytes left over from one case cannot reach the next.
    for (const auto& c : cases) {
        LineBuffer b;
        EXPECT_EQ(Lines(b, c.reads), c.lines);
    }
    // A line longer than the buffer comes out cut, and its rest is dropped.
    LineBuffer small(8);
    EXPECT_EQ(Lines(small, {"0123456789abc\r\nnext\r\n"}),
              (std::vector<std::string>{"01234567", "next"}));
    // The same cut when the long line arrives over four reads and its CR and LF fall into
    // different reads: "89" and "ab" are still skipped, and the split pair ends the line once.
    LineBuffer split(8);
    EXPECT_EQ(Lines(split, {"01234567", "89", "ab\r", "\nnext\n"}),
              (std::vector<std::string>{"01234567", "next"}));
}

// Each case gives a raw LIST line, whether it yields an entry, and the expected name, directory
// flag, size and time. Names keep inner and trailing spaces exactly, a line with no group column
// still parses, and a size of 5000000000 must survive beyond 32 bits. Time fields are joined by
// single spaces, so "Jan  1 10:00" becomes "Jan 1 10:00". DOS lines mark folders with <DIR> and
// size 0.
TEST(ListingParser, UnixAndDosLines) {
    struct Case {
        const char* line;
        bool entry;
        const char* name;
        bool dir;
        long long size;
        const char* time;
    } cases[] = {
        {"drwxr-xr-x   2 ftp      ftp          4096 Mar 05 14:22 Type1", true, "Type1", true, 4096,
         "Mar 05 14:22"},
        {"-rw-r--r--   1 owner  12345 Mar 05  2009 N~03121234 0012300456.wav", true,
         "N~03121234 0012300456.wav", false, 12345, "Mar 05 2009"},
        {"-rw-r--r--    1 0        0         5000000000 Dec 13 01:34 big.bin", true, "big.bin",
         false, 5000000000LL, "Dec 13 01:34"},
        {"-rw-r--r--   1 ftp ftp 12 Jan  1 10:00   spaced  name  ", true, "spaced  name  ", false,
         12, "Jan 1 10:00"},
        {"total 12", false, "", false, 0, ""},
        {"TOTAL 0", false, "", false, 0, ""},
        {"03-05-09  02:22PM       <DIR>          Headers", true, "Headers", true, 0,
         "03-05-09 02:22PM"},
        {"03-05-09  02:22PM              1024 a b.doc", true, "a b.doc", false, 1024,
         "03-05-09 02:22PM"},
        {"", true, "", false, 0, "  "},
        {"x", true, "", false, 0, "  "},
    };
    // "total" lines in any letter case return false and are skipped; for every entry the
    // unmodified input is kept in e.line.
    for (const auto& c : cases) {
        ListingEntry e;
        // ASSERT rather than EXPECT, so a wrong verdict stops the loop before the fields of an
        // unfilled entry are compared.
        ASSERT_EQ(ParseLongListingLine(c.line, e), c.entry) << c.line;
        if (!c.entry) continue;
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.name, c.name) << c.line;
        EXPECT_EQ(e.directory, c.dir) << c.line;
        EXPECT_EQ(e.size, c.size) << c.line;
        EXPECT_EQ(e.time, c.time) << c.line;
    }
    // The name-only form takes the whole line as the name, spaces included.
    EXPECT_EQ(ParseNameListingLine("a b.wav").name, "a b.wav");
}

// The verdicts of one reply's lines, as the reader gives them.
std::vector<ReplyVerdict> Verdicts(const std::vector<std::string>& lines, bool afterAbort = false) {
    // A new reader for each call, so multi-line state always starts fresh; afterAbort goes to its
    // constructor.
    FtpReplyReader reader(afterAbort);
    std::vector<ReplyVerdict> out;
    for (const auto& line : lines) out.push_back(reader.Take(line));
    return out;
}

// 1xx lines are Preliminary, 2xx and 3xx finals are Success, and 4xx, 5xx and lines with no code
// are Failure. After an opening "code-" line, every later line is Skip until one with the same
// code followed by a space or by nothing closes the reply.
TEST(ReplyReader, CodesMultiLineAndTheFinalReply) {
    using V = ReplyVerdict;
    struct Case {
        std::vector<std::string> lines;
        bool afterAbort;
        std::vector<V> verdicts;
    } cases[] = {
        {{"200 ok"}, false, {V::Success}},
        {{"331 password please"}, false, {V::Success}},
        {{"150 here it comes", "226 done"}, false, {V::Preliminary, V::Success}},
        {{"230-Hello", "230-still going", "230 Logged in"}, false, {V::Skip, V::Skip, V::Success}},
        // Inside a reply that began with another code, "230-" and "220 x" are text.
        {{"230-Hello", "220-not the end", "220 nor this", "230 end"},
         false,
         {V::Skip, V::Skip, V::Skip, V::Success}},
        {{"211-Features", "211"}, false, {V::Skip, V::Success}},  // the code alone closes it too
        {{"550 No such file"}, false, {V::Failure}},
        {{"426 aborted"}, false, {V::Failure}},
        {{"426 aborted", "226 ABOR ok"}, true, {V::Preliminary, V::Success}},
        {{"421 going away"}, true, {V::Failure}},
        {{"hello there"}, false, {V::Failure}},
        {{""}, false, {V::Failure}},
    };
    // Only after an abort does a 426 count as a step toward the ABOR reply instead of the end; a
    // 421 fails there as well.
    for (const auto& c : cases)
        EXPECT_EQ(Verdicts(c.lines, c.afterAbort), c.verdicts) << c.lines.front();

    // ReplyCode is 0 unless the line begins with three digits. A line is final only with a code
    // followed by a space or the end of the line, and never for a 1xx code, so "150 here",
    // "226-more" and "22" are all not final.
    struct Line {
        const char* line;
        int code;
        bool final;
    } lines[] = {
        {"226 done", 226, true},  {"226", 226, true}, {"226-more", 226, false},
        {"150 here", 150, false}, {"22", 0, false},   {"abc def", 0, false},
        {"", 0, false},
    };
    for (const auto& l : lines) {
        EXPECT_EQ(ReplyCode(l.line), l.code) << l.line;
        EXPECT_EQ(IsFinalReplyLine(l.line), l.final) << l.line;
    }
    // Digits after the space are read up to the first non-digit, giving 12 for "12x4", and 0 when
    // the line has no space.
    EXPECT_EQ(NumberAfterSpace("213 1234"), 1234);
    EXPECT_EQ(NumberAfterSpace("213 12x4"), 12);
    EXPECT_EQ(NumberAfterSpace("213"), 0);
    // Only a length is a size.
    const struct {
        const char* reply;
        std::optional<std::int64_t> size;
    } sizes[] = {
        {"213 1234", 1234},
        {"213 0", 0},
        {"213 1234 \r\n", 1234},
        {"213 -5", {}},
        {"213 12x4", {}},
        {"213 ", {}},
        {"213 99999999999999999999999", {}},
        {"550 no such file", {}},
        {"213 +5", {}},
        {"2131234", {}},
    };
    // SizeFromReply is stricter than NumberAfterSpace. It needs code 213, a space, and only digits
    // before optional trailing whitespace, with no sign and a value that fits in int64. "2131234"
    // has no space, and the 23-digit value overflows, so neither gives a size.
    for (const auto& k : sizes) EXPECT_EQ(SizeFromReply(k.reply), k.size) << k.reply;
    // The text between the quotes of a 257 reply; a quote never closed runs to the end of the
    // line, and no quote at all gives an empty string.
    EXPECT_EQ(QuotedPath("257 \"/type1\" is current"), "/type1");
    EXPECT_EQ(QuotedPath("257 \"/open to the end"), "/open to the end");
    EXPECT_EQ(QuotedPath("257 no quote"), "");
}

// A PASV reply carries six numbers in parentheses. The first four pack into the address with the
// first number highest, and the port is the fifth times 256 plus the sixth, so (10,0,0,5,19,137)
// gives 0x0a000005 and port 19*256+137 = 5001. A number past 255, only five numbers, an empty
// field, a missing parenthesis or a code other than 227 is rejected.
TEST(PassiveAndPort, ArgumentsParsedAndFormatted) {
    struct Case {
        const char* reply;
        bool ok;
        std::uint32_t address;
        int port;
    } cases[] = {
        {"227 Entering Passive Mode (10,0,0,5,19,137).", true, 0x0a000005, 5001},
        {"227 Entering Passive Mode (127,0,0,1,4,1)", true, 0x7f000001, 1025},
        {"227 =(192,168,1,20,255,255)", true, 0xc0a80114, 65535},
        {"227 (0,0,0,0,0,0)", true, 0, 0},
        {"227 Entering Passive Mode 127,0,0,1,4,1", false, 0, 0},      // no parenthesis
        {"227 Entering Passive Mode (127,0,0,1,300,1)", false, 0, 0},  // a number past 255
        {"227 (127,0,0,1,4)", false, 0, 0},                            // five numbers
        {"227 (127,0,0,1,4,)", false, 0, 0},
        {"200 (127,0,0,1,4,1)", false, 0, 0},  // not a 227
        {"22", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto e = ParsePasvReply(c.reply);
        ASSERT_EQ(e.has_value(), c.ok) << c.reply;
        if (!e) continue;
        EXPECT_EQ(e->address, c.address) << c.reply;
        EXPECT_EQ(e->port, c.port) << c.reply;
    }
    struct Port {
        std::uint32_t address;
        int port;
        const char* argument;
    } ports[] = {
        {0x7f000001, 1025, "127,0,0,1,4,1"},
        {0x0a000005, 5001, "10,0,0,5,19,137"},
        {0xc0a80114, 65535, "192,168,1,20,255,255"},
        {0, 0, "0,0,0,0,0,0"},
    };
    // Each row is checked in both directions, formatting and then parsing back; port 65535 splits
    // into 255*256+255, so it is written as "255,255".
    for (const auto& p : ports) {
        EXPECT_EQ(FormatPortArgument(p.address, p.port), p.argument);
        // What "PORT" says, "227" would read back.
        const auto back = ParsePasvReply(std::string("227 (") + p.argument + ")");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->address, p.address);
        EXPECT_EQ(back->port, p.port);
    }
}

// An EPSV reply carries only a port, between three equal delimiter characters after "(" and one
// more before ")". Any non-digit may serve as the delimiter, as "!" shows. Port 0 and ports over
// 65535 count as no port, and the table writes "no port" as 0 through value_or.
TEST(Replies, ExtendedPassivePort) {
    const struct {
        const char* reply;
        int port;  // 0: no port
    } cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 (!!!65535!)", 65535},
        {"229 Entering Extended Passive Mode (|||0|)", 0},      // no port 0
        {"229 Entering Extended Passive Mode (|||65536|)", 0},  // past the last port
        {"229 Entering Extended Passive Mode (||6446|)", 0},    // two delimiters
        {"229 Entering Extended Passive Mode (|||6446!)", 0},   // another one after the port
        {"229 Entering Extended Passive Mode (|||6446|", 0},    // no ")"
        {"229 Entering Extended Passive Mode (1112)", 0},       // a digit for a delimiter
        {"229 Entering Extended Passive Mode |||6446|", 0},     // no "("
        {"227 Entering Passive Mode (127,0,0,1,4,1)", 0},       // not a 229
        {"229 (|||", 0},
    };
    for (const auto& c : cases) {
        const std::optional<int> port = ParseEpsvReply(c.reply);
        EXPECT_EQ(port.value_or(0), c.port) << c.reply;
    }
}

// Texts put the code in brackets ahead of its description and fall back to a fixed phrase for a
// code missing from the table, such as 12345. The errno mapping must return these exact Winsock
// numbers.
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
