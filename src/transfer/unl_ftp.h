// The libcurl engine (class TUnlFTP): FTP through libcurl, in the shape of the
// platform FTP functions the facade was made for.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

typedef void CURL;
struct curl_slist;

namespace telvanto {

// One entry of a folder listing, as the engine hands it on.
struct TFindData {
    QString fileName;
    QDateTime lastWrite;  // local time
    quint32 sizeLow = 0;  // the low 32 bits of the size
    qint64 size = 0;
    bool directory = false;
};

// The second FTP engine: synchronous operations over libcurl, one kept
// connection, transfers in 1,024-byte blocks with a progress call after each,
// and failures reported through OnError texts with the Windows Internet
// numbers the program has always shown. Plain FTP only.
//
// One operation at a time: the callbacks (and the application's pump) run
// inside an operation, and a call made from there is refused with 12110
// (ERROR_FTP_TRANSFER_IN_PROGRESS), except Disconnect, which stops the running
// operation and closes the connection once it has returned.
//
// Other numbers of its own: 12019 (ERROR_INTERNET_INCORRECT_HANDLE_STATE) for
// a request without a session; 12002 (ERROR_INTERNET_TIMEOUT) after Timeout
// seconds without progress; 12111 (ERROR_FTP_DROPPED) for a transfer that
// ended short of its size; 12017 (ERROR_INTERNET_OPERATION_CANCELLED) for a
// listing stopped at its bounds; 12003 (ERROR_INTERNET_EXTENDED_ERROR) for
// whatever the server refused, a listing included, its reply in LastResponse.
class TUnlFTP {
public:
    TUnlFTP();
    ~TUnlFTP();
    TUnlFTP(const TUnlFTP&) = delete;
    TUnlFTP& operator=(const TUnlFTP&) = delete;

    QString Host, UserName, Password;
    quint16 Port = 21;
    bool Passive = false;
    // Whether the engine holds a session: set by Connect and Validate, cleared
    // by Disconnect and by a failure that lost the connection (a refusal by
    // the server or a Cancel leaves it set).
    bool Connected = false;
    bool Aborted = false;
    QString CurrentPath, HomePath;
    // Seconds an operation may go without progress (no reply, no data)
    // before it fails with 12002; 0 or less means the default of 60.
    int Timeout = 60;

    // A listing stops with an error after this many lines: a server that
    // never ends one must not take the program's memory or time with it.
    static constexpr int kMaxListingEntries = 1000000;

    std::function<void(TUnlFTP&, const TFindData&)> OnFile;
    // Sender, status code, status information, text (description + ":  " + status).
    std::function<void(TUnlFTP&, int, const QString&, const QString&)> OnStatus;
    std::function<void(TUnlFTP&, qint64, qint64)> OnProgress;  // bytes of the block, running total
    std::function<void(TUnlFTP&)> OnLoginComplete;
    std::function<void(TUnlFTP&, const QString&)> OnError;
    // Lets the application run while the engine waits (so Cancel works).
    std::function<void()> PumpMessages;

    bool Connect(const QString& agent);
    void Disconnect();
    bool Validate();
    void Abort() { Aborted = true; }
    bool MakeDir(const QString& folder);
    bool RemoveDir(const QString& folder);
    bool DeleteRemoteFile(const QString& name);
    bool GetFile(const QString& remote, const QString& local);
    bool PutFile(const QString& remote, const QString& local);
    QString CurrentDir();
    bool ListDir(const QString& folder);
    bool ChangeDir(const QString& folder);
    bool RenameRemoteFile(const QString& oldName, const QString& newName);
    // True when the server answers SIZE for the file. A refusal keeps the
    // connection and logs nothing: "not there" is an answer, not an error.
    bool RemoteFileExists(const QString& name);
    qint64 RemoteFileSize(const QString& name);
    bool SendCommand(const QString& command);

    // True while an operation runs (its callbacks and the pump run inside it);
    // a caller such as the keep-alive can leave the engine alone then.
    bool Busy() const { return m_busy; }

    // The last WinINet-style error number and the server's last reply.
    int LastErrorCode() const { return m_lastCode; }
    const QString& LastResponse() const { return m_lastResponse; }
    // The description of the operation in progress.
    const QString& Description() const { return m_description; }

    // libcurl callbacks.
    void Status(int code, const QString& info);
    void ServerActivity();
    // A command line sent and a reply line received: the reply to "SIZE" is
    // kept, read by this engine rather than by libcurl (which takes the
    // digits of "213 -5" for a length).
    void CommandSent(const QString& line);
    void ReplyReceived(const QString& line);
    bool Tick(qint64 received, qint64 sent);
    bool Pump();

private:
    struct Request;
    class Operation;
    struct CurlCleanup {
        void operator()(CURL* c) const;
    };
    struct SlistFree {
        void operator()(curl_slist* l) const;
    };

    bool Enter(const QString& what);
    void Leave();
    int Perform(Request& r);
    void AfterFailure();
    void DropConnection();
    bool DoConnect(const QString& agent);
    void DoDisconnect();
    bool DoChangeDir(const QString& folder);
    bool DoDelete(const QString& name);
    bool Reconnect(bool restoreFolder);
    QString Absolute(const QString& name) const;
    QByteArray Url(const QString& absolutePath, bool directory) const;
    // The host as a URL names it; empty when it cannot be one.
    QByteArray UrlHost() const;
    bool Quote(const QStringList& commands);
    bool SafeName(const QString& name);
    void ReportConnectError(const char* format);
    void Incomplete(const QString& what, qint64 done, qint64 expected);
    long FinalReply() const;
    // The length the request's "SIZE" reply gives; -1 for none.
    qint64 SizeReplied() const;
    int TimeoutSeconds() const { return Timeout > 0 ? Timeout : 60; }

    std::unique_ptr<CURL, CurlCleanup> m_curl;
    std::unique_ptr<curl_slist, SlistFree> m_quote;     // commands of the current request
    std::unique_ptr<curl_slist, SlistFree> m_prequote;  // before its transfer command
    // The reply to the request's "SIZE", when one was asked.
    bool m_sizeAsked = false;
    QString m_sizeReply;
    // Requests performed so far, and the size the last RemoteFileSize learned:
    // of which file (absolute), the reply, and as which request.
    quint64 m_requests = 0;
    QString m_sizedPath;
    QString m_sizedReply;
    quint64 m_sizedRequest = 0;
    bool m_sizedByUpload = false;  // the size an upload's own check learned
    QString m_serverDir;           // the server's working folder, against which names are resolved
    QString m_agent;
    QString m_description;
    int m_lastCode = 0;
    QString m_lastResponse;
    qint64 m_lastPumpMs = 0;
    // One operation at a time.
    bool m_busy = false;
    bool m_performing = false;
    bool m_disconnectPending = false;
    // Why a request was stopped from our side.
    bool m_timedOut = false;
    bool m_stopped = false;  // the engine's own stop (a listing past its bounds)
    // The no-progress clock of the running request.
    qint64 m_lastActivityMs = 0;
    qint64 m_seenReceived = 0, m_seenSent = 0;
};

}  // namespace telvanto
