#include "archive.h"

#include "app/data_folder.h"
#include "platform/file_system.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace telvanto {

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now, for the error a close can report (a write the disk refused late).
    bool Close() {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }
};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

bool LstatOf(const QByteArray& path, struct stat* st) {
    return ::lstat(path.constData(), st) == 0;
}

bool Missing(const QByteArray& path) {
    struct stat st {};
    return !LstatOf(path, &st) && errno == ENOENT;
}

// Puts `from` under the name `to` only where no name stands there yet, and
// removes the name `from`. Within one file system; EXDEV is reported back.
// Where the file system cannot refuse an existing name by itself, a hard link
// does the same (link() never replaces); only a file system without either
// falls back to looking first.
MoveOutcome PlaceNoReplace(const QByteArray& from, const QByteArray& to, bool* crossDevice) {
    *crossDevice = false;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return MoveOutcome::Moved;
    if (errno == EEXIST) return MoveOutcome::TargetExists;
    if (errno == EXDEV) {
        *crossDevice = true;
        return MoveOutcome::Failed;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return MoveOutcome::Failed;

    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) == 0) return MoveOutcome::Moved;
        ::unlink(to.constData());
        return MoveOutcome::Failed;
    }
    if (errno == EEXIST) return MoveOutcome::TargetExists;
    if (errno == EXDEV) {
        *crossDevice = true;
        return MoveOutcome::Failed;
    }
    if (!Missing(to)) return MoveOutcome::TargetExists;
    return ::rename(from.constData(), to.constData()) == 0 ? MoveOutcome::Moved
                                                           : MoveOutcome::Failed;
}

// A name beside `to` that nothing else uses, for the copy under way.
QByteArray TempNameBeside(const QByteArray& to) {
    static std::atomic<unsigned> counter{0};
    const qsizetype slash = to.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray() : to.left(slash + 1);
    const QByteArray name = slash < 0 ? to : to.mid(slash + 1);
    return dir + "." + name.left(100) + ".part-" + QByteArray::number(::getpid()) + "-" +
           QByteArray::number(counter.fetch_add(1));
}

// Writes all of `n` bytes; false on any failure (a full disk among them).
bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Copies the open regular file `in` (of `st`) into a new file at `temp`,
// written through to the disk and checked for its size. False leaves nothing
// at `temp`.
bool CopyToNewFile(int in, const struct stat& st, const QByteArray& temp) {
    Fd out(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) return false;
    bool ok = true;
    qint64 copied = 0;
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const ssize_t r = ::read(in, buffer.data(), buffer.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0) break;
        if (!WriteAll(out.fd, buffer.data(), static_cast<size_t>(r))) {
            ok = false;
            break;
        }
        copied += r;
    }
    struct stat written {};
    ok = ok && ::fsync(out.fd) == 0 && ::fstat(out.fd, &written) == 0 &&
         copied == static_cast<qint64>(st.st_size) && written.st_size == st.st_size;
    if (ok) {
        // The archived file keeps what the user saw of it: its times and rights.
        ::fchmod(out.fd, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.fd, times);
    }
    ok = out.Close() && ok;
    if (!ok) ::unlink(temp.constData());
    return ok;
}

MoveOutcome ByCopy(const QByteArray& from, const QByteArray& to) {
    Fd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) return MoveOutcome::Failed;
    struct stat st {};
    // Only regular files are copied: a link, a FIFO or a device is not a job
    // file, and reading one could block or copy something from elsewhere.
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return MoveOutcome::Failed;
    const int flags = ::fcntl(in.fd, F_GETFL);
    if (flags >= 0) ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!Missing(to)) return MoveOutcome::TargetExists;

    const QByteArray temp = TempNameBeside(to);
    if (!CopyToNewFile(in.fd, st, temp)) return MoveOutcome::Failed;
    bool crossDevice = false;
    const MoveOutcome placed = PlaceNoReplace(temp, to, &crossDevice);
    if (placed != MoveOutcome::Moved) {
        ::unlink(temp.constData());
        return placed;
    }
    // The complete copy is in place: only now may the source go. If it
    // cannot, the copy goes again, so the file is in one place only.
    if (::unlink(from.constData()) != 0) {
        ::unlink(to.constData());
        return MoveOutcome::Failed;
    }
    return MoveOutcome::Moved;
}

