#include "delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace telvanto::bench {

namespace {

constexpr int kIdleStepMs = 100;
constexpr int kPassiveAcceptMs = 60000;
// The least time a client's handshake takes, even on loopback.
constexpr int kHandshakeMs = 2;

std::int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

sockaddr_in Loopback(int port, std::uint32_t address = htonl(INADDR_LOOPBACK)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// A listening socket on 127.0.0.1; its port in `port`. -1 when none.
int ListenOn(int wanted, int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Loopback(wanted);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

int ConnectTo(std::uint32_t address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a = Loopback(port, address);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One direction of a forwarded connection: what was read, each piece due
// half a round trip after it came.
struct Direction {
    struct Chunk {
        std::int64_t due;
        std::string data;
        bool end;
    };
    std::deque<Chunk> queue;
    std::string partial;  // a control line not yet complete
    bool readEnded = false;
    bool delivered = false;  // the end went out too

    // Sends what is due; false when the receiver is gone.
    bool Flush(int to, std::int64_t now) {
        while (!queue.empty() && queue.front().due <= now) {
            Chunk c = std::move(queue.front());
            queue.pop_front();
            if (c.end) {
                ::shutdown(to, SHUT_WR);
                delivered = true;
                continue;
            }
            if (!SendAll(to, c.data)) return false;
        }
        return true;
    }
};

}  // namespace

DelayProxy::DelayProxy(int serverPort, int rttMs, int listenPort, Stream stream,
                       const std::string& serverHost)
    : m_serverAddress(htonl(INADDR_LOOPBACK)), m_serverPort(serverPort), m_halfMs(rttMs / 2) {
    in_addr address{};
    if (::inet_pton(AF_INET, serverHost.c_str(), &address) == 1) m_serverAddress = address.s_addr;
    m_listen = ListenOn(listenPort, &m_port);
    if (m_listen < 0) return;
    const int fd = m_listen;
    const bool control = stream == Stream::Ftp;
    Spawn(std::thread([this, fd, control] { AcceptLoop(fd, m_serverPort, control, false); }));
}

DelayProxy::~DelayProxy() {
    m_stop = true;
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            threads.swap(m_threads);
        }
        if (threads.empty()) break;
        for (std::thread& t : threads) t.join();
    }
    if (m_listen >= 0) ::close(m_listen);
    for (int fd : m_mirrors) ::close(fd);
}

bool DelayProxy::MirrorPorts(int low, int high) {
    for (int port = low; port <= high; ++port) {
        int bound = 0;
        const int fd = ListenOn(port, &bound);
        if (fd < 0) return false;
        m_mirrors.push_back(fd);
        Spawn(std::thread([this, fd, port] { AcceptLoop(fd, port, false, false); }));
    }
    return true;
}

void DelayProxy::Spawn(std::thread t) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.push_back(std::move(t));
}

std::map<std::string, int> DelayProxy::Commands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

void DelayProxy::ResetCommands() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

void DelayProxy::CountCommand(const std::string& line) {
    std::string verb;
    for (char ch : line) {
        if (ch == ' ' || ch == '\r' || ch == '\n') break;
        verb += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (verb.empty()) return;
    // LATENCY_BENCH_COMMANDS: every command on stderr with its time (a
    // password shown as stars).
    static const bool show = std::getenv("LATENCY_BENCH_COMMANDS") != nullptr;
    if (show)
        std::fprintf(stderr, "%lld > %s\n", static_cast<long long>(NowMs()),
                     verb == "PASS" ? "PASS ****" : line.substr(0, line.find('\r')).c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_commands[verb];
}

void DelayProxy::AcceptLoop(int listenFd, int serverPort, bool control, bool once) {
    const std::int64_t giveUp = NowMs() + kPassiveAcceptMs;
    while (!m_stop && (!once || NowMs() < giveUp)) {
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, kIdleStepMs) <= 0) continue;
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (once) {
            ::close(listenFd);
            Forward(client, serverPort, control);
            return;
        }
        Spawn(std::thread(
            [this, client, serverPort, control] { Forward(client, serverPort, control); }));
    }
    if (once) ::close(listenFd);
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" and "229 Entering Extended
// Passive Mode (|||port|)" name a port of the proxy instead, which forwards
// to the server's.
std::string DelayProxy::RewriteReply(const std::string& line) {
    const bool pasv = line.rfind("227 ", 0) == 0;
    const bool epsv = line.rfind("229 ", 0) == 0;
    if (!pasv && !epsv) return line;
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')', open);
    if (open == std::string::npos || close == std::string::npos) return line;
    const std::string inside = line.substr(open + 1, close - open - 1);
    int serverPort = 0;
    if (pasv) {
        int h[4], p1 = 0, p2 = 0;
        if (std::sscanf(inside.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &p1,
                        &p2) != 6)
            return line;
        serverPort = p1 * 256 + p2;
    } else if (std::sscanf(inside.c_str(), "|||%d|", &serverPort) != 1) {
        return line;
    }
    int port = 0;
    const int fd = ListenOn(0, &port);
    if (fd < 0) return line;
    // The listener goes as soon as its one connection came (or never did):
    // ports held open would crowd the servers' passive port range, which
    // lies among the ports the system hands out.
    Spawn(std::thread([this, fd, serverPort] { AcceptLoop(fd, serverPort, false, true); }));
    char text[128];
    if (pasv)
        std::snprintf(text, sizeof text, "227 Entering Passive Mode (127,0,0,1,%d,%d).\r\n",
                      port / 256, port % 256);
    else
        std::snprintf(text, sizeof text, "229 Entering Extended Passive Mode (|||%d|)\r\n", port);
    return text;
}

