/*
 * Tests the field-code helpers. ParseFieldInstruction splits an instruction into a type and its
 * switches. FormatFieldValue applies the case, before/after, date-picture and number-picture
 * switches to a merge value, and EvaluateIf picks an IF field's branch. Every table row is parsed
 * first and then formatted or evaluated, so a change in parsing shows up in both suites. The cases
 * also fix what happens with empty values and with values that are not dates or numbers: these
 * come back unchanged.
 */
#include "documents/field_code.h"

#include <gtest/gtest.h>

using namespace telvanto;

namespace {

// A fixed US English locale keeps month names, day names, digit grouping and month/day order the
// same on every machine, so the expected strings do not depend on the system locale.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// One row of the switch table: the raw instruction, the merge value, and the text expected on the
// page.
struct FormatCase {
    const char* instruction;
    const char* value;
    const char* shown;
};

// Gives gtest a readable label for each case in failure output; without it the struct would be
// printed as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.instruction;
}

class FieldFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FieldFormat, ValueShowsAsTheSwitchesSay) {
    const FormatCase& c = GetParam();
    const FieldInstruction f = ParseFieldInstruction(QString::fromUtf8(c.instruction));
    // The lower-case row ("mergefield") also expects "MERGEFIELD", so the parsed type is compared
    // after upper-casing, and a switch glued to the name still splits off.
    EXPECT_EQ(f.type, QStringLiteral("MERGEFIELD"));
    EXPECT_EQ(FormatFieldValue(QString::fromUtf8(c.value), f, kEnglish), QString::fromUtf8(c.shown))
        << c.instruction;
}

// Worked cases: "3/7/2024" is read month-first in the English locale, giving March 7. With "$0",
// -7.6 rounds to 8 and the sign goes before the currency sign. "0.0;(0.0)" uses its second section
// for negatives, and -2.25 becomes "(2.3)". An empty value shows neither the \b nor the \f text.
// Values that are not dates or numbers pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Switches, FieldFormat,
    ::testing::Values(
        FormatCase{" MERGEFIELD Name ", "van Dyke", "van Dyke"},
        FormatCase{" MERGEFIELD Name \\* Upper ", "van Dyke", "VAN DYKE"},
        FormatCase{" MERGEFIELD Name \\* Lower \\* MERGEFORMAT ", "Van DYKE", "van dyke"},
        FormatCase{" MERGEFIELD Name \\* FirstCap ", "van dyke", "Van dyke"},
        FormatCase{" MERGEFIELD Name \\* Caps ", "mary-ann o'neil", "Mary-Ann O'neil"},
        FormatCase{" mergefield Name\\*Upper", "abc", "ABC"},  // no blanks, lower-case type
        FormatCase{" MERGEFIELD Misc \\b \"Ref: \" \\f \".\" ", "42", "Ref: 42."},
        FormatCase{" MERGEFIELD Misc \\b \"Ref: \" \\f \".\" ", "", ""},
        FormatCase{" MERGEFIELD \"Visit Date\" \\@ \"MMMM d, yyyy\" ", "3/7/2024", "March 7, 2024"},
        FormatCase{" MERGEFIELD VisitDate \\@ \"dddd dd-MMM-yy\" ", "2024-03-07",
                   "Thursday 07-Mar-24"},
        FormatCase{" MERGEFIELD VisitDate \\@ \"d 'of' MMMM\" ", "3/7/24", "7 of March"},
        FormatCase{" MERGEFIELD VisitDate \\@ \"yyyy\" ", "not a date", "not a date"},
        FormatCase{" MERGEFIELD Amount \\# \"#,##0.00\" ", "1234.5", "1,234.50"},
        FormatCase{" MERGEFIELD Amount \\# \"$0\" ", "-7.6", "-$8"},
        FormatCase{" MERGEFIELD Amount \\# \"0.0;(0.0)\" ", "-2.25", "(2.3)"},
        FormatCase{" MERGEFIELD Amount \\# \"000\" ", "7", "007"},
        FormatCase{" MERGEFIELD Amount \\# \"0\" ", "n/a", "n/a"},
        FormatCase{" MERGEFIELD Name \\b \"Dr. \" \\* Upper ", "who", "Dr. WHO"}));

