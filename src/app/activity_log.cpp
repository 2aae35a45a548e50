#include "activity_log.h"

#include "app/data_folder.h"
#include "platform/locale_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telvanto {

ActivityLog::ActivityLog(MainView& view, Dialogs& dialogs, QString path)
    : m_view(view), m_dialogs(dialogs), m_path(std::move(path)) {}

ActivityLog::~ActivityLog() {
    CloseLog();
}

void ActivityLog::SetClock(std::function<QDateTime()> clock) {
    m_clock = std::move(clock);
    m_stamp.clear();
}

QString ActivityLog::Path() const {
    return DataFile(m_path);
}

QString ActivityLog::FormatEntry(const QDateTime& when, const QString& message) {
    return DateTimeText(when).left(24) + QStringLiteral(": ") + message.left(110);
}

namespace {

// Opens the log for writing (created when missing) with `flags` added, never
// through a link, and with O_NONBLOCK so that a FIFO under the name cannot
// hang the program; only a regular file is kept. -1 when refused.
int OpenLogFile(const QByteArray& path, int flags, struct stat* st) {
    const int fd = ::open(path.constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0666);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

}  // namespace

void ActivityLog::CloseLog() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_openPath.clear();
}

int ActivityLog::LogFd() {
    if (m_fd >= 0) {
        // The name must still lead to the open file itself; and the look-up
        // prefers the name as given, so once a file of exactly that name
        // appears beside one found in another letter case, it is the log.
        // (Names are given relative to the data folder, the current
        // directory, so the name as given is also its exact path.)
        struct stat st {};
        const bool same = ::lstat(m_openPath.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                          st.st_dev == m_dev && st.st_ino == m_ino;
        if (same && (m_givenPath == m_openPath ||
                     (::lstat(m_givenPath.constData(), &st) != 0 && errno == ENOENT)))
            return m_fd;
        CloseLog();
    }
    const QByteArray native = QFile::encodeName(Path());
    struct stat st {};
    const int fd = OpenLogFile(native, O_APPEND, &st);
    if (fd < 0) return -1;
    m_fd = fd;
    m_openPath = native;
    m_givenPath = QFile::encodeName(m_path);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return m_fd;
}

QByteArray ActivityLog::StampNow() {
    // The text shows whole seconds: one text serves every entry of a second.
    // The system clock is read as seconds since the epoch, which costs far
    // less than the local date and time; a fixed clock by its own date and
    // time.
    QDateTime when;
    qint64 key = 0;
    if (m_clock) {
        when = m_clock();
        // No second to keep a text for.
        if (!when.isValid()) return FormatEntry(when, QString()).toUtf8();
        key = when.date().toJulianDay() * 86400 + when.time().msecsSinceStartOfDay() / 1000;
    } else {
        key = QDateTime::currentSecsSinceEpoch();
    }
    const QLocale locale;
    if (!m_stamp.isEmpty() && key == m_stampKey && locale == m_stampLocale) return m_stamp;
    if (!m_clock) when = QDateTime::fromSecsSinceEpoch(key);
    m_stamp = FormatEntry(when, QString()).toUtf8();
    m_stampKey = key;
    m_stampLocale = locale;
    return m_stamp;
}

void ActivityLog::LogLine(const QString& message) {
    if (message.contains(QLatin1String("enc.prm"))) return;
    m_view.SetFtpPanel(2, message);
    const int fd = LogFd();
    if (fd < 0) {
        m_dialogs.Message(QStringLiteral("Error opening file"), QStringLiteral("FTP Error"),
                          MsgIcon::None, MsgButtons::Ok);
        return;
    }
    const QByteArray stamp = StampNow();
    QByteArray line;
    line.reserve(stamp.size() + 3 * 110 + 2);
    line += stamp;
    line += message.left(110).toUtf8();
    line += "\r\n";
    // One write for the whole entry: another program appending to the log
    // cannot come between its parts.
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data += n;
        left -= n;
    }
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
    // Emptied in place: an entry written later goes on at its new end.
    struct stat st {};
    const int fd = OpenLogFile(QFile::encodeName(Path()), O_TRUNC, &st);
    if (fd < 0) {
        m_dialogs.Message(QStringLiteral("Error opening file"), QStringLiteral("Error"),
                          MsgIcon::None, MsgButtons::Ok);
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace telvanto
