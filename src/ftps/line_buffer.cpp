/*
 * Queues received bytes up to a fixed capacity and splits them into lines ended by CR, LF or a
 * pair of them. Append fills the queue and NextLine consumes it from m_start. They share
 * m_swallow, so a pair split across two reads still ends only one line, and m_dropping, which
 * discards the tail of an over-long line.
 */
#include "line_buffer.h"

#include <algorithm>

namespace telvanto {

LineBuffer::LineBuffer(std::size_t capacity, std::string eol)
    : m_capacity(std::clamp<std::size_t>(capacity, 1, kMaxCapacity)), m_eol(std::move(eol)) {}

void LineBuffer::SetCapacity(std::size_t capacity) {
    m_capacity = std::clamp<std::size_t>(capacity, 1, kMaxCapacity);
}

std::size_t LineBuffer::FreeSpace() const {
    // Once SetCapacity shrinks the capacity below the held size, Size can exceed it, so this
    // returns 0 instead of wrapping round.
    return Size() >= m_capacity ? 0 : m_capacity - Size();
}

void LineBuffer::Compact() {
    // Erases the consumed prefix only when it is over 4096 bytes or over half the storage: with
    // 100 consumed of 150 held, 200 > 150 triggers it.
    if (m_start > 0 && (m_start > 4096 || m_start * 2 > m_data.size())) {
        m_data.erase(0, m_start);
        m_start = 0;
    }
}

std::size_t LineBuffer::Append(const char* data, std::size_t n) {
    std::size_t i = 0;
    if (m_dropping) {
        while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
        if (i == n) return n;
        m_dropping = false;
        // The line end found here may be half of a pair, so its partner is remembered to be
        // skipped as the next byte.
        m_swallow = data[i] == '\r' ? '\n' : '\r';
        ++i;
    }
    // A pair split across two reads: the partner of the last line end.
    if (m_swallow && i < n) {
        if (data[i] == m_swallow) ++i;
        m_swallow = 0;
    }
    const std::size_t take = std::min(n - i, FreeSpace());
    Compact();
    m_data.append(data + i, take);
    return i + take;
}

bool LineBuffer::NextLine(std::string& line) {
    const std::size_t size = Size();
    if (size == 0) return false;
    const char* p = m_data.data() + m_start;
    std::size_t end = 0;
    while (end < size && p[end] != '\r' && p[end] != '\n') ++end;
    if (end == size) {
        // A buffer that is not full may still receive the line's end. A full one can take no more,
        // so the line could never complete.
        if (size < m_capacity) return false;
        line.assign(p, size);  // a line as long as the buffer: delivered as it is
        Clear();
        m_dropping = true;
        return true;
    }
    line.assign(p, end);
    const char partner = p[end] == '\r' ? '\n' : '\r';
    std::size_t consumed = end + 1;
    if (consumed < size) {
        if (p[consumed] == partner) ++consumed;
    } else {
        m_swallow = partner;
    }
    m_start += consumed;
    if (m_start == m_data.size()) {
        m_data.clear();
        m_start = 0;
    }
    return true;
}

std::string LineBuffer::TakeAll() {
    std::string out = m_data.substr(m_start);
    Clear();
    return out;
}

void LineBuffer::Clear() {
    m_data.clear();
    m_start = 0;
}

void LineBuffer::Reset() {
    Clear();
    m_swallow = 0;
    m_dropping = false;
}

}  // namespace telvanto
