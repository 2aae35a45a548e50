#pragma once

#include <QFile>
#include <QString>

namespace telvanto {

// The data folder holds every file the program keeps by a fixed name
// (qorv.ini, log.txt, ftp.ini, perm.dat, the reports, ...). Start-up makes it
// the current directory; every such file is opened through DataFile, so the
// names are found in whatever letter case they were stored (a folder copied
// from Windows may hold "Qorv.ini") and a later move away from the current
// directory is a change in one place.

// The path of `name` in the data folder, each component spelled as it is on
// disk when it exists in another letter case (an exact match wins). A name that
// does not exist yet is kept as given, so writing it creates that name. An
// absolute `name` is only resolved.
QString DataFile(const QString& name);

// Creates `folder` with its missing parents and makes it the current
// directory. On failure the current directory is unchanged and `reason` says
// why, in the system's words.
bool EnterDataFolder(const QString& folder, QString* reason = nullptr);

// Deletes the regular files directly inside `dir`. A `dir` that is a symbolic
// link, or no folder at all, is left alone, and so are links, sub-folders and
// anything else inside it: clean-ups never reach out of the data folder.
// The number of files deleted.
int RemoveRegularFilesIn(const QString& dir);

// Opens a scratch file for writing, empty, without following a symbolic link:
// whatever file or link holds the name is removed (never a link's target) and
// a fresh regular file made in its place. A folder of that name is refused.
bool OpenScratchForWrite(QFile& file, const QString& path);
// Opens `path` for reading only when it is a regular file, not a link.
bool OpenRegularForRead(QFile& file, const QString& path);
// True when `path` itself (not what a link points at) is a regular file.
bool IsRegularFile(const QString& path);

}  // namespace telvanto
