#pragma once

#include "ftps/ftps_codes.h"
#include "ftps/listing_parser.h"
#include "ftps/socket_layer.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

namespace telvanto {

enum class TSSLStartMode { sslAutomatic, sslImplicit, sslExplicit, sslNone };

// Where the engine's events go (the component turns them into its events).
class FtpEventSink {
public:
    virtual ~FtpEventSink() = default;
    virtual void ConnectionStatus(const std::string&, int, const std::string&) {}
    virtual void DirList(const ListingEntry&) {}
    virtual void EndTransfer() {}
    virtual void Error(int, const std::string&) {}
    virtual void PITrail(int, const std::string&) {}
    virtual void SSLServerAuthentication(const TlsPeerCertificate&, bool&) {}
    virtual void SSLStatus(const std::string&) {}
    virtual void StartTransfer() {}
    virtual void Transfer(std::int64_t, const char*, std::size_t) {}
};

// The control connection as the protocol sees it.
enum class FtpLink {
    Down,        // no connection
    Connecting,  // connect (and TLS) under way
    Up,          // ready for commands ("Connected." is on the trail)
    Quitting,    // "QUIT" sent: a reset from the server now is a goodbye
};

// Where a transfer stands, from the transfer command on.
enum class TransferPhase {
    None,        // no transfer command outstanding
    CommandOut,  // download or listing: the command is out, its final reply not in
    Sending,     // upload: the command is out and the file still going out
    AllSent,     // upload: every byte handed over, the final reply not in
};

// Everything that says where a connection is; changed only through
// CFTP::ChangeState, which keeps the trail of the changes.
struct FtpState {
    FtpLink link = FtpLink::Down;
    FtpAction action = FtpAction::Idle;
    TransferPhase transfer = TransferPhase::None;
    bool operator==(const FtpState&) const = default;
};
std::string StateText(const FtpState& state);

// The control connection's line side: replies are read one line at a time.
class CTcpLinePort : public CInternalTcpPort {
public:
    CTcpLinePort();
    // The next received line, if one is complete.
    bool TakeLine(std::string& line);
    // Lines still buffered (for the trail when a connection ends).
    bool HasBufferedLine();
    void ClearLines();

protected:
    void OnReceived(const char* data, std::size_t n) override;
    bool WantsRead() const override;
    std::size_t ReadChunkSize() const override {
        return m_lines.FreeSpace() ? m_lines.FreeSpace() : 1;
    }

private:
    void Fill();
    LineBuffer m_lines;
    std::string m_backlog;  // plaintext that did not fit yet
};

class CFTP;

// The data connection of a transfer or listing.
class CDataInterface : public CListeningSocket {
public:
    enum Kind {
        kNone = 0,
        kDownloadEvents = 1,
        kUpload = 2,
        kDownloadFile = 3,
        kNameList = 4,
        kLongList = 5
    };
    // Plain uploads hand the socket 64 KiB at a time (TLS ones one full
    // record): small sends cost system time that grows with the machine's load.
    static constexpr std::size_t kSendChunk = 65536;
    static constexpr int kBufferSize = 64000;

    explicit CDataInterface(CFTP& owner);
    ~CDataInterface() override;

    void Prepare(Kind kind, const std::string& localFile, std::int64_t startByte);
    Kind TransferKind() const { return m_kind; }
    bool IsDownload() const { return m_kind == kDownloadFile || m_kind == kDownloadEvents; }
    std::int64_t Count() const { return m_count; }
    // Closes the connection and the listener without a transfer result.
    void Close();
    // Closes it delivering nothing more (after a failure inside a handler).
    void Abandon();
    // One upload step: sends file chunks until the socket is full. `done`
    // turns true when the whole file has gone out and the connection closed;
    // `hungry` when the socket could take more at once.
    int UploadStep(bool* done, bool* hungry = nullptr);
    bool Finished() const { return m_finished; }
    // The whole file has been read and every byte of it handed to the socket.
    bool AllSent() const { return m_finished || (m_eof && SendBacklogEmpty()); }
    void PushDeadline() override;

