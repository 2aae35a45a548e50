#include "local_ops.h"

#include "app/command_guard.h"
#include "jobs/header_file.h"
#include "jobs/job_file_name.h"
#include "jobs/local_jobs.h"
#include "platform/file_system.h"
#include "workflow/job_paths.h"
#include "workflow/status_sync.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <optional>

namespace telvanto {

namespace {

const QString kDeleteCaption = QStringLiteral("Delete Files");
const QString kPurgeCaption = QStringLiteral("Purge Files");
const QString kNotConnected = QStringLiteral(
    "You must be connected to the FTP site in order to delete files so that all files will be "
    "synchronized.");
constexpr int kTypeColumn = 3;

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

QDateTime LocalNow(const QDateTime& now) {
    return now.isValid() ? now.toLocalTime() : QDateTime::currentDateTime();
}

// One name inside a folder: no separator, and not the folder or its parent.
bool PlainName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

// The folders of the data folder that hold job files.
bool IsJobFolder(const QString& folder) {
    static const QString kNamed[] = {QStringLiteral("headers"), QStringLiteral("documents"),
                                     QStringLiteral("documents/done")};
    for (const QString& named : kNamed)
        if (folder.compare(named, Qt::CaseInsensitive) == 0) return true;
    return IsTypeFolder(folder);
}

// A job name that may lead to the job's companion files: its key finds only
// files of this job when it holds no wildcard of its own and is not empty
// (an empty key would match every document).
bool SafeJobName(const QString& name, const JobRules& rules) {
    return PlainName(name) && !name.contains(u'*') && !name.contains(u'?') &&
           !JobKey(name, rules).isEmpty();
}

// What became of a file to be removed.
enum class Removal {
    Removed,  // deleted, or moved into the archive
    Missing,  // there was no such file
    Failed,   // refused, or the file stays where it is
};

// Deletes or archives files of the job folders, for one operation: folders
// are looked up and made once, whatever number of files goes through them.
class JobFileRemover {
public:
    JobFileRemover(const AppSettings& s, const QDateTime& now)
        : m_archive(s.DoArchive),
          m_archiveDir(s.ArchiveDir),
          m_yearFolder(s.DoArchive ? ArchiveYearFolder(s.ArchiveDir, now.date().year())
                                   : QString()) {}

    // The file's path on disk for a path relative to the data folder, or ""
    // when it names no file of a job folder.
    QString SourcePath(const QString& path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0) return {};
        const QString name = path.mid(slash + 1);
        const QString folder = Source(path.left(slash));
        return folder.isEmpty() || !PlainName(name) ? QString() : folder + u'/' + name;
    }