// One IF instruction and the branch text it should yield.
struct IfCase {
    const char* instruction;
    const char* shown;  // "<none>" when not evaluable
};

void PrintTo(const IfCase& c, std::ostream* os) {
    *os << c.instruction;
}

class IfField : public ::testing::TestWithParam<IfCase> {};

TEST_P(IfField, ChoosesTheBranch) {
    const IfCase& c = GetParam();
    // EvaluateIf returns an empty optional when the instruction cannot be evaluated; value_or
    // turns that into the marker so it compares like a branch.
    const auto r = EvaluateIf(ParseFieldInstruction(QString::fromUtf8(c.instruction)));
    EXPECT_EQ(r.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.shown)) << c.instruction;
}

// Markers that ParseFieldInstruction treats as the bounds of one nested operand, as the next test
// relies on.
const QString kOpen = QString(QChar(kNestedOpen));
const QString kClose = QString(QChar(kNestedClose));

// "10 > 9" compares as numbers, although as text "10" sorts before "9". Quoting "10" still
// compares it as a number. "*" and "?" act as wildcards in the right operand of = and <>. With a
// single branch, a false test yields the empty string. Three bare words, or no operands at all,
// cannot be evaluated.
INSTANTIATE_TEST_SUITE_P(
    Comparisons, IfField,
    ::testing::Values(IfCase{" IF \"\" = \"\" \"empty\" \"full\" ", "empty"},
                      IfCase{" IF \"x\" = \"\" \"empty\" \"full\" ", "full"},
                      IfCase{" IF 10 > 9 \"more\" \"less\" ", "more"},  // numbers, not texts
                      IfCase{" IF \"10\" <= 9 \"le\" \"gt\" ", "gt"},
                      IfCase{" IF Smith = \"Sm*\" \"yes\" \"no\" ", "yes"},
                      IfCase{" IF Smith <> \"?mith\" \"yes\" \"no\" ", "no"},
                      IfCase{" IF a = a \"only\" ", "only"}, IfCase{" IF a = b \"only\" ", ""},
                      IfCase{" IF a b c ", "<none>"}, IfCase{" IF ", "<none>"}));

// The nested text holds a blank and quotes, yet between the markers it must stay one operand equal
// to the escaped quoted text; empty markers must equal "".
TEST(IfField, ANestedValueWithBlanksAndQuotesStaysOneWord) {
    const QString code = QStringLiteral(" IF ") + kOpen + QStringLiteral("General \"Hospital\"") +
                         kClose +
                         QStringLiteral(" = \"General \\\"Hospital\\\"\" \"same\" \"other\"");
    EXPECT_EQ(EvaluateIf(ParseFieldInstruction(code)).value_or(QString()), QStringLiteral("same"));
    const QString empty =
        QStringLiteral(" IF ") + kOpen + kClose + QStringLiteral(" = \"\" \"E\" \"F\"");
    EXPECT_EQ(EvaluateIf(ParseFieldInstruction(empty)).value_or(QString()), QStringLiteral("E"));
}

// Called directly on a time of 15:04:05. h gives the 12-hour hour without padding (15 becomes 3),
// HH the 24-hour one, and AM/PM the day period. M and d give the month and day without padding
// (1/2).
TEST(DatePicture, HoursMinutesAndDayPeriod) {
    const QDateTime t(QDate(2024, 1, 2), QTime(15, 4, 5));
    EXPECT_EQ(FormatDatePicture(t, QStringLiteral("h:mm AM/PM, HH:mm:ss"), kEnglish),
              QStringLiteral("3:04 PM, 15:04:05"));
    EXPECT_EQ(FormatDatePicture(t, QStringLiteral("M/d/yyyy"), kEnglish),
              QStringLiteral("1/2/2024"));
}

}  // namespace
