#include "activity_log.h"

#include "app/data_folder.h"
#include "platform/locale_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace telvanto {

ActivityLog::ActivityLog(MainView& view, Dialogs& dialogs, QString path)
    : m_view(view),
      m_dialogs(dialogs),
      m_path(std::move(path)),
      m_clock([] { return QDateTime::currentDateTime(); }) {}

QString ActivityLog::Path() const {
    return DataFile(m_path);
}

QString ActivityLog::FormatEntry(const QDateTime& when, const QString& message) {
    return DateTimeText(when).left(24) + QStringLiteral(": ") + message.left(110);
}

void ActivityLog::LogLine(const QString& message) {
    if (message.contains(QLatin1String("enc.prm"))) return;
    m_view.SetFtpPanel(2, message);
    QFile f(Path());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_dialogs.Message(QStringLiteral("Error opening file"), QStringLiteral("FTP Error"),
                          MsgIcon::None, MsgButtons::Ok);
        return;
    }
    f.write((FormatEntry(m_clock(), message) + QStringLiteral("\r\n")).toUtf8());
}

namespace {

// Lines end at CR, LF or CR LF.
QList<QByteArray> SplitLines(const QByteArray& data) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (data[i] != '\r' && data[i] != '\n') continue;
        lines.append(data.mid(start, i - start));
        if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.append(data.mid(start));
    return lines;
}

}  // namespace

void ActivityLog::CleanLog(BusyView& busy) {
    busy.ShowBusy();
    busy.ClearBusyText();
    busy.AddBusyLine(QStringLiteral("Cleaning up log.txt"));
    m_view.ProcessEvents();

    const QString logPath = Path();
    const QString tmpPath = DataFile(QFileInfo(logPath).dir().filePath(QStringLiteral("log.tmp")));
    // "log.tmp" is our scratch file: never written or read through a link,
    // so the clean-up cannot overwrite or copy a file outside the data folder.
    auto finish = [&] {
        QFile::remove(tmpPath);
        busy.HideBusy();
    };

    QFile log(logPath);
    if (log.exists() && log.size() > kTailBytes) {
        if (!log.open(QIODevice::ReadOnly)) {
            busy.AddBusyLine(QStringLiteral("Unable to open log.txt"));
            busy.HideBusy();
            return;
        }
        QFile tmp;
        if (!OpenScratchForWrite(tmp, tmpPath)) {
            busy.AddBusyLine(QStringLiteral("Unable to open log.tmp"));
            busy.HideBusy();
            return;
        }
        log.seek(log.size() - kTailBytes);
        QByteArray tail = log.readAll();
        // The partial first line is dropped; a tail that is one single line
        // is kept whole rather than emptying the log.
        const qsizetype lf = tail.indexOf('\n');
        if (lf >= 0) tail.remove(0, lf + 1);
        tmp.write(tail);
        tmp.close();
        log.close();
    }

    // A scratch file left by an interrupted clean-up holds the newest cut.
    QList<QByteArray> lines;
    if (IsRegularFile(tmpPath)) {
        QFile source;
        if (!OpenRegularForRead(source, tmpPath)) {
            finish();
            return;
        }
        lines = SplitLines(source.readAll());
    } else if (QFile source(logPath); source.exists()) {
        if (!source.open(QIODevice::ReadOnly)) {
            finish();
            return;
        }
        lines = SplitLines(source.readAll());
    } else {
        finish();
        return;
    }
    lines.removeIf([](const QByteArray& l) { return l.isEmpty(); });
    if (lines.size() > kMaxLines) lines.remove(0, lines.size() - kKeptLines);

    QByteArray out;
    for (const QByteArray& l : lines) out += l + "\r\n";
    QSaveFile replaced(logPath);
    if (replaced.open(QIODevice::WriteOnly)) {
        replaced.write(out);
        replaced.commit();
    }
    finish();
}

bool ActivityLog::ClearLog() {
    if (m_dialogs.Message(QStringLiteral("Do you wish to clear the log?"),
                          QStringLiteral("FTP Log"), MsgIcon::Question,
                          MsgButtons::YesNo) != MsgAnswer::Yes)
        return false;
    QFile f(Path());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_dialogs.Message(QStringLiteral("Error opening file"), QStringLiteral("Error"),
                          MsgIcon::None, MsgButtons::Ok);
        return false;
    }
    return true;
}

}  // namespace telvanto
