/*
 * Runs one nonblocking TCP client connection that a poll loop drives: the host resolves to a list
 * of candidate addresses, and these are tried in turn until one connects. CollectPollFds reports
 * the descriptor and the events it wants. HandlePollEvent then finishes a pending connect, moves
 * on to the next candidate when one fails, drains incoming data, or signals that writing may
 * resume. Results reach the OnRawReceived, OnPeerClosed, OnDisconnected and OnReadyToSend hooks.
 * m_fd < 0 means no connection, and CloseSocket resets every connection flag together. Host and
 * port can change only while no socket is open.
 */
#include "socket_layer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace telvanto {

void RegisterPort(CAsyncTcpPort* port);
void UnregisterPort(CAsyncTcpPort* port);

CAsyncTcpPort::CAsyncTcpPort() {
    RegisterPort(this);
}

CAsyncTcpPort::~CAsyncTcpPort() {
    UnregisterPort(this);
    if (m_fd >= 0) ::close(m_fd);
}

int CAsyncTcpPort::SetRemoteHost(const std::string& host) {
    ClearError();
    if (m_fd >= 0)
        return SetError(
            ftps_error::kRemoteHostBusy,
            "You cannot change the RemoteHost at this time. A connection is in progress.");
    m_remoteHostText = BareHost(host);
    m_candidate = 0;
    const int rc = Resolve(host, &m_remoteAddresses);
    if (rc != 0) return SetSocketError(rc);
    return 0;
}

NetAddress CAsyncTcpPort::RemoteAddress() const {
    // An index past the end, which includes an empty address list, yields a default-constructed
    // NetAddress.
    return m_candidate < m_remoteAddresses.size() ? m_remoteAddresses[m_candidate] : NetAddress();
}

int CAsyncTcpPort::SetRemotePort(int port) {
    ClearError();
    if (m_fd >= 0)
        return SetError(
            ftps_error::kRemotePortBusy,
            "You cannot change the RemotePort at this time. A connection is in progress.");
    m_remotePort = port;
    return 0;
}

NetAddress CAsyncTcpPort::LocalAddress() const {
    if (m_fd < 0) return {};
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // Both a closed socket and a failed getsockname give an empty address.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    return NetAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&a));
}

void CAsyncTcpPort::ApplyOptions() {
    int on = 1;
    if (m_keepAlive) ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(m_fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    // Closing returns at once and the system completes the close.
    linger l{0, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    // Buffers are made at least as large as asked. A fixed size would also
    // switch off the system's own tuning, which grows them far beyond that
    // on fast links, so a system default that is already larger is kept.
    auto atLeast = [this](int option, int size) {
        int current = 0;
        socklen_t len = sizeof current;
        // A size of 2048 or less leaves the system default alone. For example, asking for 65536
        // when the socket already has 131072 keeps 131072. If getsockopt fails, the asked size is
        // set anyway.
        if (size > 2048 &&
            (::getsockopt(m_fd, SOL_SOCKET, option, &current, &len) != 0 || current < size))
            ::setsockopt(m_fd, SOL_SOCKET, option, &size, sizeof size);
    };
    atLeast(SO_RCVBUF, m_receiveBufferSize);
    atLeast(SO_SNDBUF, m_sendBufferSize);
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int CAsyncTcpPort::Connect() {
    ClearError();
    if (m_fd >= 0)
        return SetError(
            ftps_error::kAlreadyConnected,
            "Already connected. If you want to reconnect, close the current connection first.");
    // Every Connect starts again from the first resolved address.
    m_candidate = 0;
    if (RemoteAddress().IsUnspecified())
        return SetError(ftps_error::kAddressZero, "The RemoteHost address is invalid (0.0.0.0).");
    if (m_remotePort == 0)
        return SetError(ftps_error::kPortZero,
                        "RemotePort can't be zero. Please specify a valid service port number.");
    return ConnectCandidate();
}

int CAsyncTcpPort::ConnectCandidate() {
    // A candidate that fails at once is closed, and the loop moves to the next one. With three
    // addresses where the first two fail in socket, bind or connect and the third gives
    // EINPROGRESS, the call returns 0 with m_candidate at 2. The loop fails only once the last
    // candidate has failed.
    for (;; ++m_candidate) {
        const NetAddress target = RemoteAddress();
        // An early return from this lambda can leave m_fd open. The CloseSocket below closes it
        // before the next try.
        const int code = [&] {
            m_fd = ::socket(target.SocketFamily(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (m_fd < 0) return WinsockCodeFromErrno(errno);
            const bool bindAddress =
                !m_localAddress.IsNone() && m_localAddress.GetFamily() == target.GetFamily();
            if (bindAddress || m_localPort != 0) {
                // A local port with no local address of the target's family binds a default
                // address of that family: NetAddress() for IPv4 targets, V6({}) for IPv6 ones.
                const NetAddress any = target.IsV6() ? NetAddress::V6({}) : NetAddress();
                sockaddr_storage local{};
                const unsigned len =
                    (bindAddress ? m_localAddress : any).ToSockaddr(m_localPort, &local);
                if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), len) != 0)
                    return WinsockCodeFromErrno(errno);
            }
            ApplyOptions();
            sockaddr_storage remote{};
            const unsigned len = target.ToSockaddr(m_remotePort, &remote);
            // EINPROGRESS counts as success. The outcome arrives later as POLLOUT or an error in
            // HandlePollEvent.
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), len) != 0 &&
                errno != EINPROGRESS)
                return WinsockCodeFromErrno(errno);
            return 0;
        }();
        if (code == 0) {
            m_connecting = true;
            // CheckConnectProgress measures from this time to decide when to give up on this
            // candidate.
            m_candidateSince = NowMs();
            return 0;
        }
        CloseSocket();
        if (m_candidate + 1 >= m_remoteAddresses.size()) return SetSocketError(code);
    }
}

