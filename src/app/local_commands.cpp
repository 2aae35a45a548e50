/*
 * Runs the commands on the local job list that act on its first selected row. Playing a voice file
 * copies the job's file into "Voice", then hands it to the first Sondrel executable found among
 * the given places, else to the built-in player or the desktop. Showing a file asks the shell to
 * reveal it. JobFinder keeps the search word and a running count between calls. Help pages are
 * copied into the user's cache.
 */
#include "local_commands.h"

#include "platform/file_system.h"
#include "platform/per_user_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace telvanto {

namespace {

// QFileInfo follows links, so a link to an executable file counts. A folder with the execute bit
// set does not.
bool Executable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

const QString kNoJobs = QStringLiteral("No jobs have been selected.");

}  // namespace

PlayerPlaces StandardPlayerPlaces(const QString& programDir) {
    return {
        PerUserStore::ReadOther(QStringLiteral("Sondrel"), QString(), QStringLiteral("InstallDir")),
        QStringLiteral("/opt/Orrindel/Sondrel4"), QDir::currentPath(), programDir};
}

QString PlaceHelpPage(const QString& source) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Returns empty when the system names no cache location or the folder cannot be made.
    if (dir.isEmpty() || !QDir().mkpath(dir)) return {};
    const QString page = dir + QStringLiteral("/telvanto-help.html");
    // QFile::copy does not overwrite an existing file, so an older copy is removed first.
    QFile::remove(page);
    if (!QFile::copy(source, page)) return {};
    // Only the owner may read or write the copy.
    QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner);
    return page;
}

// The order of the candidates is the order of preference. In the program folder, "Sondrel_Lite" is
// tried before "Sondrel". An empty folder is skipped rather than resolved against the current
// directory. For example, with installDir empty, nothing in fixedDir and an executable "Sondrel"
// in dataDir, the result is that file's absolute path with `file` as its one argument.
PlayerCommand ChoosePlayer(const QString& file, const PlayerPlaces& p) {
    auto in = [](const QString& dir, const char* name) {
        return dir.isEmpty() ? QString() : QDir(dir).filePath(QString::fromLatin1(name));
    };
    const QString candidates[] = {
        in(p.installDir, "Sondrel"),      in(p.fixedDir, "Sondrel"),   in(p.dataDir, "Sondrel"),
        in(p.programDir, "Sondrel_Lite"), in(p.programDir, "Sondrel"),
    };
    for (const QString& c : candidates)
        if (!c.isEmpty() && Executable(c)) return {QFileInfo(c).absoluteFilePath(), {file}};
    return {};  // the desktop's default player
}

void PlayVoiceFile(const JobListModel& local, const PlayerPlaces& places, Dialogs& dialogs,
                   Shell& shell,
                   const std::function<void(const QString& file, const JobRow& job)>& builtIn) {
    const int row = local.FirstSelected();
    if (row < 0) {
        dialogs.Message(kNoJobs, Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    const JobRow& job = local.Row(row);
    const QString source = ResolvePath(job.Text(3) + u'/' + job.caption);
    const QString copy = ResolvePath(QStringLiteral("Voice")) + u'/' + job.caption;
    // Clears the target so that the copy cannot fail on an old file. If the copy fails anyway, the
    // file in its own folder is played.
    QFile::remove(copy);
    const QString file = QFile::copy(source, copy) ? QFileInfo(copy).absoluteFilePath()
                                                   : QFileInfo(source).absoluteFilePath();
    const PlayerCommand player = ChoosePlayer(file, places);
    // A player that cannot be started is not reported.
    if (player.program.isEmpty() && builtIn)
        builtIn(file, job);
    else if (player.program.isEmpty())
        shell.OpenPath(file);
    else
        shell.StartProgram(player.program, player.args);
}

void ShowInFolder(const JobListModel& local, const QString& dataFolder, Dialogs& dialogs,
                  Shell& shell) {
    const int row = local.FirstSelected();
    if (row < 0) {
        dialogs.Message(QStringLiteral("Please select a file to view."),
                        QStringLiteral("Show in Folder"), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    const JobRow& job = local.Row(row);
    shell.ShowInFolder(dataFolder + ResolvePath(job.Text(3) + u'/' + job.caption));
}

void JobFinder::Run(JobListModel& list, Dialogs& dialogs, bool next) {
    const int first = list.FirstSelected();
    // Find next resumes after the selected row.
    int start = first < 0 ? 0 : first + 1;
    list.ClearSelection();
    m_current = -1;
    if (!next) m_count = 0;
    if (!next || m_word.isEmpty()) {
        start = 0;
        m_count = 0;
        const std::optional<QString> word = dialogs.Input(
            QStringLiteral("Search Criteria"), QStringLiteral("Enter search word."), QString());
        // A cancelled or empty entry ends the run with the selection cleared and the earlier word
        // kept.
        if (!word || word->isEmpty()) return;
        m_word = *word;
    }
    const QString needle = m_word.toLower();
    int lastMatch = -1;
    for (int r = start; r < list.Count(); ++r) {
        const JobRow& row = list.Row(r);
        // The file name first, then each column in order.
        for (int column = 0; column < list.columnCount(); ++column) {
            const QString text = row.Text(column);
            // Both sides are lowered, so the match ignores letter case.
            if (!text.toLower().contains(needle)) continue;
            ++m_count;
            lastMatch = r;
            list.SetSelected(r, true);
            m_current = r;
            // Find next stops at its first match and leaves that row selected.
            if (next) return;
            const QString question =
                column == 0
                    ? QStringLiteral("Item \"%1\" found.  Do you wish to continue search?")
                          .arg(row.caption)
                    : QStringLiteral(
                          "Item \"%1\" found in record \"%2\".  Do you wish to continue search?")
                          .arg(text, row.caption);
            if (dialogs.Message(question, Dialogs::ProductCaption(), MsgIcon::Information,
                                MsgButtons::YesNo) == MsgAnswer::No)
                return;
            // A "Yes" unselects the match before the search goes on.
            list.SetSelected(r, false);
            if (column == 0) break;  // a name match moves on to the next row
        }
    }
    dialogs.Message(QString::number(m_count) + QStringLiteral(" records found."),
                    Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
    if (m_count > 0) {
        // If find next reaches the end, it reselects the row it started from. A full find selects
        // its last match. For example, with matches in rows 1 and 4 and "Yes" to both, row 4 ends
        // up selected and the message reads "2 records found.".
        const int select = next ? first : lastMatch;
        if (select >= 0) {
            list.SetSelected(select, true);
            m_current = select;
        }
    }
    // The count is reset here, so a find after a "No" answer or a completed run starts again from
    // zero.
    m_count = 0;
}

}  // namespace telvanto
