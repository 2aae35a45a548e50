#pragma once

#include "app/app_settings.h"
#include "workflow/workflow_context.h"

#include <QDateTime>
#include <QString>

namespace telvanto {

// Moving job files into the archive, and the archive maintenance of every
// start. The archive tree is ArchiveDir/<year>/<folder>/<name>, where
// <folder> is the file's folder in the data folder ("type3", "Headers",
// "Documents", "Documents/Done").

// What became of a move.
enum class MoveOutcome {
    Moved,
    TargetExists,  // a file (or anything else) stands at the target: nothing was changed
    Failed,        // nothing was changed; the source is where it was
};

// Moves the file `from` to `to` without ever replacing what stands at `to`:
// the file system refuses an existing target atomically where it can, so a
// file that appears meanwhile is not lost either. Within one file system the
// file is renamed; across file systems it is copied (MoveFileByCopy). Folders
// are never moved; a link is moved as the link itself.
MoveOutcome MoveFileNoReplace(const QString& from, const QString& to);

// The move across file systems: the regular file `from` is copied to a
// temporary file beside `to`, written to disk, its size checked against the
// source, given the source's permissions and times, and only then put in
// place under `to` (never over an existing file) and the source deleted. A
// failed write (a full disk), a short copy or a source that cannot be deleted
// leaves the source as it was and nothing at `to`.
MoveOutcome MoveFileByCopy(const QString& from, const QString& to);

// ArchiveDir + "/" + the year as four digits; "" when no archive folder is set
// (an empty setting never means the root of the file system).
QString ArchiveYearFolder(const QString& archiveDir, int year);

// Every component of `relative`, below `base` (the current directory when
// empty), is a folder itself and not a link to one: files are taken only from
// the data folder's own folders and put only into the archive's own, never
// through a link to somewhere else.
bool RealFoldersBelow(const QString& base, const QString& relative);

// The start-up maintenance moves at most this many files per start.
constexpr int kArchiveMovesPerStart = 101;

// Moves the files of the type folders 1..TypeFolderCount, "Headers",
// "Documents" and "Documents/Done" (in this order) whose last-write time is
// earlier than `now` less ArchiveDays days into the archive of the cut-off's
// year, whatever DoArchive says. Only entries matching "*.???" are looked at;
// folders are never moved (each folder of the tree is visited on its own).
// Stops after kArchiveMovesPerStart moves; a file whose target exists, or
// that cannot be moved, is skipped. Creating the year folder writes
// "ReadMe.txt" in ArchiveDir. Returns the number of files moved.
int ArchiveOldFiles(const AppSettings& settings, const QDateTime& now);
// The same at the current time, with the application's settings.
int ArchiveOldFiles(WorkflowContext& ctx);

}  // namespace telvanto
