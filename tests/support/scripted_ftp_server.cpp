/*
 * Runs one scripted FTP control connection against a test's script on a background thread, using
 * plain sockets with optional OpenSSL TLS. The constructor binds a loopback listener on a port the
 * kernel chooses. It starts a thread that accepts one client within 20 seconds, runs the script on
 * a Session, then closes both connections. Session splits control input into CRLF lines and keeps
 * one data connection at a time, passive through ListenData and AcceptData or active through
 * ConnectData. StartDataTls reuses the TLS context that StartControlTls created.
 */
#include "support/scripted_ftp_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace telvanto::test {

namespace {

// Binds port 0 on loopback and writes the kernel's choice into *port, with a backlog of 4.
int ListenLoopback(int* port, bool ipv6 = false) {
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *port = ntohs(a.sin6_port);
        return fd;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

// accept() with a time limit, so a client that never comes does not hang the test.
int AcceptWithin(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    // Returns -1 on a timeout or a poll error as well as on a failed accept.
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept(listener, nullptr, nullptr);
}

// Stops silently at the first error or closed peer. MSG_NOSIGNAL keeps a plain send to a gone
// client from raising SIGPIPE.
void SendAll(int fd, SSL* tls, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = tls ? SSL_write(tls, s.data() + done, static_cast<int>(s.size() - done))
                              : ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Reads what is there (waiting up to `waitMs` for it); <= 0 at the end.
ssize_t ReceiveSome(int fd, SSL* tls, char* buf, std::size_t size, int waitMs) {
    // poll cannot see bytes that OpenSSL has already decrypted, so it is used only when none are
    // pending.
    if (!tls || SSL_pending(tls) == 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return -1;
    }
    return tls ? SSL_read(tls, buf, static_cast<int>(size)) : ::recv(fd, buf, size, 0);
}

}  // namespace

std::string ScriptedFtpServer::Session::Command() {
    for (;;) {
        // Complete lines already buffered are returned first, so several commands arriving in one
        // packet come out one at a time.
        const auto eol = pending.find("\r\n");
        if (eol != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 2);
            return line;
        }
        if (control < 0) return {};  // closed by the script itself
        char buf[4096];
        // A client silent for 20 seconds counts as gone, and the call yields "".
        const ssize_t n = ReceiveSome(control, controlTls, buf, sizeof buf, 20000);
        if (n <= 0) return {};
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

bool ScriptedFtpServer::Session::Expect(const std::string& prefix) {
    // rfind at 0 is a starts-with test; an empty command never matches a non-empty prefix.
    return Command().rfind(prefix, 0) == 0;
}

std::string ScriptedFtpServer::Session::CommandAfterSize(const std::string& sizeReply) {
    for (;;) {
        std::string line = Command();
        // Each SIZE is answered and skipped, however many come in a row.
        if (line.rfind("SIZE", 0) != 0) return line;
        Reply(sizeReply);
    }
}

bool ScriptedFtpServer::Session::ExpectAfterSize(const std::string& prefix,
                                                 const std::string& sizeReply) {
    return CommandAfterSize(sizeReply).rfind(prefix, 0) == 0;
}

void ScriptedFtpServer::Session::Send(const std::string& raw) {
    SendAll(control, controlTls, raw);
}

int ScriptedFtpServer::Session::ListenData() {
    int port = 0;
    // Any earlier listener is closed, so each passive transfer gets a fresh port.
    if (listener >= 0) ::close(listener);
    listener = ListenLoopback(&port);
    return port;
}

bool ScriptedFtpServer::Session::AcceptData() {
    data = AcceptWithin(listener, 10000);
    return data >= 0;
}

bool ScriptedFtpServer::Session::ConnectData(const std::string& arg) {
    int n[6] = {};
    if (std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5]) !=
        6)
        return false;
    data = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl((n[0] << 24) | (n[1] << 16) | (n[2] << 8) | n[3]);
    a.sin_port = htons(static_cast<std::uint16_t>(n[4] * 256 + n[5]));
    return ::connect(data, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool ScriptedFtpServer::Session::SendData(const std::string& bytes, std::size_t chunk,
                                          int pauseMs) {
    // With the 1 MiB default a small payload goes in one piece, while a chunk of 1 with a pause
    // trickles it out byte by byte.
    for (std::size_t done = 0; done < bytes.size(); done += chunk) {
        SendAll(data, dataTls, bytes.substr(done, chunk));
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return true;
}

std::string ScriptedFtpServer::Session::ReceiveData() {
    std::string out;
    char buf[65536];
    for (;;) {
        // Reads until the client closes, or until 10 seconds pass without data.
        const ssize_t n = ReceiveSome(data, dataTls, buf, sizeof buf, 10000);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void ScriptedFtpServer::Session::CloseData() {
    if (dataTls) SSL_free(dataTls);  // no close_notify: the socket just goes
    dataTls = nullptr;
    if (data >= 0) ::close(data);
    data = -1;
    // The passive listener is closed as well, so the next ListenData starts fresh.
    if (listener >= 0) ::close(listener);
    listener = -1;
}

void ScriptedFtpServer::Session::CloseControl() {
    if (controlTls) SSL_free(controlTls);
    controlTls = nullptr;
    if (control >= 0) ::close(control);
    control = -1;
}

// Reads raw bytes once, without TLS or line splitting, for a test that checks what a client sends
// before any command.
std::string ScriptedFtpServer::Session::ReceiveRaw(std::size_t max, int waitMs) {
    pollfd p{control, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return {};
    std::string out(max, '\0');
    const ssize_t n = ::recv(control, out.data(), max, 0);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool ScriptedFtpServer::Session::StartControlTls(const std::string& pemFile) {
    // The context is made once per session and loads both the certificate chain and the key from
    // the same PEM file.
    if (!tlsContext) {
        tlsContext = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_chain_file(tlsContext, pemFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tlsContext, pemFile.c_str(), SSL_FILETYPE_PEM) != 1)
            return false;
        const unsigned char id[] = "scripted";
        // A session id context lets the server cache TLS sessions, so a data connection can resume
        // the control connection's session.
        SSL_CTX_set_session_id_context(tlsContext, id, sizeof id - 1);
    }
    controlTls = SSL_new(tlsContext);
    SSL_set_fd(controlTls, control);
    return SSL_accept(controlTls) == 1;
}

bool ScriptedFtpServer::Session::StartDataTls() {
    // Needs the context from StartControlTls and an open data socket.
    if (!tlsContext || data < 0) return false;
    dataTls = SSL_new(tlsContext);
    SSL_set_fd(dataTls, data);
    return SSL_accept(dataTls) == 1;
}

void ScriptedFtpServer::Session::EndDataTls() {
    if (dataTls) SSL_shutdown(dataTls);
    CloseData();
}

void ScriptedFtpServer::Session::ResetData() {
    if (data >= 0) {
        // Lingering on with a zero timeout makes close send a reset instead of an orderly FIN.
        linger l{1, 0};
        ::setsockopt(data, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    CloseData();
}

ScriptedFtpServer::Session::~Session() {
    CloseData();
    CloseControl();
    // The context is freed last, after both connections that use it.
    if (tlsContext) SSL_CTX_free(tlsContext);
}

void ScriptedFtpServer::Session::Greet() {
    Reply("220 scripted server ready");
    if (Expect("USER")) Reply("331 password please");
    if (Expect("PASS")) Reply("230 welcome");
}

ScriptedFtpServer::ScriptedFtpServer(std::function<void(Session&)> script, bool ipv6) {
    // A client that goes away must not take the test with it.
    std::signal(SIGPIPE, SIG_IGN);
    m_listener = ListenLoopback(&m_port, ipv6);
    // The thread captures this, which is why the destructor joins it before the listener and the
    // members go.
    m_thread = std::thread([this, script = std::move(script)] {
        Session s;
        s.control = AcceptWithin(m_listener, 20000);
        if (s.control >= 0) script(s);
        // Let the client read what was sent before the connection goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s.CloseData();
        s.CloseControl();
        // Set only after both connections are closed.
        m_finished = true;
    });
}

void ScriptedFtpServer::Join() {
    if (m_thread.joinable()) m_thread.join();
}

ScriptedFtpServer::~ScriptedFtpServer() {
    // Can block for the 20-second accept wait plus the time the script runs.
    Join();
    if (m_listener >= 0) ::close(m_listener);
}

}  // namespace telvanto::test
