// The TLS half of a connection and the listening socket of active transfers.
#include "socket_layer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace telvanto {

// No close_notify is sent. The session and any queued records are dropped first, and then the
// base-class Disconnect closes the socket, skipping this class's Disconnect, which would try to
// say goodbye. The error is recorded last, so LastCode reports it.
void CInternalTcpPort::AbortTls(int code, const std::string& text) {
    // No goodbye on a connection whose TLS failed: the socket just closes.
    m_tlsState = TlsState::Off;
    m_tls.reset();
    m_rawBacklog.clear();
    CAsyncTcpPort::Disconnect(code);
    SetError(code, text);
}

// Runs before the socket connects. Setting Handshaking here is what lets OnConnectCompleted start,
// or hold, the handshake once the socket is up. A port already in a TLS state refuses, and a
// missing factory or session is reported as kNoSecurityLibrary.
int CInternalTcpPort::PrepareTls() {
    if (!m_tlsEnabled) return 0;
    if (m_tlsState != TlsState::Off)
        return SetError(
            ftps_error::kAlreadyConnected,
            "Already connected. If you want to reconnect, close the current connection first.");
    m_tls = m_tlsFactory ? m_tlsFactory(*this) : nullptr;
    if (!m_tls)
        return SetError(ftps_error::kNoSecurityLibrary, "The security library could not be loaded");
    m_tlsState = TlsState::Handshaking;
    FireSSLStatus("Attempting to connect to server.");
    return 0;
}

int CInternalTcpPort::Connect() {
    ClearError();
    if (const int rc = PrepareTls()) return rc;
    const int rc = CAsyncTcpPort::Connect();
    // Undoing the preparation matters because OpenPassive calls Connect again after a failure.
    // Left in Handshaking, that second PrepareTls would fail with kAlreadyConnected.
    if (rc != 0) {
        m_tlsState = TlsState::Off;
        m_tls.reset();
    }
    return rc;
}

// Starts TLS on a socket that is already connected and begins the handshake at once. ClearError
// runs first, so the LastCode returned reflects only what the handshake recorded, for example a
// failure through AbortTls.
int CInternalTcpPort::StartTls() {
    ClearError();
    if (!m_connected) return SetSocketError(ftps_error::kNotConnected);
    m_tls = m_tlsFactory ? m_tlsFactory(*this) : nullptr;
    if (!m_tls)
        return SetError(ftps_error::kNoSecurityLibrary, "The security library could not be loaded");
    m_tlsEnabled = true;
    m_tlsState = TlsState::Handshaking;
    BeginHandshake();
    return LastCode();
}

void CInternalTcpPort::OnConnectCompleted(int error) {
    CAsyncTcpPort::OnConnectCompleted(error);
    // A failed connect that had TLS prepared reports the failure and drops the session, so the
    // next Connect can prepare again.
    if (error != 0) {
        if (m_tlsState != TlsState::Off) {
            FireConnectionStatus("Connection to host failed.", error, WinsockErrorText(error));
            m_tlsState = TlsState::Off;
            m_tls.reset();
        }
        return;
    }
    if (m_tlsState == TlsState::Handshaking) {
        FireSSLStatus("Socket connection established.");
        // Active transfers call HoldHandshake(true) before listening. The accepted socket then
        // waits here until ReleaseHandshake starts the handshake.
        if (m_holdHandshake)
            m_handshakePending = true;
        else
            BeginHandshake();
    } else {
        // Without TLS, the connection is ready as soon as the socket is.
        OnReady();
    }
}

void CInternalTcpPort::ReleaseHandshake() {
    m_holdHandshake = false;
    // Only a handshake that was actually deferred, is still pending and still has a connected
    // socket is started. Otherwise only the hold is lifted.
    if (m_handshakePending && m_tlsState == TlsState::Handshaking && m_connected) {
        m_handshakePending = false;
        BeginHandshake();
    }
}

