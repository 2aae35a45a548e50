#pragma once

#include "jobs/job_list_model.h"
#include "jobs/job_rules.h"
#include "workflow/workflow_context.h"

#include <QString>

#include <vector>

namespace telvanto {

// What a download must know before it claims a job on the server: whether
// the job could be kept apart from the jobs already here, and which jobs the
// user's own earlier downloads left locked.

// The voice files of the local type folders, read from disk once per batch
// (rows the local list hides count too) and kept up to date as the batch
// stores jobs.
//
// A job's header and documents are named by its job key alone, whatever its
// job folder. Two jobs of one key in two folders would therefore share them
// here: the second would overwrite the first one's patient data. So a job
// is only claimed while no job of its key lives here in another folder.
class LocalJobIndex {
public:
    // Reads every "typeN" folder of the data folder.
    static LocalJobIndex Scan(const JobRules& rules);

    // A job stored in `folder` by this batch.
    void Add(const QString& folder, const QString& name);
    // "typeK/name" of a local job in a folder other than `folder` whose job
    // key is that of `name`; empty when there is none.
    QString InAnotherFolder(const QString& folder, const QString& name) const;

private:
    struct Entry {
        QString folder;  // lower case
        QString name;
    };
    explicit LocalJobIndex(const JobRules& rules) : m_rules(rules) {}

    JobRules m_rules;
    std::vector<Entry> m_entries;
};

// A server name locked ("L") under the transcriptionist ID `transID`: a job
// the user's own download claimed and never finished (a cut, a full disk).
// A job sent for QA keeps its transcriptionist's ID when a reviewer locks
// it, so a reviewer's own locks of such jobs are not recognised.
bool LockedByUser(const QString& name, const QString& transID);

// The Status text such rows show in the server list, apart from other
// users' locks.
QString LockedByUserText();

// Gives the server list's rows locked by the user their own Status text;
// the number of such rows.
int MarkLockedByUser(JobListModel& remote, const QString& transID);

// Tells the user, in the log and the status bar, how many server jobs are
// still locked under their ID, when there are any. The number.
int ReportLockedByUser(WorkflowContext& ctx);

}  // namespace telvanto
