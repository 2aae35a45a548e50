#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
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

// A stream over an open file.
class TFileStream : public TStream {
public:
    enum class Mode { Read, Create };
    // Throws std::runtime_error when the file cannot be opened.
    TFileStream(const std::string& path, Mode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    void Seek(std::int64_t position) override;
    std::int64_t Position() const override;
    std::int64_t Size() const override;
    void SetSize(std::int64_t size) override;

private:
    int m_fd = -1;
};

}  // namespace telvanto
