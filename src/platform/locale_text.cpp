/*
 * Formats dates, times and numbers for display in the current default locale and parses them back.
 * A thread-local cache holds the locale's short date and time formats, widened to a four-digit
 * year and to seconds, plus the text already made for each day. DateTimeText and ParseDateTimeText
 * share this cache, so a text is parsed with the same formats it was made with.
 */
#include "locale_text.h"

#include <QHash>
#include <QLocale>
#include <QTime>

namespace telvanto {

namespace {

struct Formats {
    QString localeName;
    QString date;
    QString time;
    QString dateTime;
    // Job lists show thousands of files of a few days: each day's text is made once.
    QHash<QDate, QString> dateTexts;
};

// The date and time formats of the current default locale, made once per locale.
Formats& CurrentFormats() {
    thread_local Formats cached;
    const QLocale loc;
    const QString name = loc.bcp47Name();
    // The formats are rebuilt when the default locale changes, and the empty date also forces the
    // first build. For example, "M/d/yy" becomes "M/d/yyyy" and "h:mm AP" becomes "h:mm:ss AP".
    if (cached.localeName != name || cached.date.isEmpty()) {
        QString date = loc.dateFormat(QLocale::ShortFormat);
        // Two-digit years cannot be read back unambiguously.
        if (!date.contains(QLatin1String("yyyy")))
            date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        QString time = loc.timeFormat(QLocale::ShortFormat);
        if (!time.contains(u's')) {
            const qsizetype mm = time.indexOf(QLatin1String("mm"));
            if (mm >= 0) time.insert(mm + 2, QLatin1String(":ss"));
        }
        cached = {name, date, time, date + u' ' + time, {}};
    }
    return cached;
}

}  // namespace

QString DateTimeText(const QDateTime& local) {
    const QLocale loc;
    Formats& f = CurrentFormats();
    const QDate day = local.date();
    auto hit = f.dateTexts.constFind(day);
    if (hit == f.dateTexts.constEnd()) {
        // The day cache is emptied once it grows past 4096 entries, which bounds its memory.
        if (f.dateTexts.size() > 4096) f.dateTexts.clear();
        hit = f.dateTexts.insert(day, loc.toString(day, f.date));
    }
    const QTime time = local.time();
    if (time == QTime(0, 0)) return *hit;
    return *hit + u' ' + loc.toString(time, f.time);
}

QDateTime ParseDateTimeText(const QString& text) {
    const QLocale loc;
    const Formats& f = CurrentFormats();
    QDateTime dt = loc.toDateTime(text, f.dateTime);
    if (dt.isValid()) return dt;
    // A date-only text, as DateTimeText writes for midnight, reads back as that day at 00:00.
    const QDate d = loc.toDate(text, f.date);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

QString GroupedNumberText(double value, int decimals) {
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc.toString(value, 'f', decimals);
}

QString FixedNumberText(double value, int decimals) {
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() | QLocale::OmitGroupSeparator);
    return loc.toString(value, 'f', decimals);
}

double ParseFixedNumber(const QString& text, bool* ok) {
    bool good = false;
    double v = QLocale().toDouble(text.trimmed(), &good);
    // When the locale cannot read the text, plain C digits with '.' are tried next. If both fail,
    // the result is 0.0.
    if (!good) v = text.trimmed().toDouble(&good);
    if (ok) *ok = good;
    return good ? v : 0.0;
}

}  // namespace telvanto