    // The first local-file failure of this transfer (0 when none); its text
    // in `text`. A transfer with one cannot succeed.
    int LocalError(std::string* text = nullptr) const;
    // Whether the data connection was made at all.
    bool Opened() const { return m_opened; }
    // After the server confirmed a download: 0 when the data arrived whole
    // (the connection ended properly, close_notify under TLS, and the count
    // agrees with `expected` when that is known, i.e. >= 0); otherwise the
    // code, with the text in `text`.
    int DownloadVerdict(std::int64_t expected, std::string* text) const;
    // A failed download leaves no partial file it created (a restart at a
    // start byte keeps the file it wrote into).
    void RemovePartialFile();
    // A whole download: its file is no longer partial.
    void KeepFile() { m_createdFile = false; }

protected:
    void OnReceived(const char* data, std::size_t n) override;
    void OnReady() override;
    void OnConnectCompleted(int error) override;
    void OnPeerClosed(int error) override;
    void OnDisconnected(int error) override;
    void FireError(int code, const std::string& text) override;
    void FireSSLStatus(const std::string& text) override;
    bool FireSSLServerAuthentication(const TlsPeerCertificate& cert, bool accepted) override;
    void OnRefusedPeer(const NetAddress& address) override;
    void OnPeerTlsClosed() override;
    std::size_t ReadChunkSize() const override;
    void CollectPollFds(std::vector<pollfd>& fds) override;

private:
    void CloseFile();
    void FlushListingLine(bool atClose);
    // Records (once) and reports a local-file failure.
    void LocalFailure(int code, const char* text);

    CFTP& m_owner;
    Kind m_kind = kNone;
    std::string m_localFile;
    std::int64_t m_startByte = -1;
    int m_file = -1;
    std::int64_t m_count = 0;
    bool m_finished = false;
    bool m_eof = false;
    LineBuffer m_listing{LineBuffer::kDefaultCapacity, "\r\n"};
    std::string m_chunk;  // the one upload chunk

    // How the transfer went.
    bool m_opened = false;       // the connection was made
    bool m_createdFile = false;  // the download created (or emptied) the local file
    bool m_properEnd = false;    // the peer ended the data properly
    bool m_truncated = false;    // the TLS peer closed the socket without close_notify
    int m_endError = 0;          // the error that ended the connection
    int m_localError = 0;
    std::string m_localText;
};

// The FTP client: settings, the running action, the command and reply
// exchange, and the data connection.
class CFTP : public CTcpLinePort {
public:
    CFTP();
    ~CFTP() override;

    void SetSink(FtpEventSink* sink) { m_sink = sink; }
    FtpEventSink* Sink() const { return m_sink; }

    // Settings.
    std::string user, password, account, remoteFile, renameTarget, command, localFile, startByte;
    bool passive = false;
    // Passive data connections are asked for with "EPSV" first; a server
    // that does not answer it with a port is asked "PASV" instead, from then
    // on for the rest of the connection.
    bool extendedPassive = false;
    bool overwrite = false;
    TSSLStartMode sslStartMode = TSSLStartMode::sslAutomatic;

    // Starts one action. Returns 0 or the error code; the text is LastText().
    int PerformAction(FtpAction action);

    // The type the next transfer is to use. It goes to the server with the
    // first command that depends on it (a transfer or "SIZE"), and only when
    // the connection does not have it already: a listing between two
    // downloads costs one "TYPE" each way, not two per listing.
    int SetTransferMode(TransferType type);
    TransferType TransferModeValue() const { return m_pendingType; }
    int SetRemotePath(const std::string& path);
    // The server's working folder: asked ("PWD") once per connection and
    // change of folder, then known.
    std::string ReadRemotePath();
    // The size of the remote file, or the error code when "SIZE" fails. A
    // download of that very file right after it takes the answer as the size
    // to check the data against instead of asking again.
    std::int64_t ReadFileSize();
    std::string ReadFileTime();
    const std::string& LastReply() const { return m_lastReply; }
    bool Busy() const { return m_state.action != FtpAction::Idle; }
    // The effective start mode for the current port.
    TSSLStartMode EffectiveStartMode() const;

