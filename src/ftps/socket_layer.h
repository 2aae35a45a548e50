#pragma once

#include "ftps/ftps_codes.h"
#include "ftps/line_buffer.h"
#include "ftps/net_address.h"
#include "ftps/socket_errors.h"
#include "ftps/tls_session.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct pollfd;

namespace telvanto {

// The last error of an engine object.
class CCore {
public:
    virtual ~CCore() = default;
    int LastCode() const { return m_lastCode; }
    const std::string& LastText() const { return m_lastText; }
    void ClearError() {
        m_lastCode = 0;
        m_lastText.clear();
    }

protected:
    // Records an error and returns its code, for "return SetError(...)".
    int SetError(int code, std::string text) {
        m_lastCode = code;
        m_lastText = std::move(text);
        return code;
    }
    // A socket error with its table text.
    int SetSocketError(int code) { return SetError(code, WinsockErrorText(code)); }

private:
    int m_lastCode = 0;
    std::string m_lastText;
};

// What the pump asks of the application on every step: let the window run
// its pending events. Returning false means the application is quitting and
// the waiting operation must stop.
using PumpHook = std::function<bool()>;

// The event pump of one engine object, its timeout and interrupt state, and
// host resolution. Every wait of the engine is a sequence of pump steps.
class CWsock : public CCore {
public:
    static constexpr int kPumpWaitMs = 20;

    // The application's hook for every pump step of this thread.
    static void SetPumpHook(PumpHook hook);

    // One step: consume an interrupt request, run the application's hook,
    // wait up to `waitMs` for socket events and dispatch them, check the
    // deadline. False means stop (error text "Interrupted." or "Timeout.").
    // `forAction` false (DoEvents from a handler) leaves an interrupt request
    // for the running action's own wait to take.
    bool PumpStep(int waitMs, bool forAction = true);

    void SetTimeout(int seconds) {
        m_timeoutMs = seconds < 0 ? 0 : static_cast<std::int64_t>(seconds) * 1000;
    }
    int Timeout() const { return static_cast<int>(m_timeoutMs / 1000); }
    void SetAbsoluteTimeout(bool on) { m_absoluteTimeout = on; }
    void ArmDeadline();
    // Progress: the deadline moves forward unless the timeout is absolute.
    virtual void PushDeadline();
    void Interrupt() { m_interruptRequest = true; }
    bool InterruptRequested() const { return m_interruptRequest; }
    // Whether the last stop came from an interrupt request (rather than the deadline).
    bool WasInterrupted() const { return m_interrupted; }
    void ClearInterrupt() {
        m_interruptRequest = false;
        m_interrupted = false;
    }

    // The addresses of a literal (IPv4, IPv6, bracketed or not) or of a
    // name, in the order the system prefers them (IPv6 first where it has
    // it); none for an empty text. Returns 0 or the Winsock error code.
    static int Resolve(const std::string& host, std::vector<NetAddress>* addresses);
    // Milliseconds of the steady clock.
    static std::int64_t NowMs();

protected:
    std::int64_t m_timeoutMs = std::int64_t{kDefaultTimeoutSeconds} * 1000;
    std::int64_t m_deadline = 0;  // steady-clock ms; 0: none

private:
    bool m_interruptRequest = false;
    bool m_interrupted = false;
    bool m_absoluteTimeout = false;
};

// One TCP connection on a non-blocking socket whose events the pump
// dispatches. Data received is handed to OnReceived in chunks.
class CAsyncTcpPort : public CWsock {
public:
    CAsyncTcpPort();
    ~CAsyncTcpPort() override;
    CAsyncTcpPort(const CAsyncTcpPort&) = delete;
    CAsyncTcpPort& operator=(const CAsyncTcpPort&) = delete;

