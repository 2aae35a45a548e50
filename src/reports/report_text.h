#pragma once

#include "platform/ui_seam.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <memory>

class QTemporaryFile;

namespace telvanto {

// Helpers shared by the plain-text reports. Report lines are laid out in
// fixed-width fields and end in CR LF, so they line up in any text editor.

// `text` padded with blanks and cut to exactly `width` characters, on the
// left (`left` true, "%-w.ws") or on the right ("%w.ws").
QString FixedField(const QString& text, int width, bool left = true);
// `text` padded with blanks to at least `width` characters, never cut
// ("%-ws" when `left`, else "%ws").
QString PadField(const QString& text, int width, bool left = false);
// A whole number padded to at least `width` ("%wld", or "%-wi" when `left`).
QString NumberField(qint64 value, int width, bool left = false);
// `count` copies of `c` and a CR LF.
QString Rule(int count, char c = '-');
// A title centred on a 90-column page as the reports have always done it:
// ("%*s%s\r\n", (90 - length) / 2, " ", title), so a long title still gets
// one blank in front.
QString CenteredLine(const QString& title);
// The locale's short date (with the full year).
QString ShortDateText(const QDate& date);
// Minutes as "hh:mm": cut toward zero to whole minutes, hours as many digits
// as they need, a leading "-" for a negative count (125 -> "02:05",
// 6000 -> "100:00", -90.7 -> "-01:30").
QString HoursMinutesText(double minutes);

// The program that opens reports: the key `ReportViewer` of section
// "Startup" in "ftp.ini" in the data folder; "" for the desktop's default
// application for the file.
QString ReportViewerProgram();
// Opens a written report with ReportViewerProgram(); when none is named or
// it cannot be started, with the desktop's application for it or the
// program's own viewer (Shell::ShowReadOnly).
bool OpenReport(const QString& path, Shell& shell);

// A report file in the data folder written as a whole or not at all: the text
// goes into a temporary file beside it, which then takes the report's name
// (a link in its place is replaced, never followed). Until Commit succeeds
// any earlier report of that name stays as it was.
class ReportFile {
public:
    explicit ReportFile(const QString& name);
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Makes the temporary file; false when the folder cannot take it.
    bool Open();
    // Writes `bytes` and puts the file in place of the report. False (and
    // the earlier report untouched) when either step fails.
    bool Commit(const QByteArray& bytes);
    // The report's path in the data folder.
    const QString& Path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QTemporaryFile> m_tmp;
};

// Writes a report into the data folder under `name`, replacing any earlier
// file (a link in its place is replaced, never followed), and opens it with
// OpenReport. When the file cannot be made the user sees "Error opening
// file" captioned `errorCaption`, any earlier report stays and nothing is
// opened. The path written, or "" on failure.
QString WriteAndOpenReport(const QString& name, const QString& text, const QString& errorCaption,
                           Dialogs& dialogs, Shell& shell);

}  // namespace telvanto
