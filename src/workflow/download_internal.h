// The pieces a download batch is made of, shared by the batch that goes job
// by job over one connection (download.cpp) and the one that moves several
// jobs at once over the connection pool (download_pool.cpp). Every piece
// runs on the main thread; the server is only reached through the facade or
// through the steps the pool batch hands to a connection.
#pragma once

#include "app/job_crypto.h"
#include "jobs/local_jobs.h"
#include "workflow/download.h"
#include "workflow/job_claims.h"

#include <QList>
#include <QString>

namespace telvanto::download_detail {

extern const QString kCaption;

QString ErrorLine(const QString& name);
QString TypeOf(const JobRow& row);
// Removes whatever stands at the name (a link itself, never its target).
bool RemoveName(const QString& path);
QString WithExtensionOf(const QString& name, const QString& other);

// Where a downloaded file ends up: decrypted under its plain name when the
// server's name ends in "_", else copied. Nothing unreadable ever stands
// under the plain name: a file that cannot be decrypted is kept as it came,
// under the server's name, when `keepUnreadable` says so. False when the
// plain file is not there afterwards.
struct Store {
    WorkflowContext& ctx;
    JobFileCipher& cipher;

    bool Put(const QString& temp, const QString& folder, const QString& serverName,
             const QString& plainName, bool keepUnreadable = true);
};

// A row the user chose, held by what it is rather than where it stands.
struct ChosenRow {
    QString caption;
    QString type;
};
int FindChosen(const JobListModel& remote, const ChosenRow& job);

// A job whose header and documents would land on those of a local job in
// another folder is not taken: the user hears which and why. True when the
// job may be claimed.
bool KeptApart(WorkflowContext& ctx, const LocalJobIndex& localJobs, const JobRow& row);
void LimitReached(WorkflowContext& ctx, int limit);
int CountDownloadedLocal(const JobListModel& local);

// One of the other files of a job (header, documents, attachments).
struct JobAttachment {
    QString name;      // on the server
    QString remote;    // its path there
    QString destName;  // "Headers" or "Documents"
};
QList<JobAttachment> JobAttachments(WorkflowContext& ctx, const JobRow& row);
// Before the attachment is fetched into the batch's temporary file: the
// progress dialog names it; false when it could not be stored here.
bool PrepareAttachment(WorkflowContext& ctx, const DownloadBatch& batch, const JobAttachment& a);
// After: stores what was fetched; false (logged) when it was not fetched or
// could not be stored, and the job is then left alone.
bool StoreAttachment(WorkflowContext& ctx, const DownloadBatch& batch, const JobRow& row,
                     const JobAttachment& a, bool fetched, Store& store);

// The names a claim gives the job's voice file.
struct Claim {
    QString folder;
    QString listed;
    QString claimed;  // STAT mark and the user's ID set
    QString locked;
};
Claim ClaimOf(WorkflowContext& ctx, const JobRow& row);
// False when the job may not be locked (a name unsafe here, a target this
// connect's listings hold).
bool MayLock(WorkflowContext& ctx, const Claim& c);
void CouldNotLock(WorkflowContext& ctx, const Claim& c);
// After the lock: the row shows it, the job's older local copies go, the
// progress dialog names the voice file.
void ShowLocked(WorkflowContext& ctx, const DownloadBatch& batch, int remoteRow, const Claim& c);
// Stores the fetched voice file in its local folder and lists it: its local
// name, empty when it could not be stored.
QString StoreVoice(WorkflowContext& ctx, const DownloadBatch& batch, const QString& folder);
void RenameFileFailed(WorkflowContext& ctx);
void ShowDownloaded(WorkflowContext& ctx, int remoteRow, const QString& finalName,
                    const QString& localName);
void ShowHandedBack(WorkflowContext& ctx, int remoteRow, const JobRow& listedRow);

// The jobs of a batch over the connection pool, started in the order chosen.
void DownloadOnPool(WorkflowContext& ctx, const DownloadBatch& batch,
                    const QList<ChosenRow>& chosen, int limit, LocalJobIndex& localJobs,
                    DownloadOutcome& outcome);

}  // namespace telvanto::download_detail