    // Tries once; the file system says whether the file was there. A
    // folder is never removed (unlink refuses one, and so does the move).
    Removal Remove(const QString& path) {
        const QString source = SourcePath(path);
        if (source.isEmpty()) return Removal::Failed;
        const QByteArray native = Native(source);
        if (!m_archive) {
            if (::unlink(native.constData()) == 0) return Removal::Removed;
            return errno == ENOENT ? Removal::Missing : Removal::Failed;
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString target = Target(path.left(slash));
        if (!target.isEmpty() &&
            MoveFileNoReplace(source, target + path.mid(slash)) == MoveOutcome::Moved)
            return Removal::Removed;
        struct stat st {};
        return ::lstat(native.constData(), &st) != 0 && errno == ENOENT ? Removal::Missing
                                                                        : Removal::Failed;
    }

private:
    // A job folder of the data folder as spelled on disk; each of its
    // components a folder itself and not a link, which could lead out of the
    // data folder. "" when refused.
    QString Source(const QString& folder) {
        // Keyed by the folder as given: one operation names each folder the
        // same way every time.
        const auto hit = m_sources.constFind(folder);
        if (hit != m_sources.constEnd()) return *hit;
        QString resolved;
        if (IsJobFolder(folder)) {
            resolved = ResolvePath(folder);
            if (!RealFoldersBelow(QString(), resolved)) resolved.clear();
        }
        m_sources.insert(folder, resolved);
        return resolved;
    }

    // The archive's folder for a job folder, made when missing; "" when it
    // cannot be made or is no folder of its own.
    QString Target(const QString& folder) {
        if (m_yearFolder.isEmpty()) return {};
        const auto hit = m_targets.constFind(folder);
        if (hit != m_targets.constEnd()) return *hit;
        const QString wanted = m_yearFolder + u'/' + folder;
        QString made;
        if (MakeDir(wanted)) {
            // The archive folder itself may be a link (to another disk);
            // what the program makes below it may not.
            QString base = ResolvePath(m_archiveDir);
            if (!base.endsWith(u'/')) base += u'/';
            made = ResolvePath(wanted);
            if (!made.startsWith(base) || !RealFoldersBelow(base, made.mid(base.size())))
                made.clear();
        }
        // A failure is not kept: the next file tries again.
        if (!made.isEmpty()) m_targets.insert(folder, made);
        return made;
    }

    bool m_archive;
    QString m_archiveDir;
    QString m_yearFolder;
    QHash<QString, QString> m_sources;
    QHash<QString, QString> m_targets;
};

// Removing whole jobs: the voice file, then the header and the documents.
// The companion folders are read once per operation; a companion that an
// earlier job of the same operation took is not looked for again.
class JobRemoval {
public:
    JobRemoval(WorkflowContext& ctx, const QDateTime& now, QString logPrefix)
        : m_ctx(ctx),
          m_rules(ctx.state.Rules()),
          m_files(ctx.state.settings, now),
          m_prefix(std::move(logPrefix)) {}

    JobFileRemover& Files() { return m_files; }
    // False once a job or a file of one could not be removed.
    bool Complete() const { return m_complete; }

    // True when the job's voice file is gone; the row may then go too.
    bool RemoveJob(const QString& type, const QString& name) {
        if (!IsTypeFolder(type) || !SafeJobName(name, m_rules) ||
            m_files.Remove(type + u'/' + name) != Removal::Removed) {
            m_complete = false;
            return false;
        }
        Log(m_prefix + type + u'/' + name);
        RemoveHeader(name);
        RemoveDocuments(name);
        return true;
    }

private:
    const CompanionFolders& Folders() {
        if (!m_folders) m_folders = CompanionFolders::Read();
        return *m_folders;
    }

    void Log(const QString& line) { m_ctx.state.Log().LogLine(line); }

    void RemoveHeader(const QString& name) {
        const QString path = FindCompanionFile(name, QStringLiteral(".hdr"), m_rules, &Folders());
        if (path.isEmpty()) return;
        Removal removal = m_files.Remove(path);
        if (removal == Removal::Missing) {
            // The first header went with another voice file of the same job:
            // the folder as it is now names the next one.
            const QString next = FindCompanionFile(name, QStringLiteral(".hdr"), m_rules);
            if (!next.isEmpty()) removal = m_files.Remove(next);
        }
        if (removal == Removal::Failed) m_complete = false;
    }

    // Every document of the job in "Documents" (not "Documents/Done"), word
    // processor lock files and voice files left out. Each file is tried
    // once: one that cannot be removed is logged and passed over.
    void RemoveDocuments(const QString& name) {
        const QString mask = QStringLiteral("??") + JobKey(name, m_rules) + QStringLiteral("*.*");
        const QStringList matches = Folders().documents.Match(mask);
        for (const QString& doc : matches) {
            if (doc.startsWith(u'~') || IsVoiceExt(JobFileName(doc).Extension(), m_rules)) continue;
            const QString path = QStringLiteral("Documents/") + doc;
            // A file gone since the folder was read went with another job
            // of the same key.
            switch (m_files.Remove(path)) {
                case Removal::Removed:
                    Log(m_prefix + path);
                    break;
                case Removal::Failed:
                    LogFailure(path);
                    break;
                case Removal::Missing:
                    break;
            }
        }
    }

    void LogFailure(const QString& path) {
        m_complete = false;
        Log((m_ctx.state.settings.DoArchive ? QStringLiteral("Could not archive: ")
                                            : QStringLiteral("Could not delete: ")) +
            path);
    }

