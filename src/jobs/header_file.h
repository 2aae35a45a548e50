#pragma once

#include "jobs/job_rules.h"
#include "platform/file_system.h"

#include <QString>
#include <QStringList>

namespace telvanto {

// A job's header file: "Headers/" + the job's name with "_" in front and
// ".hdr" behind. Two lines: the quoted field names, then the values.
constexpr int kHeaderFieldCount = 13;
QStringList HeaderFieldNames();

// Splits a value line: quoted values may hold blanks and commas ("" is one
// quote); unquoted values end at a comma or at any character up to a blank.
QStringList ParseValueLine(QStringView line);

// The 13 values of a header file, or 13 empty texts when it is missing,
// unreadable, not exactly two lines, or its first line does not begin with a
// double quote.
QStringList ReadHeaderValues(const QString& path);

// The companion folders of the data folder read once, for loading many jobs.
// Read() prepares the listings' job-key indexes, so that several threads may
// look companions up in one CompanionFolders at once.
struct CompanionFolders {
    DirectoryListing headers;
    DirectoryListing documents;
    DirectoryListing documentsDone;
    QString headersPath;    // "Headers" as spelled on disk
    QString documentsPath;  // "Documents" as spelled on disk
    static CompanionFolders Read();
};

// Path (relative to the data folder, with the folder spelled as on disk) of the job's first header (".hdr") or
// document with the extension ("_wav.txt", ".doc", ".*" for any document), or
// "" when there is none. Word-processor lock files ("~...") never count.
QString FindCompanionFile(const QString& jobName, const QString& ext, const JobRules& rules,
                          const CompanionFolders* folders = nullptr);

// The documents of a job in "Documents" and "Documents/Done" (lock files left
// out), for the attachment indicator.
struct AttachmentCount {
    int files = 0;
    bool anyDocument = false;
};
AttachmentCount CountLocalAttachments(const QString& jobName, const JobRules& rules,
                                      const CompanionFolders* folders = nullptr);

}  // namespace telvanto
