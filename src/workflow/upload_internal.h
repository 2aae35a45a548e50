// The pieces an upload batch is made of, shared by the batch that goes job
// by job over one connection (upload.cpp) and the one that moves several
// jobs at once over the connection pool (upload_pool.cpp). Every piece runs
// on the main thread.
#pragma once

#include "transfer/remote_listing.h"
#include "workflow/status_sync.h"
#include "workflow/upload.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace telvanto::upload_detail {

constexpr int kTypeColumn = 3;

QString ErrorLine(const QString& what);
// Removes whatever stands at the name (a link itself, never its target).
void RemoveName(const QString& path);
bool Exists(const QString& path);
// The flag a job takes when its files are on the server.
QChar UploadedFlag(const QString& name);
// The job's documents in "Documents", in directory order.
QStringList JobDocuments(const QString& name, const JobRules& rules);
int FindRow(const JobListModel& list, int index, const QString& caption);

enum class JobOutcome { Done, Failed, EndBatch };
// The job's checks before any of its files goes: EndBatch when the user
// said no (its folder was not listed), Failed (logged) for a name unsafe
// here, else Done; `matched` tells whether the server list shows its voice
// file.
JobOutcome StartUploadJob(WorkflowContext& ctx, const JobRow& row, bool* matched);

// Encrypts or copies the local file into `temp` for its upload to
// `remoteName`, and names it in the progress dialog. False (shown and
// logged) when it could not be, and `temp` is gone then.
bool PrepareUpload(WorkflowContext& ctx, const UploadBatch& batch, const QString& localPath,
                   const QString& remoteName, const QString& temp);

// A copy on the server that an uploaded file supersedes.
struct Superseded {
    RemoteAttachmentEntry entry;
    QString remote;  // its path on the server
    bool mergeText = false;
};
// AfterAttachmentUpload in its parts: the log line and the copies to delete
// (`listed`: the remote attachment list holds the name already); a copy
// deleted leaves the list, with the local merge text when it was one; the
// name joins the list.
QList<Superseded> LogAndFindSuperseded(WorkflowContext& ctx, const JobRow& localRow,
                                       const QString& remoteName, bool* listed);
void AfterDelete(WorkflowContext& ctx, const JobRow& localRow, const Superseded& s);
void NoteAttachment(WorkflowContext& ctx, const JobRow& localRow, const QString& remoteName,
                    bool listed);

// The jobs of a batch over the connection pool, started in the order
// selected: the jobs finished (their names before and after) in that order.
void UploadOnPool(WorkflowContext& ctx, const UploadBatch& batch, const QList<int>& selected,
                  const QStringList& captions, UploadOutcome& outcome, QStringList& finishedNow);

}  // namespace telvanto::upload_detail