    WorkflowContext& m_ctx;
    JobRules m_rules;
    JobFileRemover m_files;
    QString m_prefix;
    std::optional<CompanionFolders> m_folders;
    bool m_complete = true;
};

// Takes the rows at `rows` (ascending) out of the list: one by one for a
// few, so the window keeps its place; in one go for many.
void RemoveRowsAt(JobListModel& list, const QList<int>& rows) {
    constexpr int kOneByOne = 32;
    if (rows.size() <= kOneByOne) {
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) list.RemoveRow(*it);
        return;
    }
    QList<JobRow> kept;
    kept.reserve(list.Count() - rows.size());
    qsizetype next = 0;
    for (int i = 0; i < list.Count(); ++i) {
        if (next < rows.size() && rows[next] == i) {
            ++next;
            continue;
        }
        kept.append(list.Row(i));
    }
    list.SetRows(std::move(kept));
}

// Renames a local voice file in its folder, never over another file: a name
// that differs only in letter case is the same file to the users of this
// folder, unless it is this very file.
bool RenameLocalJob(const QString& folder, const QString& from, const QString& to) {
    if (!IsTypeFolder(folder) || !PlainName(from) || !PlainName(to)) return false;
    const QString oldPath = ResolvePath(folder + u'/' + from);
    const QString newPath = QFileInfo(oldPath).path() + u'/' + to;
    const QString existing = ResolvePath(newPath);
    if (existing != oldPath && FileExists(existing)) return false;
    return MoveFileNoReplace(oldPath, newPath) == MoveOutcome::Moved;
}

}  // namespace

bool ChangeLocalStatus(WorkflowContext& ctx, int localRow, QChar letter, const QString& id) {
    JobListModel& local = ctx.state.local;
    if (localRow < 0 || localRow >= local.Count()) return false;
    const JobRow& row = local.Row(localRow);
    const QString oldName = row.caption;
    const QString flagged = WithFlag(oldName, letter);
    const QString target = id.isEmpty() ? flagged : WithTransID(flagged, id);
    if (target != flagged) {
        // The ID changes too: this rename does both, and the flag change
        // that follows finds the name already right and updates the row.
        const QString folder = row.Text(kTypeColumn);
        if (!RenameLocalJob(folder, oldName, target)) {
            ctx.state.Log().LogLine(QStringLiteral("Error changeing status: ") + folder + u'/' +
                                    oldName);
            return false;
        }
        JobRow renamed = row;
        renamed.caption = target;
        local.ReplaceRow(localRow, std::move(renamed));
    }
    return ChangeLocalFlag(ctx, localRow, letter);
}

