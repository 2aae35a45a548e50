/*
 * Finds the page count and the text line count of a PDF by scanning its bytes for objects rather
 * than reading a cross-reference table. IndexObjects locates each "N G obj" and keeps, per object
 * number, the dictionary text and where any stream begins. ReadPdfLayout walks the objects whose
 * /Type is /Page and fetches each referenced content stream through StreamData, which inflates
 * Flate data against a budget shared by the whole file. It passes the decoded operators to
 * TextBaselines, and CountLines merges baselines lying within half a line of each other. One
 * unreadable content stream makes the line count unavailable for the whole file, while pages are
 * still counted.
 */
#include "documents/pdf_layout.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <vector>

namespace telvanto {

namespace {

// Caps on inflated output: 64 << 20 (64 MiB) for any one stream and 256 << 20 (256 MiB) across all
// streams of a file, both enforced in StreamData.
constexpr qint64 kMaxInflated = qint64(64) << 20;  // one content stream
constexpr qint64 kMaxInflatedTotal = qint64(256) << 20;

using View = std::string_view;

// PDF white space, with NUL also counted as white space.
bool IsWhite(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// Characters that end a name or keyword token.
bool IsDelim(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Views into the PDF bytes, so the QByteArray must outlive the index; streamStart is the offset
// just past the end-of-line after the stream keyword and means something only when hasStream is
// set.
struct PdfObject {
    View dict;  // the object's text before "stream" (its whole body when no stream)
    size_t streamStart = 0;
    bool hasStream = false;
};

// Skips a string "(...)" starting at i; returns the index after it.
size_t SkipString(View s, size_t i) {
    // Balanced inner parentheses stay inside the string, and a backslash skips the next byte so
    // "\)" does not close it; an unterminated string runs to the end of s.
    int depth = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == '\\') {
            ++i;
            continue;
        }
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) return i + 1;
    }
    return s.size();
}

// The top-level entries of a dictionary "<< /Key value ... >>".
std::map<std::string, View> ParseDict(View s) {
    // Only the first "<<" is read, so keys of nested dictionaries are not entries of the result;
    // parsing stops at the matching ">>" or at the first token that is not a key, keeping what was
    // read so far.
    std::map<std::string, View> out;
    size_t i = s.find("<<");
    if (i == View::npos) return out;
    i += 2;
    while (i < s.size()) {
        while (i < s.size() && IsWhite(s[i])) ++i;
        if (i + 1 < s.size() && s[i] == '>' && s[i + 1] == '>') break;
        if (i >= s.size() || s[i] != '/') return out;
        size_t k = i + 1;
        while (k < s.size() && !IsWhite(s[k]) && !IsDelim(s[k])) ++k;
        const std::string key(s.substr(i + 1, k - i - 1));
        i = k;
        while (i < s.size() && IsWhite(s[i])) ++i;
        const size_t vstart = i;
        // The value: a nested dictionary or array, a string, a name, or words up to the next key.
        int depth = 0;
        while (i < s.size()) {
            const char c = s[i];
            if (c == '(') {
                i = SkipString(s, i);
                continue;
            }
            if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
                ++depth;
                i += 2;
                continue;
            }
            if (c == '>' && i + 1 < s.size() && s[i + 1] == '>') {
                if (depth == 0) break;
                --depth;
                i += 2;
                if (depth == 0) break;
                continue;
            }
            if (c == '[') ++depth;
            if (c == ']') {
                --depth;
                ++i;
                if (depth == 0) break;
                continue;
            }
            if (depth == 0 && c == '/' && i > vstart) break;
            if (depth == 0 && c == '/' && i == vstart) {  // a name value
                ++i;
                while (i < s.size() && !IsWhite(s[i]) && !IsDelim(s[i])) ++i;
                break;
            }
            ++i;
        }
        View v = s.substr(vstart, i - vstart);
        while (!v.empty() && IsWhite(v.back())) v.remove_suffix(1);
        // A repeated key keeps its last value.
        out[key] = v;
    }
    return out;
}

