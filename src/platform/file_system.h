#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace telvanto {

// The file names of this system were made on a file system that ignores case
// and matches DOS wildcards. These helpers give the same view of a Linux file
// system: "Type3" and "type3" name one folder, and "*.???" sees extensions of
// up to three characters.

// DOS wildcard match, case-insensitive. "*" matches any run of characters;
// "?" matches one character other than "." and matches none at the end of
// the name or before a "."; "." matches a dot, or nothing at the end of the
// name when only wildcards follow it (so "*.*" also takes names without a dot).
bool DosWildcardMatch(QStringView pattern, QStringView name);

// One directory entry with what the job lists show of it. The times are
// instants in UTC: turning thousands of them into local time costs a time-zone
// look-up each, so that is left to whoever shows one (`toLocalTime()`).
struct DirEntry {
    QString name;
    bool isDir = false;
    qint64 size = 0;
    QDateTime modified;  // last-write time
    QDateTime created;   // birth time where the file system keeps it, else last-write time
};

// `path` with every component that exists spelled as it is on disk, matched
// without regard to case (an exact match wins). Components that do not exist
// are kept as given. Relative paths stay relative to the current directory.
QString ResolvePath(const QString& path);
bool DirExists(const QString& path);
bool FileExists(const QString& path);
// Creates the folder (and missing parents) unless a folder of that name in any
// letter case exists. True when the folder exists afterwards.
bool MakeDir(const QString& path);

// Copies the regular file `from` over `to` through a temporary file beside
// it: an existing `to` is replaced only by a complete copy, so a failed copy
// (a full disk, a read error) leaves it as it was. A link at `to` is
// replaced, never followed. False when nothing was copied.
bool CopyFileOver(const QString& from, const QString& to);

// The path of the file `name` inside `folder` as the disk spells it: the
// folder resolved as ResolvePath does, then the name of an existing entry that
// equals `name` without regard to case (an exact match wins; among several
// other spellings the smallest by code point, so the choice does not depend on
// the directory's order). When there is none, the name as given. An empty
// folder is the current directory, and the result is then the name alone.
// For the fixed names the program opens ("perm.dat", "Headers", ...) in a data
// folder that may have been copied from a system that ignores case.
QString ResolveFixedName(const QString& folder, const QString& name);

// What reading a small file found.
enum class SmallFileStatus {
    Read,     // the whole content was read
    Missing,  // no such file
    Refused,  // it exists but could not be read, is not a regular file (a
              // FIFO, device, socket or directory) or is larger than allowed
};

// Reads a small regular file whole. Never blocks on a FIFO or a device and
// never reads more than `maxBytes` bytes: such files and larger ones are
// refused. Opens the name as given, then as resolved without regard to case.
SmallFileStatus ReadSmallFile(const QString& path, qint64 maxBytes, QByteArray* out);
// The same, with a refused or missing file as nothing.
std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 maxBytes);

// Every entry of the directory that `pattern`'s folder part names whose name
// matches the pattern's last component, in the file system's order; "." and
// ".." never match. A missing directory gives none.
QList<DirEntry> FindFiles(const QString& pattern);

// The names of one directory read once, for many pattern look-ups against it
// (the job lists look up each job's companions in "Headers" and "Documents").
// Look-ups whose pattern starts with a fixed run of literal characters after
// single-character wildcards use an index on that run.
//
// Sharing between threads: an index made by PrepareIndex is built before the
// listing is shared and only read afterwards, without a lock; an index for
// any other run is made on first use under the listing's lock and never
// changed after. Look-ups may therefore run on several threads at once;
// PrepareIndex must not.
class DirectoryListing {
public:
    DirectoryListing() = default;
    explicit DirectoryListing(const QString& dirPath);
    const QStringList& Names() const { return m_names; }
    // Matching names in the directory's order.
    QStringList Match(const QString& pattern) const;
    // Hands the matching names to `f` in the directory's order until it
    // returns false.
    void ForEachMatch(const QString& pattern, const std::function<bool(const QString&)>& f) const;
    // Builds the index of the literal run of `length` characters at `offset`
    // now, for look-ups that are about to come from several threads.
    void PrepareIndex(int offset, int length);
    // Reads the entry `name` of the listed directory as ReadSmallFile does
    // (regular files only, at most `maxBytes`), relative to the directory
    // that was listed, without walking its path again. May run on several
    // threads at once.
    SmallFileStatus ReadFile(const QString& name, qint64 maxBytes, QByteArray* out) const;

private:
    using IndexKey = std::pair<int, int>;  // offset, length of the indexed run
    // The names that share a run: `first` gives one more than the index of the
    // first such name (0: none yet), `next` the index of the following one
    // (-1: the last). Keys view the folded names, which never change.
    struct Index {
        QHash<QStringView, int> first;
        std::vector<int> next;
    };
    Index BuildIndex(int offset, int length) const;
    const Index& IndexFor(int offset, int length) const;

    // The listed directory, kept open for ReadFile.
    struct FileDescriptor {
        int fd = -1;
        explicit FileDescriptor(int f) : fd(f) {}
        FileDescriptor(const FileDescriptor&) = delete;
        FileDescriptor& operator=(const FileDescriptor&) = delete;
        ~FileDescriptor();
    };
    std::shared_ptr<FileDescriptor> m_dirFd;
    QStringList m_names;
    QStringList m_folded;
    std::map<IndexKey, Index> m_prepared;  // read without a lock
    mutable std::map<IndexKey, Index> m_indexes;
    mutable std::unique_ptr<std::mutex> m_indexLock = std::make_unique<std::mutex>();
};

}  // namespace telvanto
