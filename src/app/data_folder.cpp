#include "data_folder.h"

#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

namespace telvanto {

namespace {

// Where DataFile names files from; empty means the current directory, which
// start-up made the data folder.
QString DataFolderBase() {
    return QString();
}

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Opens with O_NOFOLLOW (and O_NONBLOCK, so a FIFO planted under the name
// cannot hang us) and keeps the descriptor only for a regular file.
int OpenRegularFd(const QString& path, int flags) {
    const int fd =
        ::open(Native(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool AdoptFd(QFile& file, const QString& path, int fd, QIODevice::OpenMode mode) {
    if (fd < 0) return false;
    file.setFileName(path);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

QString DataFile(const QString& name) {
    const QString base = DataFolderBase();
    if (base.isEmpty() || name.startsWith(u'/')) return ResolvePath(name);
    return ResolvePath(base.endsWith(u'/') ? base + name : base + u'/' + name);
}

bool EnterDataFolder(const QString& folder, QString* reason) {
    const std::filesystem::path path(Native(folder).toStdString());
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!ec) std::filesystem::current_path(path, ec);
    if (ec) {
        if (reason) *reason = QString::fromLocal8Bit(ec.message());
        return false;
    }
    return true;
}

int RemoveRegularFilesIn(const QString& dir) {
    // The folder is opened without following a link, and every entry is
    // looked at and removed relative to that open folder, so nothing is
    // deleted outside it even if names change meanwhile.
    const int dfd =
        ::open(Native(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) return 0;
    std::unique_ptr<DIR, DirCloser> d(::fdopendir(dfd));
    if (!d) {
        ::close(dfd);
        return 0;
    }
    int removed = 0;
    while (dirent* e = ::readdir(d.get())) {
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
    }
    return removed;
}

bool OpenScratchForWrite(QFile& file, const QString& path) {
    // Whatever holds the name now (a link, or a hard link that shares its
    // content with a file elsewhere) goes; the scratch file is always a new
    // file of ours.
    const QByteArray native = Native(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(native.constData());
    return AdoptFd(file, path, OpenRegularFd(path, O_WRONLY | O_CREAT | O_EXCL),
                   QIODevice::WriteOnly);
}

bool OpenRegularForRead(QFile& file, const QString& path) {
    return AdoptFd(file, path, OpenRegularFd(path, O_RDONLY), QIODevice::ReadOnly);
}

bool IsRegularFile(const QString& path) {
    struct stat st {};
    return ::lstat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace telvanto