void CAsyncTcpPort::CloseSocket() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_connected = false;
    m_connecting = false;
    m_wantWrite = false;
    // Resetting every flag here keeps write interest and pending errors from carrying into the
    // next connection.
    m_pendingError = 0;
}

int CAsyncTcpPort::Disconnect(int error) {
    if (m_fd < 0) return 0;
    const bool wasUp = m_connected;
    // Buffered data is drained first. The drain may see the peer's close and call OnPeerClosed,
    // which can close the socket itself.
    if (wasUp && m_acceptData) DrainSocket();
    if (m_fd < 0) return 0;  // the drain saw the peer close and reported it
    CloseSocket();
    // OnDisconnected fires only for a connection that was fully up, never for one still
    // connecting.
    if (wasUp) OnDisconnected(error);
    return 0;
}

void CAsyncTcpPort::OnConnectCompleted(int error) {
    m_connecting = false;
    if (error != 0) {
        CloseSocket();
        SetSocketError(error);
        FireConnectionStatus("Remote host connection failed.", error, WinsockErrorText(error));
        return;
    }
    m_connected = true;
    FireConnectionStatus("Remote host connection complete.", 0, "OK");
}

int CAsyncTcpPort::SendRaw(const char* data, std::size_t n, std::size_t* sent) {
    *sent = 0;
    if (!m_connected) return SetSocketError(ftps_error::kNotConnected);
    if (n == 0) return 0;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE signal.
    const ssize_t rc = ::send(m_fd, data, n, MSG_NOSIGNAL);
    if (rc < 0) {
        // EINTR is treated like a full buffer. m_wantWrite makes the next poll wait for POLLOUT.
        if (errno == EAGAIN || errno == EINTR) {
            m_wantWrite = true;
            return ftps_error::kWouldBlock;
        }
        return SetSocketError(WinsockCodeFromErrno(errno));
    }
    *sent = static_cast<std::size_t>(rc);
    if (rc > 0) PushDeadline();
    // A partial send sets *sent and reports kWouldBlock, so the caller must advance by *sent.
    if (*sent < n) {
        m_wantWrite = true;
        return ftps_error::kWouldBlock;
    }
    return 0;
}

// For example, with 10000 bytes of which 6000 are taken, one pump step runs and then the remaining
// 4000 are offered. If the pump says stop, the call returns kStopped with the pump's text, and
// bytes already sent stay sent.
int CAsyncTcpPort::SendAllRaw(const char* data, std::size_t n, CWsock& pump) {
    std::size_t done = 0;
    while (done < n) {
        std::size_t sent = 0;
        const int rc = SendRaw(data + done, n - done, &sent);
        done += sent;
        if (rc == 0) continue;
        if (rc != ftps_error::kWouldBlock) return rc;
        if (!pump.PumpStep(kPumpWaitMs)) return SetError(ftps_error::kStopped, pump.LastText());
    }
    return 0;
}

int CAsyncTcpPort::SendUrgent(const char* data, std::size_t n) {
    if (!m_connected) return SetSocketError(ftps_error::kNotConnected);
    if (::send(m_fd, data, n, MSG_OOB | MSG_NOSIGNAL) < 0)
        return SetSocketError(WinsockCodeFromErrno(errno));
    return 0;
}

