#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

// The text of a nested field's result inside an instruction is put between
// these two marks, so that it stays one word whatever blanks or quotes it
// holds: `IF { MERGEFIELD Name } = "" ...` compares the whole value.
inline constexpr char16_t kNestedOpen = 0xE000;
inline constexpr char16_t kNestedClose = 0xE001;

// A field instruction read into its words and the switches this layer acts on.
struct FieldInstruction {
    QString type;         // the first word upper-cased: "MERGEFIELD", "IF", "DATE", ...
    QStringList args;     // the other words, quotes taken off, in order
    QStringList quoted;   // for each of args: "1" when it was quoted, else ""
    QStringList formats;  // arguments of each \* switch, as written
    std::optional<QString> datePicture;    // \@
    std::optional<QString> numberPicture;  // \#
    std::optional<QString> before;         // \b: put before a non-empty value
    std::optional<QString> after;          // \f: put after a non-empty value
    // \* MERGEFORMAT: the result keeps the formatting of the previous result.
    bool MergeFormat() const;
};

// Splits a field instruction. Quoted words may hold blanks; inside quotes \"
// is a quote and \\ a backslash. A switch is a backslash and one character
// (\*, \@, \#, \b, \f take the next word as their argument).
FieldInstruction ParseFieldInstruction(const QString& code);

// A date formatted with a date-and-time picture (d dd ddd dddd, M MM MMM MMMM,
// yy yyyy, h hh H HH, m mm, s ss, AM/PM or am/pm, 'literal text'), names taken
// from `locale`.
QString FormatDatePicture(const QDateTime& when, const QString& picture, const QLocale& locale);
// A value read as a date: the locale's short and long formats, then the
// common numeric forms (M/d/yyyy, yyyy-MM-dd, d.M.yyyy). Nothing when none fits.
std::optional<QDateTime> ParseDateValue(const QString& value, const QLocale& locale);
// A numeric value formatted with a number picture (0 and # digit places, ","
// grouping, "." decimals, literal text around them, "positive;negative"
// sections). Nothing when the value is not a number.
std::optional<QString> FormatNumberPicture(const QString& value, const QString& picture);
// The text with the \* case formats applied (Upper, Lower, FirstCap, Caps);
// other formats leave it unchanged.
QString ApplyCaseFormats(const QString& text, const QStringList& formats);

// A merge field's value as the field shows it: the date or number picture
// when the value reads as one, then the case formats, then \b and \f around a
// non-empty value.
QString FormatFieldValue(const QString& value, const FieldInstruction& field,
                         const QLocale& locale);

// The text an IF field shows: `IF left op right "then" "else"` with op one of
// = <> < > <= >=; numbers compare as numbers, other texts as texts, and = and
// <> take * and ? in a quoted right side as wildcards. Nothing when the
// instruction is not a comparison this layer can evaluate.
std::optional<QString> EvaluateIf(const FieldInstruction& field);

}  // namespace telvanto