void CInternalTcpPort::QueueRaw(const std::string& bytes) {
    m_rawBacklog += bytes;
    FlushBacklog();
}

// Sends as much of the backlog as the socket takes and erases that prefix. The rest waits for
// OnReadyToSend or the next flush. With no socket the backlog is kept and 0 is returned.
int CInternalTcpPort::FlushBacklog() {
    if (m_rawBacklog.empty() || m_fd < 0) return 0;
    std::size_t sent = 0;
    const int rc = SendRaw(m_rawBacklog.data(), m_rawBacklog.size(), &sent);
    m_rawBacklog.erase(0, sent);
    return rc;
}

void CInternalTcpPort::BeginHandshake() {
    FireSSLStatus("Starting secure channel handshake.");
    std::string out;
    const TlsSession::Step step = m_tls->Start(out);
    if (!out.empty()) {
        FireSSLStatus("Sending " + std::to_string(out.size()) + " bytes of handshake data.");
        QueueRaw(out);
    }
    // Step is acted on even with no further input, because a session may finish or fail on its
    // first call.
    HandshakeStep(step, {});
}

void CInternalTcpPort::HandshakeStep(TlsSession::Step step, const std::string& toSend) {
    if (!toSend.empty()) {
        FireSSLStatus("Sending " + std::to_string(toSend.size()) + " handshake bytes.");
        QueueRaw(toSend);
    }
    // Continue means more handshake data from the server is needed.
    if (step == TlsSession::Step::Continue) return;
    if (step == TlsSession::Step::Failed) {
        const std::string text = m_tls->LastError();
        FireError(ftps_error::kHandshake, text);
        FireConnectionStatus("SSL handshake failed.", ftps_error::kHandshake, text);
        AbortTls(ftps_error::kHandshake, text);
        return;
    }
    const TlsPeerCertificate& cert = m_tls->PeerCertificate();
    if (cert.result != 0)
        FireError(ftps_error::kCertificateVerify,
                  "error verifying server certificate: " + HexCode(cert.result));
    // The certificate is accepted when its checks passed, or when it matches the pinned DER
    // exactly. Then the application handler gets the final word.
    bool accepted =
        cert.result == 0 || (!m_acceptServerCert.empty() && cert.der == m_acceptServerCert);
    accepted = FireSSLServerAuthentication(cert, accepted);
    if (!accepted) {
        FireSSLStatus("Server certificate verification failed. Aborting connection...");
        AbortTls(ftps_error::kHandshake,
                 "Server certificate verification failed. Connection aborted.");
        return;
    }
    m_tlsState = TlsState::Established;
    FireSSLStatus(m_tls->NegotiatedParameters());
    FireConnectionStatus("SSL handshake complete.", 0, "OK");
    OnReady();
    // Application data that came with the last handshake record.
    if (m_tlsState == TlsState::Established) OnRawReceived(nullptr, 0);
}

void CInternalTcpPort::OnRawReceived(const char* data, std::size_t n) {
    if (m_tlsState == TlsState::Off) {
        if (n) OnReceived(data, n);
        return;
    }
    std::string out;
    if (m_tlsState == TlsState::Handshaking) {
        FireSSLStatus("Receiving " + std::to_string(n) + " bytes of handshake data.");
        // During the handshake every byte goes to the session, and any reply it produces is queued
        // by HandshakeStep.
        const TlsSession::Step step = m_tls->Handshake(data, n, out);
        HandshakeStep(step, out);
        return;
    }
    std::string plain;
    bool closed = false;
    if (!m_tls->Decrypt(data, n, plain, out, &closed)) {
        const std::string text =
            "error decrypting data (error " + HexCode(m_tls->LastErrorCode()) + ")";
        FireError(ftps_error::kDecrypt, text);
        AbortTls(ftps_error::kDecrypt, text);
        return;
    }
    // Records the session must send in answer while decrypting go out before the plaintext is
    // handed on.
    if (!out.empty()) QueueRaw(out);
    if (!plain.empty()) OnReceived(plain.data(), plain.size());
    // The peer's close_notify is acted on only if delivering the plaintext left the session
    // established.
    if (closed && m_tlsState == TlsState::Established) OnPeerTlsClosed();
}

