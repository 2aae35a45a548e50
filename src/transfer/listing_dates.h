#pragma once

#include <QDateTime>
#include <QString>

namespace telvanto {

// The date of a Unix listing time text ("Mar 05 14:22" or "Mar 05  2009"):
// without a year, this year unless that lies in the future (then last year);
// with a year and no time, 12:00. A date more than 1000 days before `now`
// becomes `now`. Invalid when the text is not of that form.
QDateTime UnixListingDate(const QString& text, const QDateTime& now);

// A DOS listing time ("03-05-09 02:22PM") read with the locale's short
// date-time conversion after "-" became "/"; invalid when it does not parse.
QDateTime DosListingDate(const QString& text);

// Either of the two, as the server's text says.
QDateTime ListingDate(const QString& text, const QDateTime& now);

}  // namespace telvanto
