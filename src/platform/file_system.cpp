/*
 * Gives a Linux file system the case-insensitive, DOS-wildcard view the header describes.
 * ResolvePath walks a path one component at a time and takes the on-disk spelling of each, and the
 * exists, make-folder and read helpers all go through it. MatchFolded decides wildcard matches on
 * case-folded text, for FindFiles (which also stats each kept entry) and for DirectoryListing. A
 * DirectoryListing reads its names once and keeps the directory open for ReadFile. Its indexes on
 * literal runs come either from PrepareIndex, called before the listing is shared, or are built
 * lazily under the listing's mutex.
 */
#include "file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace telvanto {

namespace {

// True when p holds only "*" and "?" from position i to its end, including when nothing is left.
bool OnlyWildcardsFrom(QStringView p, qsizetype i) {
    for (; i < p.size(); ++i)
        if (p[i] != u'*' && p[i] != u'?') return false;
    return true;
}

// Both arguments already case-folded.
bool MatchFolded(QStringView p, QStringView n) {
    // Dynamic programming over two rows, one per pattern position. Example "a?" against "a": at
    // "?", j=1 is the end and j=0 faces 'a', so both keep next[1]=1; then 'a' at j=0 sees next[1],
    // so it matches because "?" takes nothing at the end.
    const qsizetype P = p.size(), N = n.size();
    // A "*" just before a "." may not run past the name's last dot, so "*.???"
    // looks at the real extension.
    const qsizetype lastDot = n.lastIndexOf(u'.');
    // ok[j] == pattern[i..] matches name[j..], filled from the end of the pattern.
    // Names are short: two rows on the stack serve all but the longest.
    constexpr qsizetype kStack = 256;
    // Rows have N+1 cells, one per suffix of the name including the empty one, so names of up to
    // 256 characters stay off the heap.
    char stackRows[2][kStack + 1];
    std::vector<char> heapRows;
    char* next = stackRows[0];
    char* cur = stackRows[1];
    if (N > kStack) {
        heapRows.assign(2 * (N + 1), 0);
        next = heapRows.data();
        cur = heapRows.data() + N + 1;
    }
    // Base row: an empty pattern matches only the empty rest of the name.
    std::fill(next, next + N + 1, 0);
    next[N] = 1;
    for (qsizetype i = P - 1; i >= 0; --i) {
        const QChar c = p[i];
        // j runs downwards because "*" reads cur[j+1] of the row being filled.
        for (qsizetype j = N; j >= 0; --j) {
            bool m = false;
            if (c == u'*') {
                // "*" may take n[j] only inside the name and, when a "." follows it, only before
                // the name's last dot. Example: "*.txt" on "a.b.txt" lets the star take "a.b", and
                // the pattern's dot meets position 3.
                const bool mayTake =
                    j < N && !(i + 1 < P && p[i + 1] == u'.' && lastDot >= 0 && j >= lastDot);
                m = next[j] || (mayTake && cur[j + 1]);
            } else if (c == u'?') {
                // "?" never takes a dot; at the end or before a dot it takes nothing and keeps j.
                if (j == N || n[j] == u'.')
                    m = next[j];
                else
                    m = next[j + 1];
            } else if (c == u'.') {
                // Example "*.*" on "ab": at j=2 the "." matches the end because only "*" follows,
                // so the leading "*" reaches it and the name matches.
                m = (j < N && n[j] == u'.' && next[j + 1]) ||
                    (j == N && OnlyWildcardsFrom(p, i + 1) && next[j]);
            } else {
                m = j < N && n[j] == c && next[j + 1];
            }
            cur[j] = m;
        }
        // The row just filled becomes the one read for pattern position i-1.
        std::swap(next, cur);
    }
    // Cell 0 of the last row filled is the whole pattern against the whole name.
    return next[0];
}

// A view has to become a string before it can be folded.
QString Folded(QStringView s) {
    return s.toString().toCaseFolded();
}
// A name that folding leaves alone is shared, not copied.
QString Folded(const QString& s) {
    return s.toCaseFolded();
}

// Converts to the local 8-bit file-name encoding for the POSIX calls.
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Closes the descriptor when it leaves scope; a negative value means nothing was opened.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Nanoseconds are cut down to milliseconds: sec=2 with nsec=1999999 gives 2001 ms.
QDateTime FromTimespec(qint64 sec, qint64 nsec) {
    return QDateTime::fromMSecsSinceEpoch(sec * 1000 + nsec / 1000000, Qt::UTC);
}

// A failed statx leaves the entry's defaults: not a directory, size 0 and invalid times. The flags
// are 0, so a symbolic link is followed.
void FillStat(int dirFd, const QByteArray& name, DirEntry* e) {
    struct statx sx {};
    if (statx(dirFd, name.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return;
    e->isDir = S_ISDIR(sx.stx_mode);
    e->size = static_cast<qint64>(sx.stx_size);
    e->modified = FromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    e->created = (sx.stx_mask & STATX_BTIME)
                     ? FromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                     : e->modified;
}

// Raw names of a directory in readdir order, without "." and "..".
template <typename F>
void ForEachName(const QString& dirPath, F&& f) {
    // An empty path lists the current directory; a directory that cannot be opened gives no names,
    // and f is never called.
    std::unique_ptr<DIR, DirCloser> dir(
        opendir(Native(dirPath.isEmpty() ? "." : dirPath).constData()));
    if (!dir) return;
    while (dirent* d = readdir(dir.get())) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        // f gets the directory's descriptor, so it can stat the name without building its full
        // path.
        f(dirfd(dir.get()), QByteArray(d->d_name));
    }
}

// The on-disk spelling of `name` inside `dir`, or empty when nothing matches.
// Several spellings: the smallest, whatever order the directory lists them in.
QString FindCaseInsensitive(const QString& dir, const QString& name) {
    // Candidates compare as QString does, so the result does not depend on the directory's order.
    QString found;
    const QString folded = Folded(name);
    ForEachName(dir, [&](int, const QByteArray& raw) {
        QString candidate = QFile::decodeName(raw);
        if (Folded(candidate) != folded) return;
        if (found.isEmpty() || candidate < found) found = std::move(candidate);
    });
    return found;
}

// stat follows links, so a dangling link counts as absent.
bool Exists(const QString& path) {
    struct stat st {};
    return ::stat(Native(path).constData(), &st) == 0;
}

}  // namespace

bool DosWildcardMatch(QStringView pattern, QStringView name) {
    return MatchFolded(Folded(pattern), Folded(name));
}

// Example: "Data/Type3/x.wav" where the disk has "data/type3" gives "data/type3/x.wav". After the
// first component that matches nothing, the rest is kept as given. Empty parts are skipped, so
// "a//b" becomes "a/b".
QString ResolvePath(const QString& path) {
    if (path.isEmpty()) return path;
    const bool absolute = path.startsWith(u'/');
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    QString current = absolute ? QStringLiteral("/") : QString();
    bool missing = false;
    for (const QString& part : parts) {
        const QString dir = current.isEmpty() ? QStringLiteral(".") : current;
        QString next = part;
        // "." and ".." are kept as written and never searched.
        if (!missing && part != u"." && part != u"..") {
            const QString exact = current + part;
            if (!Exists(exact)) {
                QString other = FindCaseInsensitive(dir, part);
                if (other.isEmpty())
                    missing = true;
                else
                    next = other;
            }
        }
        current += next + u'/';
    }
    // The trailing slash added by the loop is removed unless the input had one, or the result is
    // just "/".
    if (!path.endsWith(u'/') && current.size() > 1) current.chop(1);
    return current;
}

bool DirExists(const QString& path) {
    struct stat st {};
    return ::stat(Native(ResolvePath(path)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const QString& path) {
    struct stat st {};
    return ::stat(Native(ResolvePath(path)).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool MakeDir(const QString& path) {
    const QString resolved = ResolvePath(path);
    // An existing folder in another letter case is reused; otherwise mkpath creates the resolved
    // path, keeping the disk's spelling of existing parents.
    if (DirExists(resolved)) return true;
    return QDir().mkpath(resolved);
}

QString ResolveFixedName(const QString& folder, const QString& name) {
    const QString dir = folder.isEmpty() ? QString() : ResolvePath(folder);
    const QString prefix = dir.isEmpty() || dir.endsWith(u'/') ? dir : dir + u'/';
    // A name with a slash, an empty name or an exact hit is returned without searching the folder.
    if (name.isEmpty() || name.contains(u'/') || Exists(prefix + name)) return prefix + name;
    const QString other = FindCaseInsensitive(dir.isEmpty() ? QStringLiteral(".") : dir, name);
    return prefix + (other.isEmpty() ? name : other);
}

namespace {

SmallFileStatus ReadRegularFileAt(int dirFd, const QByteArray& path, qint64 maxBytes,
                                  QByteArray* out) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::openat(dirFd, path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Only ENOENT and ENOTDIR mean Missing; any other open error, permissions included, is
    // Refused.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? SmallFileStatus::Missing
                                                   : SmallFileStatus::Refused;
    const FdCloser closer{fd};
    struct stat st {};
    // fstat checks the object that was actually opened, so the type and size checks apply to what
    // will be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes)
        return SmallFileStatus::Refused;
    QByteArray data;
    // The size read before is a hint; the file may change while it is read.
    const qint64 expected = static_cast<qint64>(st.st_size);
    // One byte beyond the expected size lets growth be noticed. Example: expected 100 gives a
    // 101-byte buffer; reading 100 bytes ends the loop without a second read.
    data.resize(std::min(expected, maxBytes) + 1);
    qint64 have = 0;
    for (;;) {
        if (have == data.size()) {
            if (have > maxBytes) return SmallFileStatus::Refused;
            // Doubles, with 8192 bytes at least, but never past maxBytes+1, so one byte over the
            // limit is enough to refuse. A file stat reports as empty starts with a 1-byte buffer
            // and grows from there.
            data.resize(std::min<qint64>(std::max<qint64>(have * 2, 8192), maxBytes + 1));
        }
        const ssize_t n = ::read(fd, data.data() + have, static_cast<size_t>(data.size() - have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SmallFileStatus::Refused;
        if (n == 0) break;
        have += n;
        // The file grew beyond the limit while it was read.
        if (have > maxBytes) return SmallFileStatus::Refused;
        // A regular file that gave what its size promised and less than was
        // asked for is at its end: no second read to hear that.
        if (have == expected && have < data.size()) break;
    }
    // out is written only on success; a Refused result leaves it untouched.
    data.truncate(have);
    *out = std::move(data);
    return SmallFileStatus::Read;
}

}  // namespace

SmallFileStatus ReadSmallFile(const QString& path, qint64 maxBytes, QByteArray* out) {
    const SmallFileStatus first = ReadRegularFileAt(AT_FDCWD, Native(path), maxBytes, out);
    // Only a Missing result tries the case-resolved spelling; a Refused file is not retried.
    if (first != SmallFileStatus::Missing) return first;
    const QString resolved = ResolvePath(path);
    if (resolved == path) return first;
    return ReadRegularFileAt(AT_FDCWD, Native(resolved), maxBytes, out);
}

std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 maxBytes) {
    QByteArray data;
    if (ReadSmallFile(path, maxBytes, &data) != SmallFileStatus::Read) return std::nullopt;
    return data;
}

namespace {

// "*", "*.*" and "*.???"-style masks are decided by the extension alone,
// as the full matcher would decide them; -1 when the mask is of another form.
int ExtensionOnlyMask(const QString& mask) {
    if (mask == u"*" || mask == u"*.*") return INT_MAX;
    if (mask.size() < 3 || !mask.startsWith(QLatin1String("*."))) return -1;
    for (qsizetype i = 2; i < mask.size(); ++i)
        if (mask[i] != u'?') return -1;
    return static_cast<int>(mask.size() - 2);
}

}  // namespace

QList<DirEntry> FindFiles(const QString& pattern) {
    const qsizetype slash = pattern.lastIndexOf(u'/');
    // The folder part keeps its trailing slash; with no slash the current directory is listed.
    const QString dir = slash < 0 ? QString() : ResolvePath(pattern.left(slash + 1));
    const QString mask = Folded(QStringView(pattern).mid(slash + 1));
    const int extensionLimit = ExtensionOnlyMask(mask);
    QList<DirEntry> out;
    ForEachName(dir, [&](int fd, const QByteArray& raw) {
        DirEntry e;
        e.name = QFile::decodeName(raw);
        if (extensionLimit >= 0) {
            const qsizetype dot = e.name.lastIndexOf(u'.');
            if (dot >= 0 && e.name.size() - dot - 1 > extensionLimit) return;
        } else if (!MatchFolded(mask, Folded(e.name))) {
            return;
        }
        // Only names that pass are stat'ed.
        FillStat(fd, raw, &e);
        out.append(std::move(e));
    });
    return out;
}

DirectoryListing::DirectoryListing(const QString& dirPath) {
    const QString dir = ResolvePath(dirPath);
    // This descriptor is shared by copies of the listing and is closed with the last one, after
    // ReadFile no longer needs it.
    const int fd = ::open(Native(dir.isEmpty() ? QStringLiteral(".") : dir).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    m_dirFd = std::make_shared<FileDescriptor>(fd);
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed and the original stays open.
    const int listFd = ::dup(fd);
    if (listFd < 0) return;
    std::unique_ptr<DIR, DirCloser> d(::fdopendir(listFd));
    // A failed fdopendir has not taken the duplicate, so it is closed here.
    if (!d) {
        ::close(listFd);
        return;
    }
    while (dirent* e = readdir(d.get())) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        m_names.append(QFile::decodeName(QByteArray(e->d_name)));
        // m_folded[i] is always the folded form of m_names[i]; the index and the matchers rely on
        // that.
        m_folded.append(Folded(m_names.back()));
    }
}

SmallFileStatus DirectoryListing::ReadFile(const QString& name, qint64 maxBytes,
                                           QByteArray* out) const {
    // A directory that could not be opened makes every read Missing.
    if (!m_dirFd) return SmallFileStatus::Missing;
    return ReadRegularFileAt(m_dirFd->fd, Native(name), maxBytes, out);
}

DirectoryListing::Index DirectoryListing::BuildIndex(int offset, int length) const {
    Index index;
    // Names too short for the run keep -1 and are never linked.
    index.next.assign(static_cast<size_t>(m_folded.size()), -1);
    index.first.reserve(m_folded.size());
    // From the last name to the first, so that each chain runs in directory order.
    for (qsizetype i = m_folded.size() - 1; i >= 0; --i) {
        const QString& name = m_folded[i];
        if (name.size() < offset + length) continue;
        // operator[] inserts 0 for a new key, which means no name yet.
        int& head = index.first[QStringView(name).mid(offset, length)];
        if (head != 0) index.next[static_cast<size_t>(i)] = head - 1;
        head = static_cast<int>(i) + 1;
    }
    return index;
}

void DirectoryListing::PrepareIndex(int offset, int length) {
    // An invalid offset or length builds nothing; a key already present is not rebuilt.
    if (offset < 0 || length <= 0) return;
    auto [it, inserted] = m_prepared.try_emplace({offset, length});
    if (inserted) it->second = BuildIndex(offset, length);
}

const DirectoryListing::Index& DirectoryListing::IndexFor(int offset, int length) const {
    // m_prepared no longer changes once the listing is shared, so it is read without the lock.
    if (auto ready = m_prepared.find({offset, length}); ready != m_prepared.end())
        return ready->second;
    // The lock covers both the look-up and the build. The reference returned stays valid because
    // std::map nodes do not move when others are inserted.
    const std::lock_guard<std::mutex> lock(*m_indexLock);
    auto [it, inserted] = m_indexes.try_emplace({offset, length});
    if (inserted) it->second = BuildIndex(offset, length);
    return it->second;
}

void DirectoryListing::ForEachMatch(const QString& pattern,
                                    const std::function<bool(const QString&)>& f) const {
    const QString p = Folded(pattern);
    // A prefix of "?" and literal characters other than "." fixes where the
    // first literal run sits in every name that can match, so that run can be
    // looked up instead of scanning every name.
    int offset = 0;
    while (offset < p.size() && p[offset] != u'*' && p[offset] != u'.') {
        int run = 0;
        while (offset + run < p.size() && p[offset + run] != u'*' && p[offset + run] != u'?' &&
               p[offset + run] != u'.')
            ++run;
        // Shorter literal runs are passed over, and if no run of 4 or more is reached, the loop
        // falls back to a full scan.
        if (run >= 4) {
            const Index& index = IndexFor(offset, run);
            const auto hit = index.first.constFind(QStringView(p).mid(offset, run));
            // No name holds the run, so nothing matches and f is never called.
            if (hit == index.first.constEnd()) return;
            // Every candidate already agrees on the run; the prefix holds only
            // "?" (one character other than ".") and literals, so only the
            // rest of the pattern needs the full matcher.
            const QStringView prefix = QStringView(p).left(offset);
            const QStringView rest = QStringView(p).mid(offset + run);
            for (int i = *hit - 1; i >= 0; i = index.next[static_cast<size_t>(i)]) {
                const QString& name = m_folded[i];
                bool ok = true;
                for (qsizetype k = 0; k < offset && ok; ++k)
                    ok = prefix[k] == u'?' ? name[k] != u'.' : prefix[k] == name[k];
                if (ok && MatchFolded(rest, QStringView(name).mid(offset + run)) && !f(m_names[i]))
                    return;
            }
            // The indexed path is all that runs; the full scan below is skipped.
            return;
        }
        offset += run > 0 ? run : 1;
    }
    // Each name is tried in directory order until f returns false.
    for (int i = 0; i < m_folded.size(); ++i)
        if (MatchFolded(p, m_folded[i]) && !f(m_names[i])) return;
}

QStringList DirectoryListing::Match(const QString& pattern) const {
    QStringList out;
    ForEachMatch(pattern, [&](const QString& name) {
        out.append(name);
        return true;
    });
    return out;
}

DirectoryListing::FileDescriptor::~FileDescriptor() {
    if (fd >= 0) ::close(fd);
}

bool CopyFileOver(const QString& from, const QString& to) {
    // QFileInfo follows links, so a `from` that links to a regular file is copied.
    if (!QFileInfo(from).isFile()) return false;
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // A link is taken away (it holds nothing), so the copy lands here.
    if (QFileInfo(to).isSymLink() && !QFile::remove(to)) return false;
    // QSaveFile writes to a temporary file and renames it over `to` only on commit.
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly)) return false;
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            // Discards the temporary file, so `to` keeps its old content.
            out.cancelWriting();
            return false;
        }
        if (n == 0) break;
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    // commit also fails if any earlier write failed, and then `to` is not replaced.
    return out.commit();
}

}  // namespace telvanto