    // Resolves the host at once. A name may have several addresses: the
    // connect tries them in turn until one answers (a name that has both an
    // IPv6 and an IPv4 address reaches a server listening on either).
    int SetRemoteHost(const std::string& host);
    // The host as typed, without the brackets of an IPv6 literal.
    const std::string& RemoteHostText() const { return m_remoteHostText; }
    // The address connected to (or to be tried first); none when not resolved.
    NetAddress RemoteAddress() const;
    void SetRemoteAddress(const NetAddress& address) { SetRemoteAddresses({address}); }
    // Addresses to try in this order, as a look-up of the host gives them.
    void SetRemoteAddresses(std::vector<NetAddress> addresses) {
        m_remoteAddresses = std::move(addresses);
        m_candidate = 0;
    }
    int SetRemotePort(int port);
    int RemotePort() const { return m_remotePort; }
    // Binds the next connect to this end (none and 0: any). An address of
    // the other family than the peer's is not used.
    void SetLocalBinding(const NetAddress& address, int port) {
        m_localAddress = address;
        m_localPort = port;
    }
    NetAddress LocalAddress() const;  // of the open socket
    void SetBufferSizes(int receive, int send) {
        m_receiveBufferSize = receive;
        m_sendBufferSize = send;
    }
    void SetKeepAlive(bool on) { m_keepAlive = on; }
    void SetAcceptData(bool on) { m_acceptData = on; }

    // Starts a non-blocking connect; completion comes through the pump.
    virtual int Connect();
    // Closes the connection and reports it (OnDisconnected) with `error`.
    virtual int Disconnect(int error = 0);
    bool HasSocket() const { return m_fd >= 0; }
    bool IsConnected() const { return m_connected; }

    // Sends what the socket takes now; `sent` gets the count. 10035 when
    // only part went out.
    int SendRaw(const char* data, std::size_t n, std::size_t* sent);
    // Sends everything, pumping `pump` while the socket is full.
    int SendAllRaw(const char* data, std::size_t n, CWsock& pump);
    // Sends one byte run as urgent data.
    int SendUrgent(const char* data, std::size_t n);

    // Pump interface.
    virtual void CollectPollFds(std::vector<pollfd>& fds);
    virtual void HandlePollEvent(int fd, short revents);
    // Every pump step: an address of the host that has not answered the
    // connect for kNextAddressAfterMs gives way to the next one (one that
    // drops the attempt, say IPv6 without a route, would else hold the
    // connect until the time-out). The last address waits the whole time-out.
    void CheckConnectProgress();
    static constexpr int kNextAddressAfterMs = 3000;

protected:
    // Notifications for the layers above.
    virtual void OnConnectCompleted(int error);
    virtual void OnRawReceived(const char* data, std::size_t n) { OnReceived(data, n); }
    virtual void OnReceived(const char*, std::size_t) {}
    virtual void OnReadyToSend() {}
    virtual void OnPeerClosed(int error) { Disconnect(error); }
    virtual void OnDisconnected(int /*error*/) {}
    virtual void FireConnectionStatus(const std::string&, int, const std::string&) {}
    virtual void FireError(int, const std::string&) {}
    // Whether the connection wants read events now (room for more data).
    virtual bool WantsRead() const { return m_acceptData; }
    // Bytes to read per event.
    virtual std::size_t ReadChunkSize() const { return 65536; }
    void DrainSocket();
    void CloseSocket();
    void ApplyOptions();
    void WantWrite(bool on) { m_wantWrite = on; }
    // Connects to the current candidate address, and to the next ones while
    // a connect fails at once.
    int ConnectCandidate();
    // Gives up the address being tried for the next one; with none left the
    // connect ends with `code` (or the next address's own failure).
    void NextCandidate(int code);

    int m_fd = -1;
    bool m_connected = false;
    bool m_connecting = false;

private:
    std::string m_remoteHostText;
    std::vector<NetAddress> m_remoteAddresses;
    std::size_t m_candidate = 0;        // the address being tried or connected
    std::int64_t m_candidateSince = 0;  // when its connect started (steady-clock ms)
    int m_remotePort = kFtpControlPort;
    NetAddress m_localAddress;
    int m_localPort = 0;
    int m_receiveBufferSize = 2048;
    int m_sendBufferSize = 2048;
    bool m_keepAlive = false;
    bool m_acceptData = true;
    bool m_reading = false;
    bool m_wantWrite = false;
    // Each connection reads into a buffer of its own: a handler that pumps
    // may drain another connection while this one's data is still in use.
    std::vector<char> m_readBuffer;
    int m_pendingError = 0;  // taken from the socket, told when the reader reaches the end
};

// A connection with optional TLS in the same socket (on connect for an
// implicit start, later for an explicit one) and the plaintext path.
class CInternalTcpPort : public CAsyncTcpPort {
public:
    TlsState CurrentTlsState() const { return m_tlsState; }
    void SetTlsEnabled(bool on) { m_tlsEnabled = on; }
    bool TlsEnabled() const { return m_tlsEnabled; }
    // True when plaintext can flow: connected, and the handshake done if TLS is on.
    bool Ready() const {
        return m_connected && (m_tlsState == TlsState::Off || m_tlsState == TlsState::Established);
    }

