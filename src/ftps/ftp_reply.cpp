// The reply reader and the pure parts of the FTP conversation.
#include "ftp_reply.h"

#include "ftps/ftps_codes.h"

#include <cctype>
#include <cstdint>

namespace telvanto {

namespace {

// A reply code is always the first three characters of a line.
constexpr std::size_t kCodeLength = 3;
// Each number in a passive reply is one byte, so it can be 255 at most.
constexpr int kFieldMax = 255;
constexpr int kPortHighFactor = 256;
constexpr int kPortMax = 65535;
constexpr int kPasvNumbers = 6;

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// "xyz " or "xyz" alone: the line that ends a reply beginning with `first`.
bool ClosesMultiLine(const std::string& line, const std::string& first) {
    return line.size() >= kCodeLength && line.compare(0, kCodeLength, first, 0, kCodeLength) == 0 &&
           (line.size() == kCodeLength || line[kCodeLength] == ' ');
}

}  // namespace

// A line whose fourth character is '-' opens a multi-line reply and is skipped, like every line
// after it, until one starts with the same three characters followed by a space or nothing. Only
// that closing line, or a single-line reply, is classified by its first character.
ReplyVerdict FtpReplyReader::Take(const std::string& line) {
    if (m_inMulti) {
        if (!ClosesMultiLine(line, m_first)) return ReplyVerdict::Skip;
        m_inMulti = false;
    } else if (line.size() > kCodeLength && line[kCodeLength] == '-') {
        m_inMulti = true;
        m_first = line;
        return ReplyVerdict::Skip;
    }
    // An empty line maps to '\0', which falls to the default case and counts as a failure.
    switch (line.empty() ? '\0' : line[0]) {
        case '1':
            return ReplyVerdict::Preliminary;
        case '2':
        case '3':
            return ReplyVerdict::Success;
        case '4':
            // Only while reading after an abort, the transfer-aborted code is taken as
            // preliminary, so the caller goes on reading for the next reply instead of failing.
            if (m_afterAbort && ReplyCode(line) == kReplyTransferAborted)
                return ReplyVerdict::Preliminary;
            return ReplyVerdict::Failure;
        default:
            return ReplyVerdict::Failure;
    }
}

// Returns 0 unless the first three characters are digits, e.g. "227 Entering" gives 227 and "22x"
// gives 0.
int ReplyCode(const std::string& line) {
    if (line.size() < kCodeLength || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return 0;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// "250 Done" and "250" count as final; "150 Opening" (preliminary) and "250-Start" (multi-line
// opener) do not.
bool IsFinalReplyLine(const std::string& line) {
    return line.size() >= kCodeLength && IsDigit(line[0]) && line[0] != '1' &&
           (line.size() == kCodeLength || line[kCodeLength] == ' ');
}

// Reads only the digits right after the first space, so "213 1024" gives 1024, and no space or a
// non-digit there gives 0. Accumulation stops before the value could overflow.
std::int64_t NumberAfterSpace(const std::string& reply) {
    const auto sp = reply.find(' ');
    if (sp == std::string::npos) return 0;
    std::int64_t n = 0;
    for (std::size_t i = sp + 1; i < reply.size() && IsDigit(reply[i]); ++i) {
        if (n > (INT64_MAX - 9) / 10) break;
        n = n * 10 + (reply[i] - '0');
    }
    return n;
}

// Trailing spaces, CR and LF are trimmed first, so "213 4096\r\n" gives 4096. An empty number, a
// non-digit, or more than 18 digits gives no value.
std::optional<std::int64_t> SizeFromReply(const std::string& reply) {
    // Eighteen digits are far beyond any file and cannot overflow.
    constexpr std::size_t kMaxDigits = 18;
    if (reply.compare(0, 4, "213 ") != 0) return std::nullopt;
    std::size_t end = reply.size();
    while (end > 4 && (reply[end - 1] == ' ' || reply[end - 1] == '\r' || reply[end - 1] == '\n'))
        --end;
    if (end == 4 || end - 4 > kMaxDigits) return std::nullopt;
    std::int64_t n = 0;
    for (std::size_t i = 4; i < end; ++i) {
        if (!IsDigit(reply[i])) return std::nullopt;
        n = n * 10 + (reply[i] - '0');
    }
    return n;
}

// The text between the first two quotes. With no closing quote it is everything after the first,
// and with no quote at all it is empty.
std::string QuotedPath(const std::string& reply) {
    const auto q1 = reply.find('"');
    if (q1 == std::string::npos) return {};
    const auto q2 = reply.find('"', q1 + 1);
    return reply.substr(q1 + 1, q2 == std::string::npos ? std::string::npos : q2 - q1 - 1);
}

// Six numbers of at most 255 each; the one character after each is skipped unchecked. The first
// four form the address, most significant first; "(10,0,0,5,4,1)" gives port 4*256+1 = 1025.
std::optional<PasvEndpoint> ParsePasvReply(const std::string& reply) {
    if (ReplyCode(reply) != kReplyPassive || reply.find('(') == std::string::npos)
        return std::nullopt;
    std::size_t i = kCodeLength;
    while (i < reply.size() && !IsDigit(reply[i])) ++i;
    int numbers[kPasvNumbers];
    for (int& number : numbers) {
        if (i >= reply.size() || !IsDigit(reply[i])) return std::nullopt;
        int v = 0;
        while (i < reply.size() && IsDigit(reply[i])) {
            v = v * 10 + (reply[i] - '0');
            if (v > kFieldMax) return std::nullopt;
            ++i;
        }
        number = v;
        ++i;  // the one character that ends the number
    }
    PasvEndpoint e;
    for (int k = 0; k < 4; ++k)
        e.address = (e.address << 8) | static_cast<std::uint32_t>(numbers[k]);
    e.port = numbers[4] * kPortHighFactor + numbers[5];
    return e;
}

// Accepts "(|||50001|)" with any non-digit delimiter used three times. The length check keeps
// open+1 to open+3 in range, and port 0 or a value over 65535 is refused.
std::optional<int> ParseEpsvReply(const std::string& reply) {
    if (ReplyCode(reply) != kReplyExtendedPassive) return std::nullopt;
    const std::size_t open = reply.find('(');
    if (open == std::string::npos || open + 4 >= reply.size()) return std::nullopt;
    const char delimiter = reply[open + 1];
    if (IsDigit(delimiter) || reply[open + 2] != delimiter || reply[open + 3] != delimiter)
        return std::nullopt;
    std::size_t i = open + 4;
    int port = 0;
    while (i < reply.size() && IsDigit(reply[i])) {
        port = port * 10 + (reply[i] - '0');
        if (port > kPortMax) return std::nullopt;
        ++i;
    }
    if (i == open + 4 || port == 0 || i + 1 >= reply.size() || reply[i] != delimiter ||
        reply[i + 1] != ')')
        return std::nullopt;
    return port;
}

// Port 1025 is sent as its high and low bytes, "4,1", after the four address bytes.
std::string FormatPortArgument(std::uint32_t address, int port) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += std::to_string((address >> shift) & 0xff) + ",";
    return s + std::to_string((port >> 8) & 0xff) + "," + std::to_string(port & 0xff);
}

std::string FormatEprtArgument(const NetAddress& address, int port) {
    std::string text = address.Text();
    text = text.substr(0, text.find('%'));  // a scope means nothing to the server
    return std::string(address.IsV6() ? "|2|" : "|1|") + text + "|" + std::to_string(port) + "|";
}

}  // namespace telvanto