// The object numbers of "N G R" references in a value.
std::vector<long> References(View v) {
    // Digits are gathered as numbers, and at each R the second-to-last gathered number is the
    // object number: "5 0 R 7 0 R" gives 5 and 7, and "[1 2 3 0 R]" gives 3.
    std::vector<long> out;
    std::vector<long> nums;
    size_t i = 0;
    while (i < v.size()) {
        if (std::isdigit(static_cast<unsigned char>(v[i]))) {
            size_t k = i;
            while (k < v.size() && std::isdigit(static_cast<unsigned char>(v[k]))) ++k;
            nums.push_back(std::atol(std::string(v.substr(i, k - i)).c_str()));
            i = k;
        } else if (v[i] == 'R') {
            if (nums.size() >= 2) out.push_back(nums[nums.size() - 2]);
            nums.clear();
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// A later object with the same number replaces an earlier one in the map.
std::map<long, PdfObject> IndexObjects(View pdf) {
    std::map<long, PdfObject> objects;
    size_t pos = 0;
    while ((pos = pdf.find("obj", pos)) != View::npos) {
        const size_t at = pos;
        pos += 3;
        // Rejects "obj" at the start of a longer word, such as "objects".
        if (pos < pdf.size() && !IsWhite(pdf[pos]) && !IsDelim(pdf[pos])) continue;
        // Backwards: blanks, generation, blanks, number.
        size_t b = at;
        auto back = [&](auto pred) {
            size_t n = 0;
            while (b > 0 && pred(pdf[b - 1])) {
                --b;
                ++n;
            }
            return n;
        };
        auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
        // Requires white space, digits and white space before "obj", as in "12 0 obj"; "endobj"
        // fails here because a letter precedes it.
        if (!back(IsWhite) || !back(digit) || !back(IsWhite)) continue;
        const size_t numEnd = b;
        if (!back(digit)) continue;
        // The object number must start at the beginning of the file or after white space.
        if (b > 0 && !IsWhite(pdf[b - 1])) continue;
        const long num = std::atol(std::string(pdf.substr(b, numEnd - b)).c_str());
        const size_t end = pdf.find("endobj", pos);
        const size_t stream = pdf.find("stream", pos);
        PdfObject o;
        // The object's stream is a "stream" keyword found before its endobj, with "endstream"
        // excluded by the three bytes before it.
        if (stream != View::npos && (end == View::npos || stream < end) &&
            pdf.substr(stream - 3, 3) != "end") {
            o.dict = pdf.substr(pos, stream - pos);
            size_t s = stream + 6;
            if (s < pdf.size() && pdf[s] == '\r') ++s;
            if (s < pdf.size() && pdf[s] == '\n') ++s;
            o.streamStart = s;
            o.hasStream = true;
            const size_t es = pdf.find("endstream", s);
            // Scanning resumes after endstream, so "obj" bytes inside binary stream data are never
            // taken for an object.
            pos = es == View::npos ? pdf.size() : es + 9;
        } else {
            // Without an endobj, the body runs to the end of the file.
            o.dict = pdf.substr(pos, (end == View::npos ? pdf.size() : end) - pos);
            pos = end == View::npos ? pdf.size() : end + 6;
        }
        objects[num] = o;
    }
    return objects;
}

// Returns the stream's bytes, inflated when the filter is FlateDecode. It gives nothing for an
// object without a stream, another filter, a deflate error, or output over either limit. Every
// inflated byte is subtracted from *budget, so the limit holds across calls.
std::optional<std::string> StreamData(View pdf, const std::map<long, PdfObject>& objects,
                                      const PdfObject& o, qint64* budget) {
    if (!o.hasStream) return std::nullopt;
    const auto dict = ParseDict(o.dict);
    size_t length = View::npos;
    // /Length may be a number or a reference "N 0 R"; for a reference, the number is read from the
    // start of the referenced object's body, and strtoll skips its leading white space.
    if (auto it = dict.find("Length"); it != dict.end()) {
        const std::vector<long> refs = References(it->second);
        View lv = it->second;
        if (!refs.empty()) {
            auto ref = objects.find(refs[0]);
            if (ref != objects.end()) lv = ref->second.dict;
        }
        const std::string digits(lv);
        char* endp = nullptr;
        const long long n = std::strtoll(digits.c_str(), &endp, 10);
        if (endp != digits.c_str() && n >= 0) length = static_cast<size_t>(n);
    }
    // A missing, unparsable or too-long Length falls back to the distance to the next endstream,
    // which may include the end-of-line before it.
    if (length == View::npos || o.streamStart + length > pdf.size()) {
        const size_t es = pdf.find("endstream", o.streamStart);
        if (es == View::npos) return std::nullopt;
        length = es - o.streamStart;
    }
    const View raw = pdf.substr(o.streamStart, length);
    const auto filter = dict.find("Filter");
    if (filter == dict.end()) return std::string(raw);
    // The stream is inflated only when the Filter value mentions FlateDecode and no '/' follows
    // that name.
    if (filter->second.find("FlateDecode") == View::npos ||
        filter->second.find('/', filter->second.find("FlateDecode") + 1) != View::npos)
        return std::nullopt;  // another filter, or a chain of them
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    zs.avail_in = static_cast<uInt>(raw.size());
    char buf[1 << 16];
    int rc = Z_OK;
    // Each round inflates into the 64 KiB buffer and appends the output. The loop ends when
    // inflate returns anything but Z_OK, or when a round produced nothing and no input is left.
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t got = sizeof buf - zs.avail_out;
        out.append(buf, got);
        *budget -= static_cast<qint64>(got);
        if (static_cast<qint64>(out.size()) > kMaxInflated || *budget < 0) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        if (got == 0 && rc == Z_OK && zs.avail_in == 0) break;
    }
    inflateEnd(&zs);
    // A truncated stream (Z_OK or Z_BUF_ERROR at the end) still gives what was inflated; only
    // other codes, such as Z_DATA_ERROR, give nothing.
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) return std::nullopt;
    return out;
}

// A PDF matrix [a b c d e f] applied to row vectors (x y 1); x.Then(m) is the product x × m, so
// M.Then(ctm) maps text space through M and then the CTM.
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    // This transformation, then `m`.
    Matrix Then(const Matrix& m) const {
        return {a * m.a + b * m.c, a * m.b + b * m.d,       c * m.a + d * m.c,
                c * m.b + d * m.d, e * m.a + f * m.c + m.e, e * m.b + f * m.d + m.f};
    }
};

