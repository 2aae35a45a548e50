#pragma once

#include "jobs/job_row.h"
#include "jobs/job_rules.h"
#include "workflow/workflow_context.h"

#include <QString>
#include <QStringList>

namespace telvanto {

// Uploading returns transcribed jobs to the server: the header and the
// documents of each job go into its type folder (encrypted, with "_" names,
// when EncryptFiles is on), the local job takes the flag "U" (or "Q" for a job
// marked for QA) and the closing SyncAndSummarize gives the server's voice
// file the same flag. A job the server has no voice file of is uploaded with
// its voice file. Copies of a document that the new one supersedes on the
// server (its plain or encrypted twin, an older flag, the merge text) are
// deleted.
//
// A file counts as uploaded only when the server confirmed all of it: a job
// one of whose files failed keeps its flag, so the next batch sends it again,
// and nothing is deleted on the server for a file that was not confirmed.

// What an upload command achieved. The window tells the user through its
// messages and needs none of this; a caller without a user (a script) judges
// success by it, since a job that already had its uploaded flag looks the
// same afterwards whether its files went or not.
struct UploadOutcome {
    // The jobs the batch set out to upload; 0 when the command stopped before
    // a batch (refused, not connected, a signed job selected, ...).
    int batchSize = 0;
    // The local names, as before the batch, of the jobs the batch finished:
    // every file they had was confirmed by the server (a job with no header
    // and no documents whose voice file the server has sends nothing).
    QStringList finished;
    // Of `finished`, the jobs (by the same names) whose voice file on the
    // server still does not carry the job's name after the closing
    // synchronisation: the rename was refused or the connection went, so the
    // server shows them as not uploaded. The user has been told which.
    QStringList serverNotFollowed;
};

// "Upload All New Attachments": every local job with flag "A" or "M",
// without asking about the selection.
UploadOutcome UploadAllFiles(WorkflowContext& ctx);
// "Upload Selected Attachments".
UploadOutcome UploadSelectedFiles(WorkflowContext& ctx);

// One running batch: what the progress dialog counts.
struct UploadBatch {
    int batchSize = 0;
    int jobNumber = 0;  // 1-based, the job in hand
};

// The name a local file of a job has on the server: its own name, or with
// `encrypt` its encrypted form ("_" appended to headers and documents; the
// encrypted voice extension for a voice file).
QString UploadRemoteName(const QString& localName, bool voice, bool encrypt, const JobRules& rules);

// Encrypts (EncryptFiles) or copies the local file into the temporary file and
// uploads that to `remoteName` (folder + "/" + name). True only when the
// server confirmed the whole file. A local file that cannot be copied or
// encrypted is shown and logged; the temporary file is gone afterwards.
bool UploadFile(WorkflowContext& ctx, const UploadBatch& batch, const QString& localPath,
                const QString& remoteName);

// After a header or document of the local row's job was confirmed on the
// server as `remoteName` (a name in the row's type folder): logged, the
// server's copies it supersedes deleted (with the job's local merge text when
// the server's went), and the name known to the remote attachment list.
void AfterAttachmentUpload(WorkflowContext& ctx, const JobRow& localRow, const QString& remoteName);
// After the local row's voice file was confirmed on the server as
// `remoteName`: a row of it in the remote list, logged.
void AfterVoiceUpload(WorkflowContext& ctx, const JobRow& localRow, const QString& remoteName);

}  // namespace telvanto