void DelayProxy::Forward(int client, int serverPort, bool control) {
    // The server hears of the connection half a round trip after the client
    // made it; what the client sends left it no earlier than a whole round
    // trip after it connected (its handshake), and never before the server
    // has the connection. A client here connects at once and may send at
    // once, which no real link allows: without this an upload's data and
    // end could reach the server before the transfer command that the client
    // sent first.
    const std::int64_t connectAt = NowMs() + m_halfMs;
    const std::int64_t clientSendsFrom = connectAt + m_halfMs + kHandshakeMs;
    int server = -1;
    Direction up, down;  // client to server, server to client
    char buffer[65536];
    while (!m_stop && !(up.delivered && down.delivered)) {
        std::int64_t now = NowMs();
        if (server < 0 && now >= connectAt) {
            server = ConnectTo(m_serverAddress, serverPort);
            if (server < 0) break;
        }
        if (server >= 0 && !up.Flush(server, now)) break;
        if (!down.Flush(client, now)) break;
        std::int64_t next = now + kIdleStepMs;
        if (server < 0) next = std::min(next, connectAt);
        if (!up.queue.empty()) next = std::min(next, up.queue.front().due);
        if (!down.queue.empty()) next = std::min(next, down.queue.front().due);
        pollfd fds[2];
        int n = 0;
        const int clientIndex = up.readEnded ? -1 : n;
        if (!up.readEnded) fds[n++] = {client, POLLIN, 0};
        const int serverIndex = server < 0 || down.readEnded ? -1 : n;
        if (serverIndex >= 0) fds[n++] = {server, POLLIN, 0};
        const int wait = static_cast<int>(std::max<std::int64_t>(0, next - now));
        if (::poll(fds, static_cast<nfds_t>(n), wait) < 0) continue;
        now = NowMs();
        auto read = [&](int index, int fd, Direction& d, bool fromServer) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            const std::int64_t due =
                fromServer ? now + m_halfMs : std::max(now, clientSendsFrom) + m_halfMs;
            if (got > 0) {
                std::string data(buffer, static_cast<std::size_t>(got));
                if (control) {
                    // Whole lines only: a passive reply may need rewriting,
                    // and a command is counted.
                    d.partial += data;
                    data.clear();
                    std::size_t eol;
                    while ((eol = d.partial.find('\n')) != std::string::npos) {
                        std::string line = d.partial.substr(0, eol + 1);
                        d.partial.erase(0, eol + 1);
                        if (fromServer)
                            line = RewriteReply(line);
                        else
                            CountCommand(line);
                        data += line;
                    }
                    if (data.empty()) return;
                }
                d.queue.push_back({due, std::move(data), false});
                return;
            }
            if (!d.partial.empty()) d.queue.push_back({due, std::move(d.partial), false});
            d.partial.clear();
            d.queue.push_back({due, {}, true});
            d.readEnded = true;
        };
        read(clientIndex, client, up, false);
        read(serverIndex, server, down, true);
        if (server < 0 && up.readEnded && up.queue.size() == 1 && down.queue.empty()) break;
    }
    ::close(client);
    if (server >= 0) ::close(server);
}

}  // namespace telvanto::bench
