#include "documents/libreoffice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <sys/types.h>
#include <unistd.h>
#include <csignal>

namespace telvanto {

namespace {

// Whether a process of `group` still runs. Killed processes stay as zombies
// until their parent (for orphans: init, which may take its time) reaps them;
// those write nothing more and do not count.
bool GroupRuns(pid_t group) {
    if (::kill(-group, 0) != 0) return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    if (entries.isEmpty()) return true;  // no /proc: the signal test above decides
    for (const QString& entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        // "pid (name) state ppid pgrp ...": the name may hold anything, so
        // the fields are read after its last parenthesis.
        const QByteArray text = stat.read(1024);
        const qsizetype end = text.lastIndexOf(')');
        if (end < 0) continue;
        const QList<QByteArray> fields = text.mid(end + 2).split(' ');
        if (fields.size() < 3 || fields[2].toLongLong() != group) continue;
        if (fields[0] != "Z") return true;
    }
    return false;
}

// Kills the running `p` and every process of its group, then waits (briefly)
// until the group is gone, so that nothing started for us still writes into
// folders the caller is about to remove.
void KillProcessGroup(QProcess& p) {
    const auto group = static_cast<pid_t>(p.processId());
    // The group is ours while its leader has not been reaped: its number
    // cannot have been handed to anybody else.
    if (group > 0) ::kill(-group, SIGKILL);
    p.kill();
    p.waitForFinished(5000);
    if (group <= 0) return;
    QElapsedTimer clock;
    clock.start();
    while (GroupRuns(group) && clock.elapsed() < 2000) {
        ::kill(-group, SIGKILL);
        QThread::msleep(10);
    }
}

}  // namespace

ProcessResult RunProcess(const QString& program, const QStringList& args, int timeoutMs,
                         const std::function<void()>& pump,
                         const std::function<bool()>& cancelled) {
    ProcessResult result;
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    // A group of its own, so that what the program starts can be stopped with it.
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start();
    if (!p.waitForStarted(10000)) return result;
    result.started = true;
    QElapsedTimer clock;
    clock.start();
    const bool polled = pump || cancelled;
    while (!p.waitForFinished(polled ? 50 : 1000)) {
        if (p.state() == QProcess::NotRunning) break;
        if (clock.elapsed() > timeoutMs) {
            result.timedOut = true;
            KillProcessGroup(p);
            return result;
        }
        if (pump) pump();
        if (cancelled && cancelled()) {
            result.cancelled = true;
            KillProcessGroup(p);
            return result;
        }
    }
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.standardError = p.readAllStandardError();
    return result;
}

QString FindLibreOffice() {
    for (const char* name : {"soffice", "libreoffice"}) {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
    const QString installed = QStringLiteral("/usr/lib/libreoffice/program/soffice");
    return QFileInfo(installed).isExecutable() ? installed : QString();
}

LibreOfficeRunner::LibreOfficeRunner(Options options) : m_options(std::move(options)) {
    m_program = m_options.program.isEmpty() ? FindLibreOffice() : m_options.program;
    if (!m_program.isEmpty() && !QFileInfo(m_program).isExecutable())
        m_program = QStandardPaths::findExecutable(m_program);
}

LibreOfficeRunner::~LibreOfficeRunner() = default;

std::vector<std::optional<QString>> LibreOfficeRunner::Convert(
    const QStringList& inputs, const QString& filter, const QString& extension,
    const QString& outDir, QString* error, const CancelCheck& cancelled, bool* wasCancelled) {
    if (wasCancelled) *wasCancelled = false;
    std::vector<std::optional<QString>> out(static_cast<size_t>(inputs.size()));
    if (inputs.isEmpty()) return out;
    if (!Available()) {
        *error = QStringLiteral(
            "Unable to load the word processor.  Please make sure it is "
            "installed properly.");
        return out;
    }
    if (cancelled && cancelled()) {
        // Cancelled before it began: not worth a start of LibreOffice.
        if (wasCancelled) *wasCancelled = true;
        *error = QStringLiteral("The word processor was stopped.");
        return out;
    }
    if (!m_profile) {
        m_profile = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                    QStringLiteral("/telvanto-lo-XXXXXX"));
        if (!m_profile->isValid()) {
            m_profile.reset();
            *error = QStringLiteral("Unable to prepare the word processor.");
            return out;
        }
    }
    // Inputs are linked under names of ours: two documents with one name in
    // different folders would otherwise give one output, and a name
    // LibreOffice reads as an option could not be passed at all.
    QTemporaryDir links(QDir::tempPath() + QStringLiteral("/telvanto-in-XXXXXX"));
    if (!links.isValid()) {
        *error = QStringLiteral("Unable to prepare the word processor.");
        return out;
    }
    QStringList args = {QStringLiteral("--headless"),
                        QStringLiteral("--norestore"),
                        QStringLiteral("--nolockcheck"),
                        QStringLiteral("--nologo"),
                        QStringLiteral("--nodefault"),
                        QStringLiteral("-env:UserInstallation=") +
                            QUrl::fromLocalFile(m_profile->path()).toString(QUrl::FullyEncoded),
                        QStringLiteral("--convert-to"),
                        filter,
                        QStringLiteral("--outdir"),
                        outDir};
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QString ext = QFileInfo(inputs[i]).suffix().toLower();
        const QString stem = QStringLiteral("d%1").arg(i, 5, 10, QChar(u'0'));
        const QString link = links.filePath(stem + (ext.isEmpty() ? QString() : u'.' + ext));
        if (!QFile::link(QFileInfo(inputs[i]).absoluteFilePath(), link)) continue;
        args.append(link);
    }
    const int timeout = m_options.startTimeoutMs +
                        m_options.perDocumentTimeoutMs * static_cast<int>(inputs.size() - 1);
    const ProcessResult r = RunProcess(m_program, args, timeout, m_options.pump, cancelled);
    if (!r.started) {
        *error = QStringLiteral(
            "Unable to load the word processor.  Please make sure it is "
            "installed properly.");
        return out;
    }
    if (r.cancelled) {
        // A profile LibreOffice was killed while writing is not trusted again.
        m_profile.reset();
        if (wasCancelled) *wasCancelled = true;
        *error = QStringLiteral("The word processor was stopped.");
        return out;
    }
    if (r.timedOut) *error = QStringLiteral("The word processor did not finish in time.");
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QString stem = QStringLiteral("d%1").arg(i, 5, 10, QChar(u'0'));
        const QFileInfo made(QDir(outDir).filePath(stem + u'.' + extension));
        if (made.isFile() && made.size() > 0) out[static_cast<size_t>(i)] = made.absoluteFilePath();
    }
    return out;
}

}  // namespace telvanto
