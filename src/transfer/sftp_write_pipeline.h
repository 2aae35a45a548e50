// Writes of one open SFTP file with several requests in flight. libssh 0.10
// writes a block and waits for the server's answer before the next one, so
// an upload would pay a round trip per block; here the write requests go out
// on the session's channel while the answers of the earlier ones travel.
// Used by the SFTP engine only: it includes libssh.
#pragma once

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace telvanto {

// Contract: while a pipeline has requests in flight nothing else may use the
// session: the answers are read here, straight from the channel, and libssh
// never sees them (it would refuse an answer to a request it did not send).
// Every answer is taken before the pipeline's owner gives the session back:
// Finish (all of them, the first failure reported) or Abandon (after a
// Cancel). A false result means the transfer failed; Status() then says how.
class SftpWritePipeline {
public:
    // `inFlight` requests at most, each of up to `block` bytes.
    SftpWritePipeline(sftp_file file, int inFlight, std::uint32_t block);

    // Whether another request may go out without waiting for an answer.
    bool HasRoom() const { return static_cast<int>(m_pending.size()) < m_inFlight; }
    // Sends a write of `data` at the next offset.
    bool Send(const char* data, std::uint32_t length);
    // Waits for the oldest answer; false when it is a failure or none came.
    bool TakeAnswer();
    bool Idle() const { return m_pending.empty(); }
    // Bytes the server has confirmed.
    std::int64_t Confirmed() const { return m_confirmed; }
    // Takes every answer still due; false at the first failure.
    bool Finish();
    // Takes every answer still due, whatever they say, so that the session
    // stays in step after a Cancel; false when the connection failed.
    bool Abandon();

    // The SFTP status of the failure (SSH_FX_...), or -1 when the connection
    // failed or the server answered out of turn.
    int Status() const { return m_status; }

private:
    bool Read(char* into, std::uint32_t length);

    sftp_file m_file;
    int m_inFlight;
    std::vector<char> m_packet;
    struct Request {
        std::uint32_t id;
        std::uint32_t length;
    };
    std::deque<Request> m_pending;
    std::uint64_t m_offset;
    std::int64_t m_confirmed = 0;
    int m_status = SSH_FX_OK;
};

}  // namespace telvanto
