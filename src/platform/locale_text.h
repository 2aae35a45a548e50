#pragma once

#include <QDateTime>
#include <QString>

namespace telvanto {

// Texts shown to the user in the conventions of the current locale (QLocale()
// is the system locale unless a test sets another default).

// Short date with the full year, then the time with seconds; the time is left
// out when it is exactly midnight.
QString DateTimeText(const QDateTime& local);
// Reads a text made by DateTimeText back; invalid when it does not parse.
QDateTime ParseDateTimeText(const QString& text);
// A number with thousands separators and `decimals` decimals ("#,##0").
QString GroupedNumberText(double value, int decimals = 0);
// A number with the locale's decimal separator and no thousands separators.
QString FixedNumberText(double value, int decimals);
// Reads a number made by FixedNumberText (also plain "C" digits); 0 when it does not parse.
double ParseFixedNumber(const QString& text, bool* ok = nullptr);

}  // namespace telvanto
