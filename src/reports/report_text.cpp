#include "report_text.h"

#include "app/data_folder.h"
#include "platform/ini_profile.h"
#include "platform/locale_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTime>

#include <cmath>
#include <cstdio>

namespace telvanto {

QString FixedField(const QString& text, int width, bool left) {
    const QString cut = text.left(width);
    return left ? cut.leftJustified(width, u' ') : cut.rightJustified(width, u' ');
}

QString PadField(const QString& text, int width, bool left) {
    return left ? text.leftJustified(width, u' ') : text.rightJustified(width, u' ');
}

QString NumberField(qint64 value, int width, bool left) {
    return PadField(QString::number(value), width, left);
}

QString Rule(int count, char c) {
    return QString(count, QLatin1Char(c)) + QStringLiteral("\r\n");
}

QString CenteredLine(const QString& title) {
    // printf's "%*s" with a negative width pads on the other side: either way
    // the single blank argument fills |width| columns, at least one.
    const int width = (90 - static_cast<int>(title.size())) / 2;
    const int blanks = qMax(1, width < 0 ? -width : width);
    return QString(blanks, u' ') + title + QStringLiteral("\r\n");
}

QString ShortDateText(const QDate& date) {
    // The date-time text leaves the time out at midnight.
    return DateTimeText(QDateTime(date, QTime(0, 0)));
}

QString HoursMinutesText(double minutes) {
    if (!std::isfinite(minutes)) return QStringLiteral("00:00");
    // Cut toward zero first, so -90.7 is -90, shown as -01:30.
    const double whole = std::trunc(minutes);
    const double bound = 1e15;  // far beyond any real turn-around time
    qint64 n = static_cast<qint64>(qBound(-bound, whole, bound));
    const bool negative = n < 0;
    if (negative) n = -n;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%s%.2lld:%.2lld", negative ? "-" : "",
                  static_cast<long long>(n / 60), static_cast<long long>(n % 60));
    return QString::fromLatin1(buffer);
}

QString ReportViewerProgram() {
    return IniProfile::ReadString(DataFile(QStringLiteral("ftp.ini")), QStringLiteral("Startup"),
                                  QStringLiteral("ReportViewer"), QString())
        .trimmed();
}

bool OpenReport(const QString& path, Shell& shell) {
    const QString program = ReportViewerProgram();
    const QString full = QFileInfo(path).absoluteFilePath();
    // A named viewer that cannot be started leaves the report to the desktop,
    // rather than showing nothing.
    if (!program.isEmpty() && shell.StartProgram(program, {full})) return true;
    return shell.ShowReadOnly(full);
}

ReportFile::ReportFile(const QString& name) : m_path(DataFile(name)) {}

ReportFile::~ReportFile() = default;

bool ReportFile::Open() {
    const QFileInfo target(m_path);
    // A folder that holds the name would refuse the report only at the end.
    if (target.isDir() && !target.isSymLink()) return false;
    m_tmp = std::make_unique<QTemporaryFile>(
        target.dir().filePath(QStringLiteral(".") + target.fileName() + QStringLiteral(".XXXXXX")));
    if (!m_tmp->open()) {
        m_tmp.reset();
        return false;
    }
    return true;
}

bool ReportFile::Commit(const QByteArray& bytes) {
    if (!m_tmp && !Open()) return false;
    bool ok = m_tmp->write(bytes) == bytes.size() && m_tmp->flush();
    // A report is read by other programs: the usual permissions of a user's
    // file, not the private ones of a temporary file.
    ok = ok && m_tmp->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString tmpName = m_tmp->fileName();
    m_tmp->close();
    // rename() replaces whatever holds the name, a link included, in one
    // step; a folder of that name refuses it and stays.
    ok = ok && std::rename(QFile::encodeName(tmpName).constData(),
                           QFile::encodeName(m_path).constData()) == 0;
    if (ok) m_tmp->setAutoRemove(false);
    m_tmp.reset();
    return ok;
}

QString WriteAndOpenReport(const QString& name, const QString& text, const QString& errorCaption,
                           Dialogs& dialogs, Shell& shell) {
    ReportFile file(name);
    if (!file.Commit(text.toUtf8())) {
        dialogs.Message(QStringLiteral("Error opening file"), errorCaption, MsgIcon::None,
                        MsgButtons::Ok);
        return {};
    }
    OpenReport(file.Path(), shell);
    return file.Path();
}

}  // namespace telvanto
