/*
 * Turns the time text of an FTP listing into a QDateTime. ListingDate sends a text that starts
 * with a three-letter month to the Unix reader and any other text to the DOS reader. The Unix
 * reader finds the month's place in kMonths. The DOS reader tries fixed formats first and then the
 * locale's short format.
 */
#include "listing_dates.h"

#include <QLocale>

namespace telvanto {

namespace {
const QString kMonths = QStringLiteral("JanFebMarAprMayJunJulAugSepOctNovDec");

int Number(const QString& text, bool* ok) {
    return text.trimmed().toInt(ok);
}
}  // namespace

QDateTime UnixListingDate(const QString& text, const QDateTime& now) {
    // Read by words rather than by character positions: servers pad a
    // one-digit day with a blank, which the listing text no longer carries.
    const QStringList words = text.simplified().split(u' ');
    if (words.size() < 3) return {};
    const int monthIndex = words[0].size() == 3 ? static_cast<int>(kMonths.indexOf(words[0])) : -1;
    // Only the positions 0, 3, 6 and so on start a month; otherwise "anF", found at 1 inside
    // "JanFeb", would pass. For "Mar", found at 6, the month is 6 / 3 + 1 = 3.
    if (monthIndex < 0 || monthIndex % 3 != 0) return {};
    const int month = monthIndex / 3 + 1;
    bool ok = false;
    const int day = Number(words[1], &ok);
    if (!ok) return {};
    int year = 0, hour = 12, minute = 0;
    if (words[2].contains(u':')) {
        const QStringList hm = words[2].split(u':');
        bool okH = false, okM = false;
        hour = Number(hm.value(0), &okH);
        minute = Number(hm.value(1), &okM);
        if (!okH || !okM) return {};
        const QDate today = now.date();
        year = today.year();
        // A text with a time and no year is taken to lie within the past year. With now on 10 Feb,
        // "Mar 05 14:22" would be a future date this year, so it becomes 5 March of last year.
        if (month > today.month() || (month == today.month() && day > today.day())) --year;
    } else {
        year = Number(words[2], &ok);
        if (!ok) return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute);
    if (!date.isValid() || !time.isValid()) return {};
    const QDateTime value(date, time);
    if (value.daysTo(now) > 1000) return now;
    return value;
}

QDateTime DosListingDate(const QString& text) {
    QString t = text;
    t.replace(u'-', u'/');
    const QLocale loc;
    for (const QString& format :
         {QStringLiteral("MM/dd/yy hh:mmAP"), QStringLiteral("MM/dd/yyyy hh:mmAP"),
          QStringLiteral("MM/dd/yy HH:mm"), QStringLiteral("MM/dd/yyyy HH:mm"),
          loc.dateTimeFormat(QLocale::ShortFormat)}) {
        QDateTime dt = loc.toDateTime(t, format);
        if (dt.isValid()) {
            // Two-digit years are of this century and the last.
            if (dt.date().year() < 1970) dt = dt.addYears(100);
            return dt;
        }
    }
    return {};
}

QDateTime ListingDate(const QString& text, const QDateTime& now) {
    const QString head = text.left(3);
    // The month must also start at a multiple of three, the same test UnixListingDate applies
    // again.
    if (head.size() == 3 && kMonths.indexOf(head) >= 0 && kMonths.indexOf(head) % 3 == 0)
        return UnixListingDate(text, now);
    return DosListingDate(text);
}

}  // namespace telvanto
