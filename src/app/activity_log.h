#pragma once

#include "platform/ui_seam.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace telvanto {

// The activity log "log.txt" in the data folder: one CR LF line per entry,
// "%.24s: %.110s" of the local date-time text and the message. Each entry is
// also shown in the last panel of the FTP status bar. The file is looked up
// at every use, in any letter case ("Log.txt" from a Windows installation).
class ActivityLog {
public:
    static constexpr qint64 kTailBytes = 300000;
    static constexpr int kMaxLines = 6000;
    static constexpr int kKeptLines = 2000;

    ActivityLog(MainView& view, Dialogs& dialogs, QString path = QStringLiteral("log.txt"));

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
    // Tests fix the clock.
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // The entry as written, without its line break.
    static QString FormatEntry(const QDateTime& when, const QString& message);

private:
    MainView& m_view;
    Dialogs& m_dialogs;
    QString m_path;
    std::function<QDateTime()> m_clock;
};

}  // namespace telvanto
