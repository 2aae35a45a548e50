#include "streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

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

TFileStream::TFileStream(const std::string& path, Mode mode) {
    m_fd = mode == Mode::Read ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC)
                              : ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) throw std::runtime_error(std::strerror(errno));
}

TFileStream::~TFileStream() {
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_fd, static_cast<char*>(buffer) + done, count - done);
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
        const ssize_t n = ::write(m_fd, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void TFileStream::Seek(std::int64_t position) { ::lseek(m_fd, position, SEEK_SET); }

std::int64_t TFileStream::Position() const { return ::lseek(m_fd, 0, SEEK_CUR); }

std::int64_t TFileStream::Size() const {
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 ? st.st_size : 0;
}

void TFileStream::SetSize(std::int64_t size) {
    if (::ftruncate(m_fd, size) != 0) throw std::runtime_error(std::strerror(errno));
}

}  // namespace telvanto