void CInternalTcpPort::OnPeerClosed(int error) {
    // A close before the handshake finishes is treated as a handshake failure. AbortTls already
    // disconnects, so the base handler is not reached.
    if (m_tlsState == TlsState::Handshaking) {
        const std::string text = "Server disconnected before handshake completion [" +
                                 HexCode(static_cast<std::uint32_t>(error)) + "].";
        FireError(ftps_error::kHandshake, text);
        FireConnectionStatus("SSL handshake failed.", ftps_error::kHandshake, text);
        AbortTls(ftps_error::kHandshake, text);
        return;
    }
    if (m_tlsState == TlsState::Established) {
        FireConnectionStatus("SSL connection terminated.", error,
                             error ? WinsockErrorText(error) : "OK");
        m_tlsState = TlsState::Off;
        m_tls.reset();
        m_rawBacklog.clear();
    }
    CAsyncTcpPort::OnPeerClosed(error);
}

int CInternalTcpPort::Disconnect(int error) {
    // close_notify goes out at most once per connection; after ShutdownSend has sent it,
    // m_closeNotifySent skips it here. Only one flush is tried.
    if (m_tlsState == TlsState::Established && m_tls && m_fd >= 0 && !m_closeNotifySent) {
        // Say goodbye properly; what the socket does not take now is dropped
        // with the connection.
        std::string out;
        m_tls->Close(out);
        m_rawBacklog += out;
        FlushBacklog();
    }
    m_tlsState = TlsState::Off;
    m_tls.reset();
    m_rawBacklog.clear();
    // Clearing these flags lets the same port object serve a new connection.
    m_handshakePending = false;
    m_closeNotifySent = false;
    return CAsyncTcpPort::Disconnect(error);
}

int CInternalTcpPort::Send(const char* data, std::size_t n, std::size_t* sent) {
    *sent = 0;
    if (!m_connected) return SetSocketError(ftps_error::kNotConnected);
    if (m_tlsState == TlsState::Established) {
        // Records still waiting go first; the caller tries again later.
        if (!m_rawBacklog.empty() && FlushBacklog() != 0 && !m_rawBacklog.empty())
            return m_fd < 0 ? LastCode() : ftps_error::kWouldBlock;
        std::string out;
        if (!m_tls->Encrypt(data, n, out))
            return SetError(ftps_error::kEncrypt,
                            "error encrypting data " + HexCode(m_tls->LastErrorCode()));
        *sent = n;
        m_rawBacklog += out;
        const int rc = FlushBacklog();
        return rc == ftps_error::kWouldBlock ? 0 : rc;
    }
    // Data cannot go out mid-handshake, so the caller is told to try again.
    if (m_tlsState == TlsState::Handshaking) return ftps_error::kWouldBlock;
    return SendRaw(data, n, sent);
}

int CInternalTcpPort::SendAll(const std::string& data, CWsock& pump) {
    if (m_tlsState == TlsState::Off) return SendAllRaw(data.data(), data.size(), pump);
    std::size_t done = 0;
    // The loop ends only when all plaintext is accepted and every record has left the backlog.
    // Between attempts the pump runs, and a stopped pump ends the loop with kStopped.
    while (done < data.size() || !m_rawBacklog.empty()) {
        std::size_t sent = 0;
        int rc = 0;
        if (done < data.size()) {
            rc = Send(data.data() + done, data.size() - done, &sent);
            done += sent;
        } else {
            rc = FlushBacklog();
        }
        if (rc != 0 && rc != ftps_error::kWouldBlock) return rc;
        if (done < data.size() || !m_rawBacklog.empty())
            if (!pump.PumpStep(kPumpWaitMs)) return SetError(ftps_error::kStopped, pump.LastText());
    }
    return 0;
}

void CInternalTcpPort::OnReadyToSend() {
    FlushBacklog();
}

