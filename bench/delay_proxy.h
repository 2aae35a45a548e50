#pragma once

// A TCP proxy on 127.0.0.1 that makes loopback look like a link with a
// round-trip time: every chunk it forwards is held for half the round trip
// in each direction, and so is the connection to the server, so that a
// connect and a TLS handshake pay their round trips too. It forwards the FTP
// control connection and every passive data connection: a PASV or EPSV
// reply from the server is rewritten to a port of the proxy's own, which
// then forwards to the server's port with the same delay. It also counts
// the commands the client sends on plain control connections, by verb.
//
// A TLS control connection cannot be read, so its passive replies cannot be
// rewritten. For FTPS the server listens on another loopback address (say
// 127.0.0.2) and names the proxy's address in its passive replies with a
// fixed range of data ports; the proxy forwards the control stream as it
// comes and listens on each of those ports itself (MirrorPorts), forwarding
// each to the same port of the server. Made for any other stream (SSH), it
// forwards the bytes as they come, rewriting and counting nothing.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace telvanto::bench {

class DelayProxy {
public:
    enum class Stream { Ftp, Plain };
    // Forwards to `serverHost`:`serverPort` (an IPv4 loopback address);
    // listens on 127.0.0.1:`listenPort` (0: a free port).
    DelayProxy(int serverPort, int rttMs, int listenPort = 0, Stream stream = Stream::Ftp,
               const std::string& serverHost = "127.0.0.1");
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    bool Listening() const { return m_listen >= 0; }
    // Also listens on 127.0.0.1 at each port `low`..`high`, forwarding each
    // to the same port of the server. False when one of them is taken.
    bool MirrorPorts(int low, int high);
    int Port() const { return m_port; }
    // The commands sent since the last reset, by verb ("TYPE" -> 19).
    std::map<std::string, int> Commands();
    void ResetCommands();

private:
    // Forwards the connections `listenFd` accepts; `once`: the first only,
    // and the listener is closed then (or when none came in time).
    void AcceptLoop(int listenFd, int serverPort, bool control, bool once);
    void Forward(int clientFd, int serverPort, bool control);
    std::string RewriteReply(const std::string& line);
    void CountCommand(const std::string& line);
    void Spawn(std::thread t);

    std::uint32_t m_serverAddress;  // network order
    int m_serverPort;
    int m_halfMs;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::vector<int> m_mirrors;  // the listeners of MirrorPorts
    std::map<std::string, int> m_commands;
};

}  // namespace telvanto::bench
