#pragma once

#include "workflow/archive.h"
#include "workflow/workflow_context.h"

#include <QChar>
#include <QDateTime>
#include <QString>

namespace telvanto {

// Local job operations: they change or remove jobs in the data folder and
// never talk to the server. A job's state is its voice file's name, so a
// status change is a rename; removing a job removes its voice file, its
// header and its documents together, by deleting them or, with DoArchive,
// by moving them into the archive.
//
// Files are only ever taken from the job folders of the data folder (the
// type folders, "Headers", "Documents" and "Documents/Done") and only ever
// moved into the archive folder: names that would lead anywhere else, or
// that hold wildcards that would make a job's companions match other jobs'
// files, are refused.

// Renames the local row's voice file to flag `letter` and, when `id` is not
// empty, transcriptionist ID `id` at positions 17-21, and updates the row
// (name, Status and Transcriptionist columns, icons). Never over another
// file (a name that differs only in letter case counts as taken). A failure
// is logged as "Error changeing status: " + folder + "/" + old name and
// leaves the row as it was. Only the voice file is renamed.
bool ChangeLocalStatus(WorkflowContext& ctx, int localRow, QChar letter, const QString& id = {});

// "Change Status To" > "Co&mpleted" / "Downloade&d": `menuCaption` is the
// item's caption; its text without "&" is the status word and its first
// letter the flag. Asks, changes every selected local row with the user's
// transcriptionist ID, then runs the synchronisation pass.
void ChangeStatusTo(WorkflowContext& ctx, const QString& menuCaption);

// Deletes the file `path` ("type3/name", "Headers/name", "Documents/name",
// "Documents/Done/name", relative to the data folder) or, with DoArchive,
// moves it to ArchiveDir/<year of `now`>/<path>, making the folders it needs.
// True when the file is gone from the data folder. A folder, a path outside
// the job folders, an empty ArchiveDir (with DoArchive) or an existing
// archive target gives false and changes nothing. `now` invalid: the
// current time.
bool RemoveJobFile(WorkflowContext& ctx, const QString& path, const QDateTime& now = {});

// The removal commands return true when they removed every job they set out
// to remove with all its files. The window shows what stayed and needs none
// of it; a caller without a user (a script) judges success by it.

// "Delete Selected Files" (guarded): needs a connection to the server, asks,
// then DeleteSelectedJobs. False when it stopped before (guarded, not
// connected, refused).
bool DeleteSelectedFiles(WorkflowContext& ctx);
// Removes every selected local job in list order with its header and its
// documents, logging "Deleted: " lines, and takes its row out of the list.
// A job whose flag is not U, C, E, Q or R stops the walk with a message (the
// jobs before it stay removed). A job whose voice file cannot be removed
// keeps its row; a document that cannot be removed is logged and passed over.
bool DeleteSelectedJobs(WorkflowContext& ctx, const QDateTime& now = {});

// "Purge Files" (guarded): needs a connection to the server, asks, then
// PurgeJobs and a rebuild of the local list. False when it stopped before
// (guarded, not connected, refused).
bool PurgeFiles(WorkflowContext& ctx);
// Removes every local job (selected or not) with flag U, C, E or T whose
// voice file was last written PurgeDays days before `now` or earlier (at the
// two-second resolution such times were kept at), with its header and its
// documents, logging "Purged:  " lines, and takes its row out of the list.
bool PurgeJobs(WorkflowContext& ctx, const QDateTime& now = {});

}  // namespace telvanto