// Appends close_notify once and returns kWouldBlock until the backlog has fully drained. Only then
// is the write side shut, so the caller calls again until it gets 0.
int CInternalTcpPort::ShutdownSend() {
    if (m_fd < 0) return 0;
    if (m_tlsState == TlsState::Established && !m_closeNotifySent) {
        std::string out;
        m_tls->Close(out);
        m_rawBacklog += out;
        m_closeNotifySent = true;
    }
    const int rc = FlushBacklog();
    if (rc != 0 && rc != ftps_error::kWouldBlock) return rc;
    if (!m_rawBacklog.empty()) return ftps_error::kWouldBlock;
    ::shutdown(m_fd, SHUT_WR);
    return 0;
}

void CInternalTcpPort::CollectPollFds(std::vector<pollfd>& fds) {
    // While records are queued, write readiness is requested so OnReadyToSend can drain them.
    if (!m_rawBacklog.empty()) WantWrite(true);
    CAsyncTcpPort::CollectPollFds(fds);
}

std::string CInternalTcpPort::TlsProtocol() const {
    return m_tls && m_tlsState == TlsState::Established ? m_tls->Protocol() : std::string();
}

const TlsPeerCertificate* CInternalTcpPort::PeerCertificate() const {
    return m_tls ? &m_tls->PeerCertificate() : nullptr;
}

CListeningSocket::~CListeningSocket() {
    CloseListener();
}

int CListeningSocket::Listen(const NetAddress& address, int* port) {
    ClearError();
    CloseListener();
    // TLS is prepared before listening, so the accepted socket enters OnConnectCompleted already
    // in Handshaking.
    if (const int rc = PrepareTls()) return rc;
    m_listenFd = ::socket(address.SocketFamily(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) return SetSocketError(WinsockCodeFromErrno(errno));
    int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage a{};
    // With port 0 the system picks a free port, which getsockname reads back for the "PORT" or
    // "EPRT" argument. A listen backlog of 1 fits the single data connection.
    const unsigned size = address.ToSockaddr(0, &a);
    socklen_t len = sizeof a;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        ::listen(m_listenFd, 1) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // errno is saved before CloseListener, because close may change it.
        const int code = WinsockCodeFromErrno(errno);
        CloseListener();
        return SetSocketError(code);
    }
    NetAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&a), port);
    return 0;
}

void CListeningSocket::CloseListener() {
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
}

void CListeningSocket::CollectPollFds(std::vector<pollfd>& fds) {
    if (m_listenFd >= 0) fds.push_back({m_listenFd, POLLIN, 0});
    CInternalTcpPort::CollectPollFds(fds);
}

void CListeningSocket::HandlePollEvent(int fd, short revents) {
    // Events on any other descriptor belong to the connection itself.
    if (fd != m_listenFd || m_listenFd < 0) return CInternalTcpPort::HandlePollEvent(fd, revents);
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int accepted = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0) {
        // A spurious wakeup or an interrupted call leaves the listener open for the next event.
        if (errno == EAGAIN || errno == EINTR) return;
        FireError(ftps_error::kAcceptFailed, "Failed to accept new socket.");
        return;
    }
    const NetAddress from = NetAddress::FromSockaddr(reinterpret_cast<sockaddr*>(&peer));
    // With an expected peer set, a connection from any other address is closed and reported, and
    // the listener stays open for the server.
    if (!m_expectedPeer.IsNone() && from != m_expectedPeer) {
        // Only the server may bring the data: anyone else is turned away.
        ::close(accepted);
        OnRefusedPeer(from);
        return;
    }
    // One data connection per transfer: the listener closes, the accepted socket replaces any
    // earlier one, and completion goes through OnConnectCompleted(0) as if a connect had finished.
    // That starts, or holds, the TLS handshake.
    CloseListener();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = accepted;
    ApplyOptions();
    m_connecting = false;
    OnConnectCompleted(0);
}

}  // namespace telvanto
