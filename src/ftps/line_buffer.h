#pragma once

#include <cstddef>
#include <string>

namespace telvanto {

// The receive buffer of a connection: a byte queue of fixed capacity (the
// longest line). With an end-of-line marker it hands out lines: a CR or LF
// ends a line, and the other one of the pair right after it is swallowed,
// also when it arrives with the next read. A line that fills the whole
// buffer without an end comes out as it is, and the rest of that line is
// dropped (it would otherwise be taken for lines of its own). Without a
// marker it hands out whatever it holds.
class LineBuffer {
public:
    static constexpr std::size_t kDefaultCapacity = 2048;
    static constexpr std::size_t kMaxCapacity = 65536;

    explicit LineBuffer(std::size_t capacity = kDefaultCapacity, std::string eol = "\r\n");

    bool LineMode() const { return !m_eol.empty(); }
    std::size_t Capacity() const { return m_capacity; }
    // Changes the capacity; the content is kept when it fits.
    void SetCapacity(std::size_t capacity);
    void SetEol(std::string eol) { m_eol = std::move(eol); }
    std::size_t FreeSpace() const;
    bool Empty() const { return Size() == 0; }
    std::size_t Size() const { return m_data.size() - m_start; }

    // Appends received bytes; returns how many fitted.
    std::size_t Append(const char* data, std::size_t n);
    // The next complete (or buffer-filling) line without its end, in line mode.
    bool NextLine(std::string& line);
    // Everything buffered, in chunk mode (or the rest, at a close).
    std::string TakeAll();
    void Clear();
    // Empties the buffer and forgets any line end still to be swallowed.
    void Reset();

private:
    void Compact();

    std::size_t m_capacity;
    std::string m_eol;
    std::string m_data;
    std::size_t m_start = 0;
    char m_swallow = 0;       // the partner of the last line end, if it may still come
    bool m_dropping = false;  // skipping the rest of a line cut at the capacity
};

}  // namespace telvanto
