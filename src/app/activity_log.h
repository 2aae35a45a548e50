#pragma once

#include "platform/ui_seam.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <sys/types.h>

#include <functional>

namespace telvanto {

// The activity log "log.txt" in the data folder: one CR LF line per entry,
// "%.24s: %.110s" of the local date-time text and the message. Each entry is
// also shown in the last panel of the FTP status bar. The file is found in
// any letter case ("Log.txt" from a Windows installation), only as a regular
// file of its own name (never through a link, never a FIFO or a device).
//
// A batch logs thousands of lines, so the log is not looked up, opened and
// closed for each: the file found stays open while the name still leads to
// that very file (one lstat per entry tells), and the date-time text is made
// once a second. A log the user deleted, cleared, replaced or renamed, or a
// change of the current directory, is noticed at the next entry, which then
// goes to the file the name leads to now. Every entry is in the file (one
// write) when LogLine returns.
class ActivityLog {
public:
    static constexpr qint64 kTailBytes = 300000;
    static constexpr int kMaxLines = 6000;
    static constexpr int kKeptLines = 2000;

    ActivityLog(MainView& view, Dialogs& dialogs, QString path = QStringLiteral("log.txt"));
    ~ActivityLog();
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    // Appends one entry. A message that names the encrypted permissions file
    // is never written or shown.
    void LogLine(const QString& message);
    // Cuts the log back to the complete lines of its last 300,000 bytes and,
    // above 6,000 lines, to the last 2,000; drops empty lines. Runs at shutdown.
    void CleanLog(BusyView& busy);
    // "Clear Log": empties the file after the user agrees; true when the
    // viewer should then be opened.
    bool ClearLog();

    // The log file as it is found now.
    QString Path() const;
    // Tests fix the clock; an empty one is the system's clock.
    void SetClock(std::function<QDateTime()> clock);

    // The entry as written, without its line break.
    static QString FormatEntry(const QDateTime& when, const QString& message);

private:
    // The open log as the name leads to it now; -1 when it cannot be opened.
    int LogFd();
    void CloseLog();
    // "date time: " of now, as written.
    QByteArray StampNow();

    MainView& m_view;
    Dialogs& m_dialogs;
    QString m_path;
    std::function<QDateTime()> m_clock;

    // The file last opened: the path it was found at and its identity.
    int m_fd = -1;
    QByteArray m_openPath;
    QByteArray m_givenPath;  // the name as given, which wins once it exists
    dev_t m_dev = 0;
    ino_t m_ino = 0;

    // The date-time text of one second, for the locale it was made in.
    QByteArray m_stamp;
    qint64 m_stampKey = 0;
    QLocale m_stampLocale;
};

}  // namespace telvanto
