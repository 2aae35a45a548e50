#include "streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <utility>

namespace telvanto {

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    if (m_pos >= Size()) return 0;
    const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(Size() - m_pos));
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += static_cast<std::int64_t>(n);
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    const std::size_t end = static_cast<std::size_t>(m_pos) + count;
    if (end > m_data.size()) m_data.resize(end);
    if (count) std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos = static_cast<std::int64_t>(end);
    return count;
}

void TMemoryStream::SetSize(std::int64_t size) {
    m_data.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
    m_pos = std::min(m_pos, Size());
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool UniqueFd::Close() {
    if (m_fd < 0) return true;
    // Linux releases the descriptor even when close reports an error, so it
    // is never retried.
    const int rc = ::close(std::exchange(m_fd, -1));
    return rc == 0 || errno == EINTR;
}

TFileStream::TFileStream(const std::string& path, Mode mode)
    : m_fd(mode == Mode::Read
               ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
               : ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (!m_fd) throw std::runtime_error(std::strerror(errno));
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd.Get(), static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("read error: ") + std::strerror(errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::write(m_fd.Get(), static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void TFileStream::Seek(std::int64_t position) {
    ::lseek(m_fd.Get(), position, SEEK_SET);
}

std::int64_t TFileStream::Position() const {
    return ::lseek(m_fd.Get(), 0, SEEK_CUR);
}

std::int64_t TFileStream::Size() const {
    struct stat st {};
    return ::fstat(m_fd.Get(), &st) == 0 ? st.st_size : 0;
}

void TFileStream::SetSize(std::int64_t size) {
    if (::ftruncate(m_fd.Get(), size) != 0) throw std::runtime_error(std::strerror(errno));
}

namespace {

// A fresh name beside `path` for its new content: hidden, and ending in
// ".part" so that no job-file pattern takes it for a job file meanwhile.
std::string TemporaryName(const std::string& path, std::mt19937_64& random) {
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // Leave room in the 255 bytes a name may have.
    const std::string base = path.substr(folder.size()).substr(0, 200);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string tag(8, '0');
    for (char& c : tag) c = kLetters[random() % (sizeof kLetters - 1)];
    return folder + "." + base + "." + tag + ".part";
}

std::runtime_error SystemError(const char* what) {
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

TOutputFile::TOutputFile(const std::string& path) : m_path(path) {
    if (path.empty() || path.back() == '/') throw std::runtime_error("not a file name");
    struct stat old {};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    // What a link leads to decides only whether there is a file to replace:
    // a link to a device or pipe (/dev/stdout) is written through, a link to
    // a file or to nothing is replaced.
    struct stat target = old;
    const bool leadsSomewhere =
        exists && (!S_ISLNK(old.st_mode) || ::stat(path.c_str(), &target) == 0);
    if (leadsSomewhere && S_ISDIR(target.st_mode)) throw std::runtime_error("is a folder");
    if (leadsSomewhere && !S_ISREG(target.st_mode)) {
        m_stream = std::make_unique<TFileStream>(path, TFileStream::Mode::Create);
        return;
    }
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TemporaryName(path, random);
        // O_EXCL with O_NOFOLLOW: a name someone else placed there, link or
        // file, is never opened.
        UniqueFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd) {
            if (errno == EEXIST) continue;
            throw SystemError("cannot create a file there");
        }
        // The new content keeps the permissions of the file it replaces.
        if (exists && S_ISREG(old.st_mode)) ::fchmod(fd.Get(), old.st_mode & 0777);
        m_temp = std::move(temp);
        m_stream = std::make_unique<TFileStream>(std::move(fd));
        return;
    }
    throw std::runtime_error("no free temporary name");
}

TOutputFile::~TOutputFile() {
    m_stream.reset();
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

void TOutputFile::Commit() {
    if (!m_stream->Close()) throw SystemError("error closing the output");
    if (m_temp.empty()) return;
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0)
        throw SystemError("cannot replace the output");
    m_temp.clear();
}

}  // namespace telvanto
