#include "sftp_write_pipeline.h"

#include <cstring>

namespace telvanto {

namespace {

void Put32(char* at, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) at[i] = static_cast<char>(v & 0xff);
}

void Put64(char* at, std::uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) at[i] = static_cast<char>(v & 0xff);
}

std::uint32_t Get32(const char* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(at[i]);
    return v;
}

// A status answer: length, type, id, code (its message and language follow).
constexpr std::uint32_t kStatusHead = 4 + 1 + 4 + 4;
// More than any status answer needs; a longer one is not a status.
constexpr std::uint32_t kLongestAnswer = 64 * 1024;

}  // namespace

SftpWritePipeline::SftpWritePipeline(sftp_file file, int inFlight, std::uint32_t block)
    : m_file(file), m_inFlight(inFlight), m_offset(file->offset) {
    m_packet.reserve(64 + ssh_string_len(file->handle) + block);
}

bool SftpWritePipeline::Send(const char* data, std::uint32_t length) {
    // SSH_FXP_WRITE: length, type, id, handle, offset, data.
    const auto handleLength = static_cast<std::uint32_t>(ssh_string_len(m_file->handle));
    const std::uint32_t head = 4 + 1 + 4 + 4 + handleLength + 8 + 4;
    sftp_session sftp = m_file->sftp;
    // The session's own counter: libssh's next requests take later numbers.
    const std::uint32_t id = ++sftp->id_counter;
    m_packet.resize(head + length);
    char* p = m_packet.data();
    Put32(p, head - 4 + length);
    p[4] = static_cast<char>(SSH_FXP_WRITE);
    Put32(p + 5, id);
    Put32(p + 9, handleLength);
    std::memcpy(p + 13, ssh_string_data(m_file->handle), handleLength);
    Put64(p + 13 + handleLength, m_offset);
    Put32(p + 21 + handleLength, length);
    std::memcpy(p + head, data, length);
    if (ssh_channel_write(sftp->channel, m_packet.data(),
                          static_cast<std::uint32_t>(m_packet.size())) !=
        static_cast<int>(m_packet.size())) {
        m_status = -1;
        return false;
    }
    m_pending.push_back({id, length});
    m_offset += length;
    m_file->offset = m_offset;
    return true;
}

bool SftpWritePipeline::Read(char* into, std::uint32_t length) {
    while (length > 0) {
        const int n = ssh_channel_read(m_file->sftp->channel, into, length, 0);
        if (n <= 0) return false;  // cut, or no answer in the session's time
        into += n;
        length -= static_cast<std::uint32_t>(n);
    }
    return true;
}

bool SftpWritePipeline::TakeAnswer() {
    if (m_pending.empty()) return true;
    const Request request = m_pending.front();
    m_pending.pop_front();
    char head[kStatusHead];
    if (!Read(head, kStatusHead)) {
        m_status = -1;
        return false;
    }
    const std::uint32_t length = Get32(head);
    // The server answers in order (OpenSSH does): an answer to another
    // request, or no status, leaves the session out of step.
    if (length < kStatusHead - 4 || length > kLongestAnswer ||
        static_cast<unsigned char>(head[4]) != SSH_FXP_STATUS || Get32(head + 5) != request.id) {
        m_status = -1;
        return false;
    }
    std::vector<char> rest(length - (kStatusHead - 4));
    if (!Read(rest.data(), static_cast<std::uint32_t>(rest.size()))) {
        m_status = -1;
        return false;
    }
    const auto code = static_cast<int>(Get32(head + 9));
    if (code != SSH_FX_OK) {
        if (m_status == SSH_FX_OK) m_status = code;
        return false;
    }
    m_confirmed += request.length;
    return true;
}

bool SftpWritePipeline::Finish() {
    bool ok = true;
    // Every answer is taken, also after a failure: the session goes on.
    while (!m_pending.empty() && m_status != -1) ok = TakeAnswer() && ok;
    return ok && m_status == SSH_FX_OK;
}

bool SftpWritePipeline::Abandon() {
    while (!m_pending.empty() && m_status != -1) TakeAnswer();
    return m_status != -1;
}

}  // namespace telvanto