// y is the baseline in page space; size is the font size as drawn after scaling.
struct Baseline {
    double y;
    double size;
};

// The baselines of the text a content stream draws.
std::vector<Baseline> TextBaselines(View s) {
    // Tokenizes the stream and interprets only the operators that set the CTM, the text matrices,
    // the leading or the font size. Numbers are gathered in nums as operands for the next
    // operator. A baseline is recorded at each show operator whose operands held a nonempty
    // string.
    std::vector<Baseline> out;
    std::vector<Matrix> stack;
    Matrix ctm, tm, tlm;
    double leading = 0, fontSize = 0;
    std::vector<double> nums;
    bool operandHasText = false;
    // With "12 Tf" and "2 0 0 2 0 700 Tm", trm is scaled by 2 and gives y 700, and hypot(c, d)
    // gives 2, so the size is 24; a zero scale falls back to the bare font size.
    auto show = [&] {
        if (!operandHasText) return;
        const Matrix trm = tm.Then(ctm);
        const double scale = std::hypot(trm.c, trm.d);
        out.push_back({trm.f, std::fabs(fontSize * (scale > 0 ? scale : 1))});
    };
    auto nextLine = [&](double tx, double ty) {
        // Td and its relatives translate the line matrix in its own space and reset the text
        // matrix to it.
        tlm = Matrix{1, 0, 0, 1, tx, ty}.Then(tlm);
        tm = tlm;
    };
    size_t i = 0;
    while (i < s.size()) {
        const char ch = s[i];
        if (IsWhite(ch)) {
            ++i;
            continue;
        }
        if (ch == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
            continue;
        }
        if (ch == '(') {
            const size_t end = SkipString(s, i);
            // "()" has nothing between its parentheses, so only end > i + 2 counts as text;
            // likewise "<>" fails end > i + 1 below.
            if (end > i + 2) operandHasText = true;
            i = end;
            continue;
        }
        if (ch == '<' && i + 1 < s.size() && s[i + 1] == '<') {
            i += 2;
            continue;
        }
        if (ch == '>' && i + 1 < s.size() && s[i + 1] == '>') {
            i += 2;
            continue;
        }
        if (ch == '<') {
            const size_t end = s.find('>', i);
            if (end == View::npos) break;
            if (end > i + 1) operandHasText = true;
            i = end + 1;
            continue;
        }
        if (ch == '[' || ch == ']') {
            ++i;
            continue;
        }
        if (ch == '/') {
            ++i;
            while (i < s.size() && !IsWhite(s[i]) && !IsDelim(s[i])) ++i;
            continue;
        }
        size_t k = i;
        while (k < s.size() && !IsWhite(s[k]) && !IsDelim(s[k])) ++k;
        if (k == i) {
            ++i;
            continue;
        }
        const View tok = s.substr(i, k - i);
        i = k;
        const char first = tok[0];
        if (std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '+' ||
            first == '.') {
            nums.push_back(std::strtod(std::string(tok).c_str(), nullptr));
            continue;
        }
        // arg(1) is the last operand and arg(6) the sixth from the end; a missing operand reads as
        // 0.
        auto arg = [&](size_t fromEnd) {
            return nums.size() >= fromEnd ? nums[nums.size() - fromEnd] : 0.0;
        };
        if (tok == "q") {
            // q and Q save and restore only the CTM; an unmatched Q is ignored.
            stack.push_back(ctm);
        } else if (tok == "Q") {
            if (!stack.empty()) {
                ctm = stack.back();
                stack.pop_back();
            }
        } else if (tok == "cm" && nums.size() >= 6) {
            ctm = Matrix{arg(6), arg(5), arg(4), arg(3), arg(2), arg(1)}.Then(ctm);
        } else if (tok == "BT") {
            tm = tlm = Matrix{};
        } else if (tok == "Tm" && nums.size() >= 6) {
            tm = tlm = Matrix{arg(6), arg(5), arg(4), arg(3), arg(2), arg(1)};
        } else if (tok == "Td") {
            nextLine(arg(2), arg(1));
        } else if (tok == "TD") {
            // TD also sets the leading to minus its ty.
            leading = -arg(1);
            nextLine(arg(2), arg(1));
        } else if (tok == "TL") {
            leading = arg(1);
        } else if (tok == "Tf") {
            fontSize = arg(1);
        } else if (tok == "T*") {
            nextLine(0, -leading);
        } else if (tok == "Tj" || tok == "TJ") {
            show();
        } else if (tok == "'" || tok == "\"") {
            // ' and " move to the next line before showing; the spacing operands of " are not
            // used.
            nextLine(0, -leading);
            show();
        } else if (tok == "ID") {
            // Inline image data runs to "EI".
            const size_t ei = s.find("EI", i);
            // Skips the image bytes so they are never tokenized as operators.
            i = ei == View::npos ? s.size() : ei + 2;
        }
        // Every operator, known or not, uses up the operands and the text flag gathered before it.
        nums.clear();
        operandHasText = false;
    }
    return out;
}