void CAsyncTcpPort::CollectPollFds(std::vector<pollfd>& fds) {
    if (m_fd < 0) return;
    short events = 0;
    // While connecting, POLLOUT signals that the connect has finished. The descriptor is listed
    // even with no events, so that poll still reports errors and hang-ups.
    if (m_connecting || m_wantWrite) events |= POLLOUT;
    if (m_connected && WantsRead()) events |= POLLIN;
    fds.push_back({m_fd, events, 0});
}

void CAsyncTcpPort::DrainSocket() {
    // m_reading keeps a handler called from inside the loop from starting a second drain.
    if (m_reading || m_fd < 0) return;
    // The reader does not re-enter itself; the mark goes also when a
    // handler throws (out of memory), or the connection would never read again.
    struct ReadingMark {
        bool& flag;
        explicit ReadingMark(bool& f) : flag(f) { flag = true; }
        ~ReadingMark() { flag = false; }
    } mark(m_reading);
    for (;;) {
        // Reading stops when the subclass has no room or an interrupt was asked; the data stays in
        // the socket for later.
        if (!m_acceptData || InterruptRequested() || !WantsRead()) break;
        const std::size_t want = ReadChunkSize();
        if (m_readBuffer.size() < want) m_readBuffer.resize(want);
        char* buf = m_readBuffer.data();
        const ssize_t n = ::recv(m_fd, buf, want, 0);
        if (n > 0) {
            PushDeadline();
            OnRawReceived(buf, static_cast<std::size_t>(n));
            // The handler may have closed the connection.
            if (m_fd < 0) break;
            // A short read suggests the socket is empty, which saves one more recv that would only
            // return EAGAIN.
            if (static_cast<std::size_t>(n) < want) break;
            continue;
        }
        if (n == 0) {
            // Still marked as reading: the close drains nothing more. Asking
            // the socket for its error cleared it: the end is told with it.
            const int error = m_pendingError;
            m_pendingError = 0;
            OnPeerClosed(error);
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        const int code = WinsockCodeFromErrno(errno);
        // An abort, a reset or a socket that is no longer valid ends the connection without an
        // error event.
        if (code != ftps_error::kConnectionAborted && code != ftps_error::kConnectionReset &&
            code != ftps_error::kNotSocket)
            FireError(code, "socket error in recv: " + std::to_string(code));
        OnPeerClosed(code);
        return;
    }
}

// Runs only while connecting with another candidate left, and only once the current one has waited
// kNextAddressAfterMs. That wait then counts as a timeout.
void CAsyncTcpPort::CheckConnectProgress() {
    if (!m_connecting || m_candidate + 1 >= m_remoteAddresses.size() ||
        NowMs() - m_candidateSince < kNextAddressAfterMs)
        return;
    NextCandidate(ftps_error::kTimedOut);
}

void CAsyncTcpPort::NextCandidate(int code) {
    // This address did not answer: the next one of the host is tried.
    CloseSocket();
    ++m_candidate;
    if (ConnectCandidate() == 0) return;
    // If every remaining candidate fails at once, the error last recorded is reported; otherwise
    // the code that caused the switch is.
    OnConnectCompleted(LastCode() ? LastCode() : code);
}

void CAsyncTcpPort::HandlePollEvent(int fd, short revents) {
    // Events for other descriptors in a shared poll set are ignored.
    if (fd != m_fd) return;
    if (m_connecting) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
            // Reading SO_ERROR gives the connect result; 0 means connected.
            const int code = err == 0 ? 0 : WinsockCodeFromErrno(err);
            if (code != 0 && m_candidate + 1 < m_remoteAddresses.size())
                NextCandidate(code);
            else
                OnConnectCompleted(code);
        }
        return;
    }
    if (!m_connected) return;
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        if (revents & POLLERR) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                // Keeping the error lets a read that returns 0 during the drain report this error
                // instead of a clean close. If the drain did not close the socket, the error is
                // reported here.
                m_pendingError = WinsockCodeFromErrno(err);
                DrainSocket();
                if (m_fd >= 0) OnPeerClosed(m_pendingError);
                m_pendingError = 0;
                return;
            }
        }
        // A hang-up is seen by the read that returns 0, once the data before
        // it has been taken; nothing is dropped while the reader has no room.
        DrainSocket();
        if (m_fd < 0) return;
    }
    if (m_fd >= 0 && (revents & POLLOUT)) {
        // The flag is cleared before OnReadyToSend, which can set it again through another short
        // send.
        m_wantWrite = false;
        OnReadyToSend();
    }
}

}  // namespace telvanto