void ChangeStatusTo(WorkflowContext& ctx, const QString& menuCaption) {
    const QString word = QString(menuCaption).remove(u'&');
    if (word.isEmpty()) return;
    JobListModel& local = ctx.state.local;
    if (local.FirstSelected() < 0) {
        ctx.dialogs.Message(QStringLiteral("No jobs have been selected."),
                            Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    if (ctx.dialogs.Message(
            QStringLiteral("Do you wish to change the status for the file(s) to ") + word + u'?',
            Dialogs::ProductCaption(), MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    const QString id = AppSettings::FormatTransID(ctx.state.settings.TransID);
    // The selection as it is after the question; a change renames in place,
    // so the rows keep their places.
    for (const int row : local.SelectedRows()) ChangeLocalStatus(ctx, row, word[0], id);
    SyncAndSummarize(ctx);
}

bool RemoveJobFile(WorkflowContext& ctx, const QString& path, const QDateTime& now) {
    JobFileRemover files(ctx.state.settings, LocalNow(now));
    return files.Remove(path) == Removal::Removed;
}

bool DeleteSelectedJobs(WorkflowContext& ctx, const QDateTime& now) {
    JobListModel& local = ctx.state.local;
    JobRemoval removal(ctx, LocalNow(now), QStringLiteral("Deleted: "));
    QList<int> removed;
    bool unfinished = false;
    for (int i = 0; i < local.Count(); ++i) {
        const JobRow& row = local.Row(i);
        if (!row.selected) continue;
        const QChar flag = JobFileName(row.caption).Flag();
        if (flag.isNull() || !QStringLiteral("UCEQR").contains(flag)) {
            unfinished = true;
            break;
        }
        if (removal.RemoveJob(row.Text(kTypeColumn), row.caption)) removed.append(i);
    }
    RemoveRowsAt(local, removed);
    if (unfinished)
        ctx.dialogs.Message(
            QStringLiteral("The selected items include files which have not been completed or "
                           "uploaded.  Please complete or upload these files before deleting."),
            kDeleteCaption, MsgIcon::Information, MsgButtons::Ok);
    return !unfinished && removal.Complete();
}

bool DeleteSelectedFiles(WorkflowContext& ctx) {
    if (CommandGuard(ctx.progress)) return false;
    if (!RequireConnection(ctx, ConnectionCheck::Known, kNotConnected, kDeleteCaption,
                           MsgIcon::Information))
        return false;
    const QString question =
        ctx.state.settings.DoArchive
            ? QStringLiteral(
                  "Do you wish to archive selected local files marked as 'Completed' "
                  "or 'Uploaded'?")
            : QStringLiteral(
                  "Do you wish to permanently delete selected local files marked as "
                  "'Completed' or 'Uploaded'?");
    if (ctx.dialogs.MessageWithDefault(question, kDeleteCaption, MsgIcon::Warning,
                                       MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
        return false;
    return DeleteSelectedJobs(ctx);
}

bool PurgeJobs(WorkflowContext& ctx, const QDateTime& now) {
    const QDateTime at = LocalNow(now);
    const qint64 cutOff = at.addDays(-ctx.state.settings.PurgeDays).toMSecsSinceEpoch();
    JobListModel& local = ctx.state.local;
    JobRemoval removal(ctx, at, QStringLiteral("Purged:  "));
    QList<int> removed;
    for (int i = 0; i < local.Count(); ++i) {
        const JobRow& row = local.Row(i);
        const QChar flag = JobFileName(row.caption).Flag();
        if (flag.isNull() || !QStringLiteral("UCET").contains(flag)) continue;
        const QString type = row.Text(kTypeColumn);
        const QString source = removal.Files().SourcePath(type + u'/' + row.caption);
        struct stat st {};
        if (source.isEmpty() || ::lstat(Native(source).constData(), &st) != 0 ||
            S_ISDIR(st.st_mode))
            continue;
        // Such times were kept to two seconds: an odd second counts as the
        // even one before it.
        const qint64 secs = st.st_mtim.tv_sec;
        const qint64 kept = secs - ((secs % 2) + 2) % 2;
        if (kept * 1000 > cutOff) continue;
        if (removal.RemoveJob(type, row.caption)) removed.append(i);
    }
    RemoveRowsAt(local, removed);
    return removal.Complete();
}

bool PurgeFiles(WorkflowContext& ctx) {
    if (CommandGuard(ctx.progress)) return false;
    if (!RequireConnection(ctx, ConnectionCheck::Known, kNotConnected, kPurgeCaption,
                           MsgIcon::Information))
        return false;
    const QString days = QString::number(ctx.state.settings.PurgeDays);
    const QString question =
        (ctx.state.settings.DoArchive
             ? QStringLiteral("Do you wish to archive all local files marked as 'Uploaded' or "
                              "'Completed' that are older than ")
             : QStringLiteral("Do you wish to permanently delete all local files marked as "
                              "'Uploaded' or 'Completed' that are older than ")) +
        days + QStringLiteral(" days?");
    if (ctx.dialogs.MessageWithDefault(question, kPurgeCaption, MsgIcon::Question,
                                       MsgButtons::YesNo, MsgAnswer::No) != MsgAnswer::Yes)
        return false;
    const bool complete = PurgeJobs(ctx);
    const JobRules rules = ctx.state.Rules();
    LoadLocalJobs({ctx.state.local,
                   rules,
                   ctx.state.users,
                   ctx.state.settings.TypeFolderCount,
                   ctx.main,
                   ctx.busy,
                   {}});
    return complete;
}

}  // namespace telvanto