// Distinct baselines: a superscript or a smaller font on the same line sits
// less than half a line away and is not a line of its own.
qint64 CountLines(std::vector<Baseline> b) {
    // Sorted from the top of the page down, a baseline starts a new line only when it lies more
    // than half of max(its size, the line's size, 1) below the line's first baseline. A
    // superscript at y 704 with size 8 is followed by text at 700 with size 12: 4 ≤ 0.5 × 12, so
    // one line. Text at 686 then gives 18 > 6, a second line.
    std::sort(b.begin(), b.end(), [](const Baseline& x, const Baseline& y) { return x.y > y.y; });
    qint64 lines = 0;
    double lastY = 0, lastSize = 0;
    for (const Baseline& l : b) {
        const double tolerance = 0.5 * std::max({l.size, lastSize, 1.0});
        if (lines == 0 || lastY - l.y > tolerance) {
            ++lines;
            lastY = l.y;
            lastSize = l.size;
        }
    }
    return lines;
}

}  // namespace

// Requires the "%PDF-" signature and visits objects in object-number order; the page count does
// not depend on reading any content.
std::optional<PdfLayout> ReadPdfLayout(const QByteArray& bytes) {
    if (!bytes.startsWith("%PDF-")) return std::nullopt;
    const View pdf(bytes.constData(), static_cast<size_t>(bytes.size()));
    const std::map<long, PdfObject> objects = IndexObjects(pdf);
    PdfLayout layout;
    qint64 lines = 0;
    bool linesKnown = true;
    qint64 budget = kMaxInflatedTotal;
    for (const auto& [num, o] : objects) {
        const auto dict = ParseDict(o.dict);
        auto type = dict.find("Type");
        // "/Pages" differs from "/Page", so page-tree nodes are not counted.
        if (type == dict.end() || type->second != "/Page") continue;
        ++layout.pages;
        auto contents = dict.find("Contents");
        if (contents == dict.end()) continue;  // an empty page
        std::vector<Baseline> baselines;
        // Contents may be one reference or an array of them; the baselines of all its streams are
        // pooled so that a line split across streams counts once.
        for (long ref : References(contents->second)) {
            auto it = objects.find(ref);
            const auto data =
                it == objects.end() ? std::nullopt : StreamData(pdf, objects, it->second, &budget);
            if (!data) {
                // A missing object or unreadable stream stops this page's streams, but later pages
                // are still counted.
                linesKnown = false;
                break;
            }
            const auto found = TextBaselines(*data);
            baselines.insert(baselines.end(), found.begin(), found.end());
        }
        lines += CountLines(std::move(baselines));
    }
    if (layout.pages == 0) return std::nullopt;
    if (linesKnown) layout.lines = lines;
    return layout;
}

}  // namespace telvanto
