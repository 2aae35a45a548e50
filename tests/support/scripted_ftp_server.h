#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct ssl_st;
struct ssl_ctx_st;

namespace telvanto::test {

// A small FTP server of our own for what real servers do not do: odd
// replies, listing lines of any shape, a server that stops answering, a data
// connection closed half-way. It accepts one control connection on
// 127.0.0.1 and runs the test's script against it on its own thread.
class ScriptedFtpServer {
public:
    class Session {
    public:
        // The next command line from the client, without its line end; ""
        // when the client closed.
        std::string Command();
        // Reads a command and checks that it starts with `prefix`.
        bool Expect(const std::string& prefix);
        // The next command other than "SIZE"; a "SIZE" before it (a client
        // asks before a download) is answered with `sizeReply`.
        std::string CommandAfterSize(const std::string& sizeReply = "550 Could not get file size.");
        bool ExpectAfterSize(const std::string& prefix,
                             const std::string& sizeReply = "550 Could not get file size.");
        void Send(const std::string& raw);
        void Reply(const std::string& line) { Send(line + "\r\n"); }
        // Opens a listener for a passive data connection; returns its port.
        int ListenData();
        // Accepts the data connection on the listener.
        bool AcceptData();
        // Connects to the client for an active data connection ("PORT" argument).
        bool ConnectData(const std::string& portArgument);
        // Sends on the data connection, `chunk` bytes at a time with a pause.
        bool SendData(const std::string& data, std::size_t chunk = 1 << 20, int pauseMs = 0);
        // Reads the data connection to its end.
        std::string ReceiveData();
        void CloseData();
        void CloseControl();
        // Whatever bytes the client sends first on the control connection.
        std::string ReceiveRaw(std::size_t max = 4096, int waitMs = 5000);
        // The standard greeting and login of a test user.
        void Greet();

        // TLS with the certificate and key of a PEM file: on the control
        // connection from here on (at once for an implicit start, after the
        // "234" reply for an explicit one), and on the accepted data
        // connection. Both return false when the handshake fails.
        bool StartControlTls(const std::string& pemFile);
        bool StartDataTls();
        // Ends a TLS data connection properly: close_notify, then the close.
        // CloseData alone closes the socket under it, as a cut would.
        void EndDataTls();
        // Closes the data connection with a reset instead of an orderly close.
        void ResetData();

        Session() = default;
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        ~Session();

        int control = -1;
        int listener = -1;
        int data = -1;
        std::string pending;
        ssl_ctx_st* tlsContext = nullptr;
        ssl_st* controlTls = nullptr;
        ssl_st* dataTls = nullptr;
    };

    // `ipv6`: the control connection is taken on ::1 instead (the data
    // listener of ListenData stays on 127.0.0.1).
    explicit ScriptedFtpServer(std::function<void(Session&)> script, bool ipv6 = false);
    ~ScriptedFtpServer();
    int Port() const { return m_port; }
    // Waits for the script to end (it also ends when the client goes away).
    void Join();
    bool Finished() const { return m_finished; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_finished{false};
};

}  // namespace telvanto::test
