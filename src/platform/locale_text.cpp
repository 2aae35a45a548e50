#include "locale_text.h"

#include <QLocale>
#include <QTime>

namespace telvanto {

namespace {

struct Formats {
    QString localeName;
    QString date;
    QString dateTime;
};

// The date and time formats of the current default locale, made once per locale.
const Formats& CurrentFormats() {
    thread_local Formats cached;
    const QLocale loc;
    const QString name = loc.bcp47Name();
    if (cached.localeName != name || cached.date.isEmpty()) {
        QString date = loc.dateFormat(QLocale::ShortFormat);
        // Two-digit years cannot be read back unambiguously.
        if (!date.contains(QLatin1String("yyyy"))) date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        QString time = loc.timeFormat(QLocale::ShortFormat);
        if (!time.contains(u's')) {
            const qsizetype mm = time.indexOf(QLatin1String("mm"));
            if (mm >= 0) time.insert(mm + 2, QLatin1String(":ss"));
        }
        cached = {name, date, date + u' ' + time};
    }
    return cached;
}

}  // namespace

QString DateTimeText(const QDateTime& local) {
    const QLocale loc;
    const Formats& f = CurrentFormats();
    if (local.time() == QTime(0, 0)) return loc.toString(local.date(), f.date);
    return loc.toString(local, f.dateTime);
}

QDateTime ParseDateTimeText(const QString& text) {
    const QLocale loc;
    const Formats& f = CurrentFormats();
    QDateTime dt = loc.toDateTime(text, f.dateTime);
    if (dt.isValid()) return dt;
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
    if (!good) v = text.trimmed().toDouble(&good);
    if (ok) *ok = good;
    return good ? v : 0.0;
}

}  // namespace telvanto
