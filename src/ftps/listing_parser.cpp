/*
 * Turns the lines of a directory listing into ListingEntry values. The first character picks the
 * layout. A digit means the DOS form of date, time, size or "<DIR>", and name. Anything else means
 * the Unix form of permissions, links, owner, optional group, size, three time tokens and name.
 * Tokens walks the line once, and Rest keeps the blanks inside names.
 */
#include "listing_parser.h"

#include <cctype>
#include <vector>

namespace telvanto {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!IsDigit(c)) return false;
    return true;
}

// The leading digits of a token as a number (0 when there are none); sizes
// beyond 64 bits stop growing rather than wrap.
std::int64_t LeadingNumber(const std::string& s) {
    std::int64_t n = 0;
    for (char c : s) {
        if (!IsDigit(c)) break;
        // Stops before n * 10 + 9 could pass INT64_MAX, so a longer digit run keeps the largest
        // value reached.
        if (n > (INT64_MAX - 9) / 10) break;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Reads tokens (runs of characters other than blanks) from a position.
class Tokens {
public:
    // Holds a reference, so the string must outlive the reader; Next returns an empty token once
    // the line is used up.
    explicit Tokens(const std::string& s) : m_s(s) {}
    std::string Next() {
        while (m_pos < m_s.size() && IsBlank(m_s[m_pos])) ++m_pos;
        const std::size_t start = m_pos;
        while (m_pos < m_s.size() && !IsBlank(m_s[m_pos])) ++m_pos;
        return m_s.substr(start, m_pos - start);
    }
    // The rest of the line after blanks, blanks inside kept.
    std::string Rest() {
        while (m_pos < m_s.size() && IsBlank(m_s[m_pos])) ++m_pos;
        return m_s.substr(m_pos);
    }

private:
    const std::string& m_s;
    std::size_t m_pos = 0;
};

}  // namespace

ListingEntry ParseNameListingLine(const std::string& line) {
    ListingEntry e;
    e.line = line;
    e.name = line;
    return e;
}

bool ParseLongListingLine(const std::string& line, ListingEntry& e) {
    e = ListingEntry();
    e.line = line;
    // Any line starting with "to" in either case is skipped as the "total" line.
    if (line.size() >= 2 && (line[0] == 't' || line[0] == 'T') &&
        (line[1] == 'o' || line[1] == 'O'))
        return false;
    Tokens t(line);
    // An empty line also takes this branch and comes back with empty fields, yet the result is
    // still true.
    if (line.empty() || !IsDigit(line[0])) {
        e.directory = !line.empty() && line[0] == 'd';
        t.Next();
        t.Next();
        t.Next();  // permissions, links, owner
        const std::string fourth = t.Next();
        std::string timeStart;
        // Without a group column the size comes fourth. With "1 owner 512" and then a month name,
        // the size is 512 and the fifth token starts the time. With "1 owner 100 512" both are
        // numeric, and the later one, 512, is the size.
        if (AllDigits(fourth)) {
            e.size = LeadingNumber(fourth);
            const std::string fifth = t.Next();
            if (AllDigits(fifth)) {
                e.size = LeadingNumber(fifth);
                timeStart = t.Next();
            } else {
                timeStart = fifth;
            }
        } else {
            e.size = LeadingNumber(t.Next());
            timeStart = t.Next();
        }
        const std::string second = t.Next();
        const std::string third = t.Next();
        e.time = timeStart + " " + second + " " + third;
        e.name = t.Rest();
    } else {
        const std::string date = t.Next();
        const std::string time = t.Next();
        e.time = date + " " + time;
        const std::string third = t.Next();
        if (!third.empty() && third[0] == '<') {
            e.directory = true;
            e.size = 0;
        } else {
            e.size = LeadingNumber(third);
        }
        e.name = t.Rest();
    }
    return true;
}

}  // namespace telvanto
