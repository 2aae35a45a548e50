#pragma once

#include "ftps/listing_parser.h"
#include "ftps/socket_layer.h"

#include <cstdint>
#include <cstdio>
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
    std::size_t ReadChunkSize() const override { return m_lines.FreeSpace() ? m_lines.FreeSpace() : 1; }

private:
    void Fill();
    LineBuffer m_lines;
    std::string m_backlog;  // plaintext that did not fit yet
};

class CFTP;

// The data connection of a transfer or listing.
class CDataInterface : public CListeningSocket {
public:
    enum Kind { kNone = 0, kDownloadEvents = 1, kUpload = 2, kDownloadFile = 3, kNameList = 4, kLongList = 5 };
    static constexpr std::size_t kSendChunk = 17376;  // 12 x 1,448
    static constexpr int kBufferSize = 64000;

    explicit CDataInterface(CFTP& owner);
    ~CDataInterface() override;

    void Prepare(Kind kind, const std::string& localFile, std::int64_t startByte);
    Kind TransferKind() const { return m_kind; }
    std::int64_t Count() const { return m_count; }
    // Closes the connection and the listener without a transfer result.
    void Close();
    // One upload step: sends file chunks until the socket is full. `done`
    // turns true when the whole file has gone out and the connection closed;
    // `hungry` when the socket could take more at once.
    int UploadStep(bool* done, bool* hungry = nullptr);
    bool Finished() const { return m_finished; }
    // The whole file has been read and every byte of it handed to the socket.
    bool AllSent() const { return m_finished || (m_eof && SendBacklogEmpty()); }
    void PushDeadline() override;

protected:
    void OnReceived(const char* data, std::size_t n) override;
    void OnReady() override;
    void OnDisconnected(int error) override;
    void FireError(int code, const std::string& text) override;
    void FireSSLStatus(const std::string& text) override;
    bool FireSSLServerAuthentication(const TlsPeerCertificate& cert, bool accepted) override;
    void OnRefusedPeer(std::uint32_t address) override;
    void OnPeerTlsClosed() override;
    void CollectPollFds(std::vector<pollfd>& fds) override;

private:
    void CloseFile();
    void FlushListingLine(bool atClose);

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
    bool overwrite = false;
    TSSLStartMode sslStartMode = TSSLStartMode::sslAutomatic;

    // Starts action `code` (0 interrupt, 1 abort, 2 logon, 3 logoff, 4
    // download, 5 upload, 6 delete, 7 rename, 8 name list, 9 long list, 10
    // mkdir, 11 rmdir, 12 append, 13 store unique, 14/15 type, 16 path, 17
    // raw command, 18 size, 19 time). Returns 0 or the error code; the text
    // is LastText().
    int PerformAction(int code);

    int SetTransferMode(int mode);  // 0 default, 1 ASCII, 2 binary
    int TransferModeValue() const { return m_pendingType; }
    int SetRemotePath(const std::string& path);
    std::string ReadRemotePath();
    // The size of the remote file, or the error code when "SIZE" fails.
    std::int64_t ReadFileSize();
    std::string ReadFileTime();
    const std::string& LastReply() const { return m_lastReply; }
    bool Busy() const { return m_action != 0; }
    // The effective start mode for the current port.
    TSSLStartMode EffectiveStartMode() const;

    void Trail(int direction, const std::string& text);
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
    int DoAction(int code);
    int LocalChecks(int code);
    int Logon();
    int Logoff();
    int Exchange(const std::string& word, const std::string& arg);
    int ReadReply(bool abor);
    int WaitLine(std::string& line);
    int WaitReady();
    int OpenDataConnection(CDataInterface::Kind kind);
    int Transfer(CDataInterface::Kind kind, const std::string& word);
    int FinishTransfer();
    int Upload(const std::string& word);
    int Download();
    int List(CDataInterface::Kind kind);
    int Abort();
    void DiscardStaleLines();
    void AwaitFinalReply();

    FtpEventSink* m_sink = nullptr;
    CDataInterface m_data;
    int m_action = 0;
    int m_pendingType = 0;
    std::string m_remotePath;
    std::string m_lastReply;
    std::string m_replyLine;
    bool m_uploading = false;
    bool m_uploadDone = false;
    bool m_announced = false;  // "Connected." is on the trail
    bool m_closingAfterQuit = false;
    bool m_transferSent = false;  // a transfer command is out and its final reply not yet in
};

// The FTP client with its TLS events routed to the component.
class CFTPS : public CFTP {};

}  // namespace telvanto
