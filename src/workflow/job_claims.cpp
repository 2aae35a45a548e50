/*
 * Keeps track of which jobs already sit in the local data folder and which server rows are locked
 * by this user. The index is built by scanning each type folder for voice files, can be extended
 * by hand, and then answers whether a job's key is already held in a different folder. The lock
 * checks read the flag, job fields and ID from a server name, mark matching rows and log how many
 * remain.
 */
#include "job_claims.h"

#include "app/data_folder.h"
#include "jobs/job_file_name.h"
#include "workflow/job_paths.h"

#include <QDir>

namespace telvanto {

namespace {

// Either way round: a shorter name matches every longer name of its key,
// and either of the two would find the other's header.
bool ShareJobKey(const QString& a, const QString& b, const JobRules& rules) {
    return SameJob(a, b, rules) || SameJob(b, a, rules);
}

}  // namespace

LocalJobIndex LocalJobIndex::Scan(const JobRules& rules) {
    LocalJobIndex index(rules);
    const QDir data(DataFile(QStringLiteral(".")));
    for (const QString& folder : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!IsTypeFolder(folder)) continue;
        for (const QString& name : QDir(data.filePath(folder)).entryList(QDir::Files)) {
            if (name.size() > 2 && IsVoiceExt(JobFileName(name).Extension(), rules))
                index.Add(folder, name);
        }
    }
    return index;
}

void LocalJobIndex::Add(const QString& folder, const QString& name) {
    // The folder is lowercased so InAnotherFolder compares folders without regard to case; the
    // name is stored as given.
    m_entries.push_back({folder.toLower(), name});
}

QString LocalJobIndex::InAnotherFolder(const QString& folder, const QString& name) const {
    const QString own = folder.toLower();
    // The first entry in insertion order wins; a match in the job's own folder is ignored, and no
    // match yields an empty string.
    for (const Entry& e : m_entries)
        if (e.folder != own && ShareJobKey(e.name, name, m_rules)) return e.folder + u'/' + e.name;
    return QString();
}

bool LockedByUser(const QString& name, const QString& transID) {
    const JobFileName job(name);
    return job.Flag() == u'L' && HoldsJobFields(name) && job.TransID() == transID;
}

QString LockedByUserText() {
    return QStringLiteral("Locked by you");
}

int MarkLockedByUser(JobListModel& remote, const QString& transID) {
    int count = 0;
    for (int i = 0; i < remote.Count(); ++i) {
        if (!LockedByUser(remote.Row(i).caption, transID)) continue;
        ++count;
        // Rows already showing the text still count but are not replaced, so the model changes
        // only where the text does.
        if (remote.Row(i).Text(1) == LockedByUserText()) continue;
        JobRow row = remote.Row(i);
        SetRowText(row, 1, LockedByUserText());
        remote.ReplaceRow(i, std::move(row));
    }
    return count;
}

int ReportLockedByUser(WorkflowContext& ctx) {
    const int count =
        MarkLockedByUser(ctx.state.remote, AppSettings::FormatTransID(ctx.state.settings.TransID));
    if (count > 0)
        ctx.state.Log().LogLine(QStringLiteral("Jobs still locked by you: %1").arg(count));
    return count;
}

}  // namespace telvanto
