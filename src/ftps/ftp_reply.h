#pragma once

#include "ftps/net_address.h"

#include <cstdint>
#include <optional>
#include <string>

namespace telvanto {

// What one received line means to the command that waits for its reply.
enum class ReplyVerdict {
    Skip,         // part of a multi-line reply: read on
    Preliminary,  // a 1xx reply (or a 426 after "ABOR"): read on for the final one
    Success,      // 2xx or 3xx
    Failure,      // 4xx, 5xx or anything that is no reply at all
};

// Reads the reply to one command, line by line (RFC 959): three-digit codes,
// multi-line replies opened by "xyz-" and closed by a line beginning with
// the same three characters followed by a space (or nothing), preliminary
// replies, and the final reply that decides.
class FtpReplyReader {
public:
    // `afterAbort`: the reply to "ABOR", where the aborted transfer's 426
    // comes first and is read over.
    explicit FtpReplyReader(bool afterAbort = false) : m_afterAbort(afterAbort) {}

    ReplyVerdict Take(const std::string& line);

private:
    bool m_afterAbort;
    bool m_inMulti = false;
    std::string m_first;
};

// The three-digit code a reply line begins with, or 0.
int ReplyCode(const std::string& line);
// Whether a line read while draining stale replies ends a reply: a code
// other than 1xx, followed by a space or nothing.
bool IsFinalReplyLine(const std::string& line);
// The decimal number after the first space of a reply ("213 1234" -> 1234).
std::int64_t NumberAfterSpace(const std::string& reply);
// The length a reply to "SIZE" gives: "213", one space and decimal digits
// (blanks and a line end may follow). A reply of another code, a negative
// number, one too large for a file, or anything that is no number gives no
// size, never a length.
std::optional<std::int64_t> SizeFromReply(const std::string& reply);
// The text between the first double quote and the next one (to the end of
// the line if there is no second); nothing without a quote ("PWD").
std::string QuotedPath(const std::string& reply);

// The address and port a "227" reply names.
struct PasvEndpoint {
    std::uint32_t address = 0;  // host order, as parsed
    int port = 0;
};
// Parses "227 ... (h1,h2,h3,h4,p1,p2)": after the code, the first digit
// starts six decimal numbers of 0..255, each ended by one character. Empty
// when the reply is not a 227 with "(" or a number is missing or too large.
std::optional<PasvEndpoint> ParsePasvReply(const std::string& reply);
// Parses the port of "229 ... (|||port|)": the character after "(" is the
// delimiter, three of them, the port (1..65535), one more and ")". Empty
// for anything else.
std::optional<int> ParseEpsvReply(const std::string& reply);
// The argument of "PORT": "h1,h2,h3,h4,p1,p2".
std::string FormatPortArgument(std::uint32_t address, int port);
// The argument of "EPRT" (RFC 2428): "|1|dotted|port|" or "|2|ipv6|port|",
// the IPv6 address in its compressed form without a scope.
std::string FormatEprtArgument(const NetAddress& address, int port);

}  // namespace telvanto