QString WithSlash(const QString& path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

bool RealFolder(const QString& path) {
    struct stat st {};
    return LstatOf(Native(path), &st) && S_ISDIR(st.st_mode);
}

bool WriteReadMe(const QString& archiveDir) {
    QFile file;
    const QString path = ResolveFixedName(archiveDir, QStringLiteral("ReadMe.txt"));
    if (!OpenScratchForWrite(file, path)) return false;
    return file.write("Archive folder for Telvanto.\r\n") > 0;
}

// Visits the entries of `dir` one by one until `f` returns false; the
// directory is read as it goes, so a visit that stops early reads little of
// a large folder. `f` gets the entry's name and its own status (a link is
// not followed).
template <typename F>
void ForEachEntry(const QString& dir, F&& f) {
    const int dfd =
        ::open(Native(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return;
    std::unique_ptr<DIR, DirCloser> d(::fdopendir(dfd));
    if (!d) {
        ::close(dfd);
        return;
    }
    while (dirent* e = ::readdir(d.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const QString name = QFile::decodeName(e->d_name);
        if (!DosWildcardMatch(u"*.???", name)) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!f(name, st)) return;
    }
}

qint64 MTimeMsecs(const struct stat& st) {
    return static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

bool RealFoldersBelow(const QString& base, const QString& relative) {
    if (relative.isEmpty()) return false;
    const QString prefix = base.isEmpty() ? QString() : WithSlash(base);
    for (qsizetype i = relative.indexOf(u'/'); i > 0; i = relative.indexOf(u'/', i + 1))
        if (!RealFolder(prefix + relative.left(i))) return false;
    return RealFolder(prefix + relative);
}

MoveOutcome MoveFileNoReplace(const QString& from, const QString& to) {
    const QByteArray src = Native(from);
    const QByteArray dst = Native(to);
    struct stat st {};
    if (!LstatOf(src, &st) || S_ISDIR(st.st_mode)) return MoveOutcome::Failed;
    bool crossDevice = false;
    const MoveOutcome outcome = PlaceNoReplace(src, dst, &crossDevice);
    if (!crossDevice) return outcome;
    return ByCopy(src, dst);
}

MoveOutcome MoveFileByCopy(const QString& from, const QString& to) {
    return ByCopy(Native(from), Native(to));
}

QString ArchiveYearFolder(const QString& archiveDir, int year) {
    if (archiveDir.trimmed().isEmpty()) return {};
    return WithSlash(archiveDir) + QStringLiteral("%1").arg(year, 4, 10, QChar(u'0'));
}

int ArchiveOldFiles(const AppSettings& s, const QDateTime& now) {
    const QDateTime cutOff = now.toLocalTime().addDays(-s.ArchiveDays);
    const qint64 cutOffMsecs = cutOff.toMSecsSinceEpoch();
    QString root = ArchiveYearFolder(s.ArchiveDir, cutOff.date().year());
    if (root.isEmpty()) return 0;
    if (!DirExists(root)) {
        if (!MakeDir(root)) return 0;
        WriteReadMe(ResolvePath(s.ArchiveDir));
    }
    root = ResolvePath(root);
    if (!RealFolder(root)) return 0;

    QStringList folders;
    for (int n = 1; n <= s.TypeFolderCount; ++n) folders << QStringLiteral("type%1").arg(n);
    folders << QStringLiteral("Headers") << QStringLiteral("Documents")
            << QStringLiteral("Documents/Done");

    int moved = 0;
    const auto full = [&] { return moved >= kArchiveMovesPerStart; };
    for (const QString& folder : folders) {
        if (full()) break;
        const QString source = ResolvePath(folder);
        if (!RealFoldersBelow(QString(), source)) continue;
        QString target;  // made when the first old file of the folder turns up
        ForEachEntry(source, [&](const QString& name, const struct stat& st) {
            if (S_ISDIR(st.st_mode) || MTimeMsecs(st) >= cutOffMsecs) return true;
            if (full()) return false;
            if (target.isEmpty()) {
                const QString wanted = root + u'/' + folder;
                if (!MakeDir(wanted)) return false;
                target = ResolvePath(wanted);
                if (!RealFoldersBelow(root, target.mid(root.size() + 1))) return false;
            }
            if (MoveFileNoReplace(source + u'/' + name, target + u'/' + name) == MoveOutcome::Moved)
                ++moved;
            return true;
        });
    }
    return moved;
}

int ArchiveOldFiles(WorkflowContext& ctx) {
    return ArchiveOldFiles(ctx.state.settings, QDateTime::currentDateTime());
}

}  // namespace telvanto
