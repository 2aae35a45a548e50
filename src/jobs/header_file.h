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

// The values of a header's value line, kept in one text with where each
// value ends: the local list holds them for every one of thousands of rows,
// and one text is one allocation instead of thirteen. Holds at most
// kHeaderFieldCount values; further ones are dropped.
class HeaderValues {
public:
    HeaderValues() = default;
    explicit HeaderValues(const QStringList& values);
    // kHeaderFieldCount empty values.
    static HeaderValues Blank();

    int size() const { return m_count; }
    // The value at `k`; "" outside.
    QString at(int k) const;
    QStringList ToList() const;
    void Append(QStringView value);
    // Room for `chars` characters of values.
    void Reserve(qsizetype chars) { m_text.reserve(chars); }
    // Cut or padded with empty values to `n` (at most kHeaderFieldCount).
    void Resize(int n);

private:
    QString m_text;
    int m_ends[kHeaderFieldCount] = {};
    int m_count = 0;
};

// Splits a value line: quoted values may hold blanks and commas ("" is one
// quote); unquoted values end at a comma or at any character up to a blank.
QStringList ParseValueLine(QStringView line);

// The 13 values of a header file, or 13 empty texts when it is missing,
// unreadable, holds a NUL byte, is not exactly two lines, or its first line
// does not begin with a double quote. Only a regular file of at most 1 MiB is
// read.
QStringList ReadHeaderValues(const QString& path);
// The same values, kept compactly.
HeaderValues ReadHeaderFields(const QString& path);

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

// The header values of a job: of its header file as FindCompanionFile
// (".hdr") finds it, read as ReadHeaderValues reads it; 13 empty values when
// there is none. With `folders`, the file is read relative to the listed
// "Headers" folder.
HeaderValues ReadJobHeader(const QString& jobName, const JobRules& rules,
                           const CompanionFolders* folders = nullptr);

// Path (relative to the data folder, with the folder spelled as on disk) of the job's first header
// (".hdr") or document with the extension ("_wav.txt", ".doc", ".*" for any document), or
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

// What the local list reads of a job's companions: its header values
// (ReadJobHeader) and its documents (CountLocalAttachments), found with one
// job key.
struct JobCompanions {
    HeaderValues header;
    AttachmentCount attachments;
};
JobCompanions ReadJobCompanions(const QString& jobName, const JobRules& rules,
                                const CompanionFolders* folders = nullptr);

}  // namespace telvanto
