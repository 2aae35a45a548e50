#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace telvanto {

// A seekable byte stream whose size can be set, as the stream transforms need.
class TStream {
public:
    virtual ~TStream() = default;
    // Bytes read; 0 at the end. Throws on a read error.
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Bytes written; fewer than asked means the medium is full or failed.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    virtual void Seek(std::int64_t position) = 0;
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t Size() const = 0;
    virtual void SetSize(std::int64_t size) = 0;
};

// A stream held in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string data) : m_data(data.begin(), data.end()) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    void Seek(std::int64_t position) override { m_pos = position < 0 ? 0 : position; }
    std::int64_t Position() const override { return m_pos; }
    std::int64_t Size() const override { return static_cast<std::int64_t>(m_data.size()); }
    void SetSize(std::int64_t size) override;
    std::string Data() const { return std::string(m_data.begin(), m_data.end()); }

private:
    std::vector<std::uint8_t> m_data;
    std::int64_t m_pos = 0;
};

// An open file descriptor, closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Close(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    // False when the system reports an error on closing (written data may be lost).
    bool Close();

private:
    int m_fd = -1;
};

// A stream over an open file.
class TFileStream : public TStream {
public:
    enum class Mode { Read, Create };
    // Throws std::runtime_error when the file cannot be opened.
    TFileStream(const std::string& path, Mode mode);
    explicit TFileStream(UniqueFd fd) : m_fd(std::move(fd)) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    void Seek(std::int64_t position) override;
    std::int64_t Position() const override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;
    // False when the system reports an error on closing.
    bool Close() { return m_fd.Close(); }

private:
    UniqueFd m_fd;
};

// The output of a file transform. A new file does not take the place of the
// old one until it is complete: it is written under a fresh name in the same
// folder, created exclusively and never through a symbolic link, and
// `Commit` renames it onto the output's name. Until then the old file stays
// whole; dropped without `Commit`, the new one is removed. A symbolic link
// at the output's name is itself replaced, so nothing is ever written
// through it into another file. An output that is, or links to, a device or
// a pipe (/dev/stdout) has no content to keep and is written in place.
class TOutputFile {
public:
    // Throws std::runtime_error when no file can be made there.
    explicit TOutputFile(const std::string& path);
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    TStream& Stream() { return *m_stream; }
    // Puts the new content in place. Throws std::runtime_error on failure, and
    // then the old file is still there.
    void Commit();

private:
    std::string m_path;
    std::string m_temp;  // empty when writing in place or once committed
    std::unique_ptr<TFileStream> m_stream;
};

}  // namespace telvanto
