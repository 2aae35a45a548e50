#pragma once

#include "jobs/job_list_model.h"
#include "jobs/job_rules.h"
#include "workflow/status_summary.h"
#include "workflow/workflow_context.h"

#include <QChar>
#include <QString>

namespace telvanto {

// True when the server name shows the job in someone's hands (locked,
// downloaded, transferred, with an attachment or marked for QA) and that
// someone is not the transcriptionist `transID`.
bool HeldByAnother(const QString& name, const QString& transID);

// The two kinds of rename the synchronisation asks for. Each returns whether
// the rename happened; on success it has updated the row it was given (name,
// columns, icons), and nothing else in either list.
class SyncRenames {
public:
    virtual ~SyncRenames() = default;
    // The local row takes `flag` (no take-over, no new transcriptionist ID).
    virtual bool ChangeLocal(int localRow, QChar flag) = 0;
    // The remote row's voice file is renamed on the server to `target`.
    virtual bool RenameRemote(int remoteRow, int localRow, const QString& target) = 0;
    // The remote row's job is held on the server by another transcriptionist:
    // it is left as it is there, and the local job is not renamed either.
    virtual void TakenByOther(int /*localRow*/, int /*remoteRow*/) {}
    // After each attempt: lets the window breathe. False stops the pass (the
    // lists changed under it).
    virtual bool Continue() { return true; }
};

// The synchronisation rule between the local and the remote list: for each
// local row in list order, for each remote row of the same job in the same
// job folder in list order, the local job decides the server's name, except
// that a job sent for QA ("Q") takes "U" from the server and is left alone
// while "R" there, a job signed on the server ("E") takes "E" locally, and a
// job another transcriptionist holds on the server (HeldByAnother; `transID`
// is the user's) stays theirs: neither name changes, and the renames hear of
// it. A local copy never takes a job back from a colleague who took it after
// it was handed back. The remote rows are found
// through an index on the part of the name every file of a job shares, so the
// work grows with the rows and not with their product.
void SyncJobNames(const JobListModel& local, const JobListModel& remote, const JobRules& rules,
                  const QString& transID, SyncRenames& renames);

// The remote rows' attachment indicators from this connect's attachment list.
void UpdateRemoteStateIcons(JobListModel& remote, const QList<RemoteAttachmentEntry>& attachments,
                            const JobRules& rules);

// The pass after connect, upload batches and local status changes: brings
// the server's voice-file names in line with the local jobs, sets the remote
// rows' attachment indicators and recomputes the status summary.
void SyncAndSummarize(WorkflowContext& ctx, StatusSummary& summary);
// The same with the summary kept for `ctx.state`.
void SyncAndSummarize(WorkflowContext& ctx);

// The status summary kept with an application state for its lifetime.
StatusSummary& StatusSummaryOf(AppState& state);

// "Change Status to New" on the remote list: the first selected job is
// renamed on the server to flag "N", after the user agrees. True when it was.
bool ResetJobToNew(WorkflowContext& ctx);

// A status change on the server: `from` renamed to `to` in the type folder
// `folder`, never onto a file that is there (this connect's listings and the
// server are both asked). Unsafe names are refused. The facade logs failures.
bool RenameOnServer(WorkflowContext& ctx, const QString& folder, const QString& from,
                    const QString& to);
// RenameOnServer's checks without the server: false (logged) when the names
// are unsafe or this connect's listings hold the target.
bool MayRenameOnServer(WorkflowContext& ctx, const QString& folder, const QString& from,
                       const QString& to);

// Local status change without a new transcriptionist ID: renames the row's
// voice file in its type folder (never over an existing file) and updates the
// row. A failure is logged and leaves the row as it was.
bool ChangeLocalFlag(WorkflowContext& ctx, int localRow, QChar flag);

}  // namespace telvanto
