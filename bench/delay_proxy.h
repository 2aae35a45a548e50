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
// rewritten: the proxy forwards plain FTP only. Made for any other stream
// (SSH), it forwards the bytes as they come, rewriting and counting nothing.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace telvanto::bench {

class DelayProxy {
public:
    enum class Stream { Ftp, Plain };
    // Forwards to 127.0.0.1:`serverPort`; listens on 127.0.0.1:`listenPort`
    // (0: a free port).
    DelayProxy(int serverPort, int rttMs, int listenPort = 0, Stream stream = Stream::Ftp);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    bool Listening() const { return m_listen >= 0; }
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

    int m_serverPort;
    int m_halfMs;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    std::map<std::string, int> m_commands;
};

}  // namespace telvanto::bench