    int Connect() override;
    int Disconnect(int error = 0) override;
    // Starts TLS on an open connection (explicit start).
    int StartTls();
    // Holds the handshake of a connection the peer opens until Release:
    // some servers drop an active data connection that speaks before the
    // transfer command has reached them.
    void HoldHandshake(bool hold) { m_holdHandshake = hold; }
    void ReleaseHandshake();
    // Sends plaintext: through TLS when established. The caller sees the
    // plaintext count; records the socket did not take are sent first next time.
    int Send(const char* data, std::size_t n, std::size_t* sent);
    int SendAll(const std::string& data, CWsock& pump);
    bool SendBacklogEmpty() const { return m_rawBacklog.empty(); }
    // Flushes queued records; 0 or a socket error.
    int FlushBacklog();
    // Ends the sending half: close_notify under TLS, then a TCP half-close
    // once everything queued has gone, so the peer reads all the data before
    // it sees the end (closing a socket with unread input would reset it and
    // lose data still on its way). 0 when done, 10035 while records wait.
    int ShutdownSend();

    void CollectPollFds(std::vector<pollfd>& fds) override;

    // The certificate the handshake saw.
    const TlsPeerCertificate* PeerCertificate() const;
    // The TLS version of the established session ("TLS 1.2"); empty without TLS.
    std::string TlsProtocol() const;
    // The TLS session factory this connection uses; null for plain only.
    using TlsFactory = std::function<std::unique_ptr<TlsSession>(CInternalTcpPort&)>;
    void SetTlsFactory(TlsFactory factory) { m_tlsFactory = std::move(factory); }
    const TlsFactory& GetTlsFactory() const { return m_tlsFactory; }
    // A certificate (encoded) accepted whatever the checks say.
    void SetAcceptServerCert(std::string der) { m_acceptServerCert = std::move(der); }
    const std::string& AcceptServerCert() const { return m_acceptServerCert; }

protected:
    void OnConnectCompleted(int error) override;
    void OnRawReceived(const char* data, std::size_t n) override;
    void OnPeerClosed(int error) override;
    void OnReadyToSend() override;
    // TLS events.
    virtual void FireSSLStatus(const std::string&) {}
    // Whether the certificate is accepted, given the checks' verdict.
    virtual bool FireSSLServerAuthentication(const TlsPeerCertificate&, bool accepted) {
        return accepted;
    }
    // Connection fully usable (after the handshake when TLS is on).
    virtual void OnReady() {}
    // The peer ended TLS (close_notify) on an established connection.
    virtual void OnPeerTlsClosed() { FireSSLStatus("Server signaled end of session."); }
    // Makes the TLS session of a connection about to be opened, if TLS is on.
    int PrepareTls();

private:
    void BeginHandshake();
    void HandshakeStep(TlsSession::Step step, const std::string& toSend);
    void QueueRaw(const std::string& bytes);
    void AbortTls(int code, const std::string& text);

    bool m_tlsEnabled = false;
    bool m_holdHandshake = false;
    bool m_closeNotifySent = false;
    bool m_handshakePending = false;
    TlsState m_tlsState = TlsState::Off;
    std::unique_ptr<TlsSession> m_tls;
    TlsFactory m_tlsFactory;
    std::string m_acceptServerCert;
    std::string m_rawBacklog;
};

// A connection that can also wait for the peer to connect to it (the data
// connection of an active transfer).
class CListeningSocket : public CInternalTcpPort {
public:
    ~CListeningSocket() override;
    // Listens on `address` (none: any IPv4 address), any port; `port` gets the port.
    int Listen(const NetAddress& address, int* port);
    // Only a connection from this address is taken (none: any).
    void SetExpectedPeer(const NetAddress& address) { m_expectedPeer = address; }
    void CloseListener();
    bool Listening() const { return m_listenFd >= 0; }

    void CollectPollFds(std::vector<pollfd>& fds) override;
    void HandlePollEvent(int fd, short revents) override;

protected:
    virtual void OnRefusedPeer(const NetAddress&) {}

private:
    int m_listenFd = -1;
    NetAddress m_expectedPeer;
};

}  // namespace telvanto