    // Where the connection stands, and the latest changes (oldest first).
    const FtpState& State() const { return m_state; }
    const std::deque<std::string>& StateTrail() const { return m_stateTrail; }

    // A certificate the application accepted on this logon's control
    // connection although it failed the checks; data connections that
    // present the same one are not put to the application again.
    const std::string& ApprovedCertificate() const { return m_approvedCert; }

    void Trail(TrailDirection direction, const std::string& text);
    void FireEvent(const std::function<void(FtpEventSink&)>& f) {
        if (m_sink) f(*m_sink);
    }
    CDataInterface& Data() { return m_data; }

protected:
    void OnReady() override;
    void OnDisconnected(int error) override;
    void OnConnectCompleted(int error) override;
    void FireConnectionStatus(const std::string& event, int code, const std::string& desc) override;
    void FireError(int code, const std::string& text) override;
    void FireSSLStatus(const std::string& text) override;
    bool FireSSLServerAuthentication(const TlsPeerCertificate& cert, bool accepted) override;

private:
    // The one place where the connection's state changes.
    void ChangeState(const FtpState& next);
    void SetLink(FtpLink link);
    void SetAction(FtpAction action);
    void SetTransferPhase(TransferPhase phase);
    bool TransferReplyPending() const;

    int RunAction(FtpAction action);
    int DoAction(FtpAction action);
    int LocalChecks(FtpAction action);
    int Logon();
    int Logoff();
    int Exchange(const std::string& word, const std::string& arg);
    int ReadReply(bool afterAbort);
    int WaitLine(std::string& line);
    int WaitReady();
    int OpenDataConnection(CDataInterface::Kind kind);
    int OpenPassive();
    // The server's port for a passive data connection, or minus the error code.
    int PassivePort();
    int OpenActive();
    int Transfer(CDataInterface::Kind kind, const std::string& word);
    int FinishTransfer();
    int Upload(const std::string& word);
    int Download();
    int List(CDataInterface::Kind kind);
    int Abort();
    void DiscardStaleLines();
    void AwaitFinalReply();
    // Sends "TYPE" when the connection's type is not the one asked for.
    int SettleType();
    // Sends TYPE and notes what the connection has then.
    int SendType(TransferType type);
    // The server's answer to "SIZE" for `remoteFile`: 0 and the size in
    // `size` (-1 when the server cannot tell), or the error code. Reuses the
    // answer when "SIZE" for that file was the last command.
    int AskSize(std::int64_t* size);
    // What the connection knows of itself is gone (a new connection, or a
    // command whose effect is not known here).
    void ForgetConnectionState();

    FtpEventSink* m_sink = nullptr;
    CDataInterface m_data;
    FtpState m_state;
    std::deque<std::string> m_stateTrail;
    TransferType m_pendingType = TransferType::Default;
    TransferType m_serverType = TransferType::Default;  // Default: not known
    bool m_pathKnown = false;
    bool m_epsvRefused = false;  // on this connection
    std::string m_knownPath;
    // The last command was "SIZE" for this file (empty: it was not), and its
    // answer: the size, or -1 when refused.
    std::string m_sizeFile;
    std::int64_t m_sizeAnswer = -1;
    std::string m_remotePath;
    std::string m_lastReply;
    std::string m_replyLine;
    std::string m_approvedCert;
    std::int64_t m_expectedSize = -1;  // of the running download, from "SIZE"; -1 unknown
};

// The FTP client with its TLS events routed to the component.
class CFTPS : public CFTP {};

}  // namespace telvanto
