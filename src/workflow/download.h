#pragma once

#include "workflow/workflow_context.h"

#include <QString>
#include <QStringList>

namespace telvanto {

// Downloading takes jobs from the server list into the local data folder and
// claims them on the server by renames alone: the voice file is renamed to
// the locked flag with the user's ID, downloaded, and renamed to its
// downloaded flag. A client that loses the race fails its first rename.

// What a download command achieved. The window tells the user through its
// messages and needs none of this; a caller without a user (a script) judges
// success by it.
struct DownloadOutcome {
    // The jobs the batch set out to download, after the silent deselection;
    // 0 when the command stopped before a batch (refused, not connected, ...).
    int batchSize = 0;
    // The server names, as listed before the batch, of the jobs that were
    // stored locally and renamed on the server to their downloaded flag.
    QStringList downloaded;
};

// "Download New Files": every new job of the server list, without asking
// about each selection.
DownloadOutcome DownloadNewFiles(WorkflowContext& ctx);
// "Download Selected Files".
DownloadOutcome DownloadSelectedFiles(WorkflowContext& ctx);

// One running batch: what the progress dialog counts and the job in hand.
struct DownloadBatch {
    // Every file comes from the server into this file first.
    QString tempFile;
    int batchSize = 0;
    int jobNumber = 0;  // 1-based, the job in hand
    // The job's name as it is claimed: STAT mark and the user's ID set.
    QString claimed;
};

// Renames the server row's voice file to the locked flag, removes the same
// job's older local copies and downloads the voice file into the temporary
// file. False when the job could not be locked or downloaded.
bool LockJob(WorkflowContext& ctx, DownloadBatch& batch, int remoteRow);
// Stores the locked job's voice file locally, adds it to the local list and
// renames it on the server to its downloaded flag. False when the voice file
// could not be stored (the job then stays locked on the server).
bool FinishDownload(WorkflowContext& ctx, DownloadBatch& batch, int remoteRow);

// The local name of a claimed voice file: the encrypted extension mapped to
// its plain one, flag "R" for a job sent for QA, else "D" (a new STAT job
// keeps its "~").
QString DownloadedLocalName(const QString& claimed, const JobRules& rules);

}  // namespace telvanto
