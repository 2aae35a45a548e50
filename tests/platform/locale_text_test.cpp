/*
 * Checks the date, time and number helpers against the process default locale, expecting US-style
 * output until a test sets another default.
 */
#include "platform/locale_text.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

TEST(LocaleText, DateTimeLeavesOutMidnightAndReadsBack) {
    const QDateTime afternoon(QDate(2026, 2, 3), QTime(14, 5, 6));
    const QDateTime midnight(QDate(2026, 2, 3), QTime(0, 0));
    QString text = DateTimeText(afternoon);
    text.replace(QChar(0x202f), u' ');  // newer locale data puts a narrow blank before PM
    EXPECT_EQ(text, "2/3/2026 2:05:06 PM");
    // At midnight the time part is left out entirely, and parsing that text gives back midnight.
    EXPECT_EQ(DateTimeText(midnight), "2/3/2026");
    EXPECT_EQ(ParseDateTimeText(DateTimeText(afternoon)), afternoon);
    EXPECT_EQ(ParseDateTimeText(DateTimeText(midnight)), midnight);
    EXPECT_FALSE(ParseDateTimeText("not a date").isValid());
}

TEST(LocaleText, NumbersFollowTheLocale) {
    EXPECT_EQ(GroupedNumberText(1234567.4), "1,234,567");
    // Grouped text rounds to whole numbers: 999.5 becomes 1,000.
    EXPECT_EQ(GroupedNumberText(999.5), "1,000");
    EXPECT_EQ(FixedNumberText(1234.5, 2), "1234.50");
    EXPECT_DOUBLE_EQ(ParseFixedNumber("1234"), 1234.0);

    // The old default is kept so the German one does not leak into later tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GroupedNumberText(1234567), "1.234.567");
    EXPECT_EQ(FixedNumberText(1.5, 2), "1,50");
    EXPECT_DOUBLE_EQ(ParseFixedNumber("1,50"), 1.5);
    QLocale::setDefault(saved);
}

}  // namespace
}  // namespace telvanto
