#pragma once

#include <QString>

namespace telvanto {

// Names that reach paths, wildcard patterns and FTP commands, checked in one
// place for every workflow.

// "type" and a number, in any letter case: the only folders voice files
// live in, on the server and locally.
bool IsTypeFolder(const QString& name);

// A job file name that may become a local path, a DOS wildcard pattern and
// part of an FTP command: the listing's check (no separator, no "..", no
// control character) and no wildcard (no job name has one, and the local
// list would take it for a pattern).
bool SafeJobName(const QString& name);

}  // namespace telvanto
