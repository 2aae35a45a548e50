/*
 * Reads field instructions into words and switches, then turns merge values into the text a field
 * shows. Tokenize splits an instruction, keeping quoted text and nested results (between
 * kNestedOpen and kNestedClose) as single words. ParseFieldInstruction takes the first word as the
 * type, stores the other plain words in args with a parallel quoted list, and sends switch
 * arguments to the pictures and formats. FormatFieldValue applies a date or number picture, then
 * the case formats, then \b and \f. EvaluateIf compares two words as numbers through ToNumber, or
 * as texts with GlobMatch wildcards.
 */
#include "documents/field_code.h"

#include <QRegularExpression>

#include <cmath>

namespace telvanto {

namespace {

// One word of an instruction: isSwitch marks a two-character backslash switch, and quoted marks a
// word built from a quoted part, which may be empty.
struct Token {
    QString text;
    bool isSwitch = false;
    bool quoted = false;
};

// A single pass with two states, nesting depth and inside-quotes; `have` records that a word
// exists even when its text is empty, so `""` or an empty nested result still gives a word.
std::vector<Token> Tokenize(const QString& code) {
    std::vector<Token> out;
    Token cur;
    bool have = false;
    bool inQuotes = false;
    int nested = 0;
    // Pushes the word only if one was started, and resets all its flags so that quoted or isSwitch
    // never carries over to the next word.
    auto flush = [&] {
        if (have) out.push_back(cur);
        cur = Token{};
        have = false;
    };
    const qsizetype n = code.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = code[i];
        if (c == kNestedOpen) {
            ++nested;
            have = true;
            continue;
        }
        if (c == kNestedClose) {
            // An unmatched close mark is dropped, and the depth never goes below zero.
            if (nested > 0) --nested;
            continue;
        }
        if (nested > 0) {
            cur.text += c;
            continue;
        }
        if (inQuotes) {
            if (c == u'\\' && i + 1 < n && (code[i + 1] == u'"' || code[i + 1] == u'\\')) {
                cur.text += code[++i];
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                cur.text += c;
            }
            continue;
        }
        // An opening quote does not end the current word, so ab"c d" becomes the single quoted
        // word "abc d".
        if (c == u'"') {
            inQuotes = true;
            cur.quoted = true;
            have = true;
            continue;
        }
        if (c.isSpace()) {
            flush();
            continue;
        }
        // A backslash followed by a non-blank forms a word of its own, so \*Upper reads the same
        // as \* Upper; a backslash before a blank or at the end stays ordinary text.
        if (c == u'\\' && i + 1 < n && !code[i + 1].isSpace()) {
            flush();
            cur.isSwitch = true;
            cur.text = QString(u'\\') + code[++i];
            have = true;
            flush();
            continue;
        }
        cur.text += c;
        have = true;
    }
    flush();
    return out;
}

// The match ignores case, so \B and \F count too; for \l, \o and \t the argument is consumed but
// not stored, which keeps it out of args.
bool TakesArgument(const QString& sw) {
    static const QStringList withArg = {"\\*", "\\@", "\\#", "\\b", "\\f", "\\l", "\\o", "\\t"};
    return withArg.contains(sw, Qt::CaseInsensitive);
}

// All commas are removed and the C locale reads the rest, so "1,234.5" gives 1234.5; empty text,
// non-numbers, infinities and NaN give nothing.
std::optional<double> ToNumber(QString s) {
    s = s.trimmed();
    s.remove(u',');
    if (s.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Recursive, case-sensitive match where * takes any run of characters (including none) and ?
// exactly one; "J*n" matches "John" once * has taken "oh".
bool GlobMatch(QStringView pattern, QStringView text) {
    if (pattern.isEmpty()) return text.isEmpty();
    if (pattern[0] == u'*') {
        for (qsizetype k = 0; k <= text.size(); ++k)
            if (GlobMatch(pattern.mid(1), text.mid(k))) return true;
        return false;
    }
    if (text.isEmpty()) return false;
    if (pattern[0] != u'?' && pattern[0] != text[0]) return false;
    return GlobMatch(pattern.mid(1), text.mid(1));
}

}  // namespace

// True when any \* argument equals MERGEFORMAT, in any letter case.
bool FieldInstruction::MergeFormat() const {
    for (const QString& f : formats)
        if (f.compare(QStringLiteral("MERGEFORMAT"), Qt::CaseInsensitive) == 0) return true;
    return false;
}

FieldInstruction ParseFieldInstruction(const QString& code) {
    FieldInstruction f;
    const std::vector<Token> tokens = Tokenize(code);
    size_t i = 0;
    // When the instruction begins with a switch, the type stays empty and that switch is handled
    // in the loop.
    if (i < tokens.size() && !tokens[i].isSwitch) f.type = tokens[i++].text.toUpper();
    while (i < tokens.size()) {
        const Token& t = tokens[i++];
        if (!t.isSwitch) {
            f.args.append(t.text);
            // One entry is appended for each arg, so quoted[i] always describes args[i].
            f.quoted.append(t.quoted ? QStringLiteral("1") : QString());
            continue;
        }
        // A switch that takes no argument is skipped, and the word after it then lands in args.
        if (!TakesArgument(t.text)) continue;
        QString arg;
        // If a switch follows directly, the argument is empty, yet the picture or text is still
        // set to "". A repeated \@, \#, \b or \f keeps its last value, while \* arguments
        // accumulate.
        if (i < tokens.size() && !tokens[i].isSwitch) arg = tokens[i++].text;
        const QChar k = t.text[1].toLower();
        if (k == u'*')
            f.formats.append(arg);
        else if (k == u'@')
            f.datePicture = arg;
        else if (k == u'#')
            f.numberPicture = arg;
        else if (k == u'b')
            f.before = arg;
        else if (k == u'f')
            f.after = arg;
    }
    return f;
}

// Scans the picture from left to right, handling quoted literals, AM/PM, and runs of one repeated
// letter.
QString FormatDatePicture(const QDateTime& when, const QString& picture, const QLocale& locale) {
    const QDate d = when.date();
    const QTime t = when.time();
    QString out;
    const qsizetype n = picture.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = picture[i];
        // The text between the quotes is copied without them; an unclosed quote takes the rest of
        // the picture, and '' adds nothing.
        if (c == u'\'') {
            const qsizetype end = picture.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? n : end;
            out += picture.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // Checked before the letter runs so that the M in AM/PM is not read as a month; the case
        // of the first letter picks upper or lower locale text.
        if (picture.mid(i, 5).compare(QStringLiteral("AM/PM"), Qt::CaseInsensitive) == 0) {
            const QString ampm = t.hour() < 12 ? locale.amText() : locale.pmText();
            out += picture[i].isUpper() ? ampm.toUpper() : ampm.toLower();
            i += 5;
            continue;
        }
        // Counts the repeated character, e.g. "dddd" gives run 4.
        qsizetype run = 1;
        while (i + run < n && picture[i + run] == c) ++run;
        // The width is capped at 2: "d" with day 5 gives "5", "dd" and "hhh" give "05".
        const auto pad = [](int v, qsizetype w) {
            return QString::number(v).rightJustified(w >= 2 ? 2 : 1, u'0');
        };
        switch (c.unicode()) {
            case u'd':
            case u'D':
                if (run >= 4)
                    out += locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
                else if (run == 3)
                    out += locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
                else
                    out += pad(d.day(), run);
                break;
            case u'M':
                if (run >= 4)
                    out += locale.monthName(d.month(), QLocale::LongFormat);
                else if (run == 3)
                    out += locale.monthName(d.month(), QLocale::ShortFormat);
                else
                    out += pad(d.month(), run);
                break;
            case u'y':
            case u'Y':
                // yyy or more gives four digits, y or yy the last two: 2024 gives "24" and 2005
                // gives "05".
                out += run >= 3 ? QString::number(d.year()).rightJustified(4, u'0')
                                : QString::number(d.year() % 100).rightJustified(2, u'0');
                break;
            case u'h': {
                // Maps hours 0..23 to 12, 1..11: hour 0 gives 12 and hour 13 gives 1.
                int h = t.hour() % 12;
                if (h == 0) h = 12;
                out += pad(h, run);
                break;
            }
            case u'H':
                out += pad(t.hour(), run);
                break;
            // Lowercase m is minutes; uppercase M was handled above as the month.
            case u'm':
                out += pad(t.minute(), run);
                break;
            case u's':
            case u'S':
                out += pad(t.second(), run);
                break;
            // Any other character, such as "/" or ", ", is copied as written for its whole run.
            default:
                out += picture.mid(i, run);
                break;
        }
        i += run;
    }
    return out;
}

std::optional<QDateTime> ParseDateValue(const QString& value, const QLocale& locale) {
    const QString v = value.trimmed();
    if (v.isEmpty()) return std::nullopt;
    QDate d = locale.toDate(v, QLocale::ShortFormat);
    if (!d.isValid()) d = locale.toDate(v, QLocale::LongFormat);
    // These forms are tried in the C locale, in this order, only while no earlier parse has
    // succeeded.
    const QStringList forms = {"M/d/yyyy", "M/d/yy", "yyyy-MM-dd", "d.M.yyyy", "MMMM d, yyyy"};
    for (const QString& f : forms) {
        if (d.isValid()) break;
        d = QLocale::c().toDate(v, f);
    }
    if (!d.isValid()) {
        // An ISO date-time keeps its time and skips the year shift below.
        const QDateTime dt = QDateTime::fromString(v, Qt::ISODate);
        if (dt.isValid()) return dt;
        return std::nullopt;
    }
    // Two-digit years mean this century or the end of the last one, not 19xx always.
    if (d.year() < 1930) d = d.addYears(100);
    return QDateTime(d, QTime(0, 0));
}

std::optional<QString> FormatNumberPicture(const QString& value, const QString& picture) {
    const std::optional<double> number = ToNumber(value);
    if (!number) return std::nullopt;
    double x = *number;
    // A second section formats negatives with the sign dropped (the picture supplies it), and a
    // third formats zero: -5 with "#,##0.00;(#,##0.00)" gives "(5.00)".
    QStringList sections = picture.split(u';');
    QString pic = sections[0];
    bool signInPicture = false;
    if (x < 0 && sections.size() >= 2) {
        pic = sections[1];
        x = -x;
        signInPicture = true;
    } else if (x == 0 && sections.size() >= 3) {
        pic = sections[2];
    }
    // Literal text around the digit places.
    const auto isPlace = [](QChar c) { return c == u'0' || c == u'#' || c == u',' || c == u'.'; };
    qsizetype first = -1, last = -1;
    bool inQuote = false;
    // Finds the outermost 0 and # outside quoted spans; the widening just below adds any
    // neighbouring commas and dots.
    for (qsizetype i = 0; i < pic.size(); ++i) {
        if (pic[i] == u'\'') inQuote = !inQuote;
        if (!inQuote && (pic[i] == u'0' || pic[i] == u'#')) {
            if (first < 0) first = i;
            last = i;
        }
    }
    const auto literal = [](QString s) { return s.remove(u'\''); };
    // A picture without digit places yields only its literal text, without the number.
    if (first < 0) return literal(pic);
    while (first > 0 && isPlace(pic[first - 1])) --first;
    while (last + 1 < pic.size() && isPlace(pic[last + 1])) ++last;
    // For "$#,##0.00 USD" the prefix is "$", the places "#,##0.00" and the suffix " USD".
    const QString prefix = literal(pic.left(first));
    const QString suffix = literal(pic.mid(last + 1));
    const QString places = pic.mid(first, last - first + 1);
    const qsizetype dot = places.indexOf(u'.');
    const QString intPart = dot < 0 ? places : places.left(dot);
    const QString fracPart = dot < 0 ? QString() : places.mid(dot + 1);
    // Every 0 or # after the dot is one decimal, so "0.0#" gives 2.
    const int decimals = static_cast<int>(fracPart.count(u'0') + fracPart.count(u'#'));
    const bool grouping = intPart.contains(u',');
    const bool negative = x < 0;
    // Rounds half away from zero at the number of decimals, e.g. 1.5 with no decimals gives 2.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(std::fabs(x) * scale) / scale;
    QString digits = QString::number(rounded, 'f', decimals);
    QString intDigits = dot < 0 && decimals == 0 ? digits : digits.section(u'.', 0, 0);
    const QString fracDigits = decimals > 0 ? digits.section(u'.', 1, 1) : QString();
    // A zero integer part is dropped when the integer places hold no 0, so "#.00" shows 0.5 as
    // ".50".
    if (intDigits == QStringLiteral("0") && !intPart.contains(u'0')) intDigits.clear();
    // Digit places not filled: "0" shows a zero, "#" a blank.
    QString placesOnly = intPart;
    placesOnly.remove(u',');
    // Unfilled leading places are padded from the left of the picture: "000" with 7 gives "007",
    // "##0" gives "  7".
    if (intDigits.size() < placesOnly.size()) {
        const QString missing = placesOnly.left(placesOnly.size() - intDigits.size());
        QString fill;
        for (QChar p : missing) fill += p == u'0' ? u'0' : u' ';
        // Blanks go in front of zeros.
        intDigits = fill + intDigits;
    }
    // Places a comma before each third character counted from the right, and only before a digit,
    // so padding blanks get none: 1234567 gives "1,234,567".
    if (grouping) {
        QString g;
        int count = 0;
        for (qsizetype i = intDigits.size() - 1; i >= 0; --i) {
            if (count > 0 && count % 3 == 0 && intDigits[i].isDigit()) g.prepend(u',');
            g.prepend(intDigits[i]);
            ++count;
        }
        intDigits = g;
    }
    QString out = intDigits;
    if (decimals > 0) out += u'.' + fracDigits;
    // A minus is added only for a negative value with no negative section whose rounded result is
    // not zero; it goes before the prefix, e.g. "-$5.00".
    const QString sign =
        negative && !signInPicture && rounded != 0 ? QStringLiteral("-") : QString();
    return sign + prefix + out + suffix;
}

// Formats are applied in the order written, so a later one overrides an earlier one; names match
// in any letter case.
QString ApplyCaseFormats(const QString& text, const QStringList& formats) {
    QString out = text;
    for (const QString& f : formats) {
        const QString k = f.toLower();
        if (k == QStringLiteral("upper")) {
            out = out.toUpper();
        } else if (k == QStringLiteral("lower")) {
            out = out.toLower();
        } else if (k == QStringLiteral("firstcap")) {
            // Only the first letter is raised; the rest stays as it was.
            for (qsizetype i = 0; i < out.size(); ++i)
                if (out[i].isLetter()) {
                    out[i] = out[i].toUpper();
                    break;
                }
        } else if (k == QStringLiteral("caps")) {
            // Raises each letter that follows the start, a blank or a hyphen, and lowers nothing:
            // "mary-jane o'neil" gives "Mary-Jane O'neil".
            bool start = true;
            for (qsizetype i = 0; i < out.size(); ++i) {
                if (out[i].isLetter()) {
                    if (start) out[i] = out[i].toUpper();
                    start = false;
                } else if (out[i].isSpace() || out[i] == u'-') {
                    start = true;
                }
            }
        }
    }
    return out;
}

QString FormatFieldValue(const QString& value, const FieldInstruction& field,
                         const QLocale& locale) {
    QString text = value;
    // A date picture takes precedence over a number picture; a value that does not parse is kept
    // as written.
    if (field.datePicture) {
        if (const auto when = ParseDateValue(value, locale))
            text = FormatDatePicture(*when, *field.datePicture, locale);
    } else if (field.numberPicture) {
        if (const auto formatted = FormatNumberPicture(value, *field.numberPicture))
            text = *formatted;
    }
    text = ApplyCaseFormats(text, field.formats);
    // \b and \f apply only to a non-empty result, so an empty merge value adds no stray text.
    if (!text.isEmpty()) {
        if (field.before) text.prepend(*field.before);
        if (field.after) text.append(*field.after);
    }
    return text;
}

std::optional<QString> EvaluateIf(const FieldInstruction& field) {
    // Needs at least left, op and right; a missing then or else reads as an empty string through
    // value().
    if (field.args.size() < 3) return std::nullopt;
    const QString& left = field.args[0];
    const QString& op = field.args[1];
    const QString& right = field.args[2];
    static const QStringList ops = {"=", "<>", "<", ">", "<=", ">="};
    if (!ops.contains(op)) return std::nullopt;
    int cmp = 0;
    bool equal = false;
    const auto l = ToNumber(left);
    const auto r = ToNumber(right);
    // Both sides numeric compare as numbers; otherwise the texts compare case-sensitively.
    if (l && r) {
        cmp = *l < *r ? -1 : (*l > *r ? 1 : 0);
        equal = cmp == 0;
    } else {
        cmp = QString::compare(left, right, Qt::CaseSensitive);
        cmp = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
        // Wildcards apply only to a quoted right side and only for = and <>: IF "John" = "J*" is
        // true, while < and > keep the plain comparison.
        const bool wild = field.quoted.value(2) == QStringLiteral("1") &&
                          (right.contains(u'*') || right.contains(u'?'));
        equal = wild ? GlobMatch(right, left) : cmp == 0;
    }
    bool truth = false;
    if (op == QStringLiteral("="))
        truth = equal;
    else if (op == QStringLiteral("<>"))
        truth = !equal;
    else if (op == QStringLiteral("<"))
        truth = cmp < 0;
    else if (op == QStringLiteral(">"))
        truth = cmp > 0;
    else if (op == QStringLiteral("<="))
        truth = cmp <= 0;
    else
        truth = cmp >= 0;
    return truth ? field.args.value(3) : field.args.value(4);
}

}  // namespace telvanto
