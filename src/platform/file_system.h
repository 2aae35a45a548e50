#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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

// One directory entry with what the job lists show of it.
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

// The whole content of a small file, or nothing when it cannot be opened or
// holds more than `maxBytes` bytes. Opens the name as given, then as
// resolved without regard to case.
std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 maxBytes);

// Every entry of the directory that `pattern`'s folder part names whose name
// matches the pattern's last component, in the file system's order; "." and
// ".." never match. A missing directory gives none.
QList<DirEntry> FindFiles(const QString& pattern);

// The names of one directory read once, for many pattern look-ups against it
// (the job lists look up each job's companions in "Headers" and "Documents").
// Look-ups whose pattern starts with a fixed run of literal characters after
// single-character wildcards use an index on that run.
class DirectoryListing {
public:
    DirectoryListing() = default;
    explicit DirectoryListing(const QString& dirPath);
    const QStringList& Names() const { return m_names; }
    // Matching names in the directory's order.
    QStringList Match(const QString& pattern) const;

private:
    using IndexKey = std::pair<int, int>;  // offset, length of the indexed run
    const QHash<QString, QList<int>>& IndexFor(int offset, int length) const;

    QStringList m_names;
    QStringList m_folded;
    mutable std::map<IndexKey, QHash<QString, QList<int>>> m_indexes;
    // Look-ups may run on several threads; an index, once built, is never changed.
    mutable std::unique_ptr<std::mutex> m_indexLock = std::make_unique<std::mutex>();
};

}  // namespace telvanto
