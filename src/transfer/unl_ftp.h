#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

typedef void CURL;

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
class TUnlFTP {
public:
    TUnlFTP();
    ~TUnlFTP();
    TUnlFTP(const TUnlFTP&) = delete;
    TUnlFTP& operator=(const TUnlFTP&) = delete;

    QString Host, UserName, Password;
    quint16 Port = 21;
    bool Passive = false;
    bool Connected = false;
    bool Aborted = false;
    QString CurrentPath, HomePath;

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
    qint64 RemoteFileSize(const QString& name);
    bool SendCommand(const QString& command);

    // The last WinINet-style error number and the server's last reply.
    int LastErrorCode() const { return m_lastCode; }
    const QString& LastResponse() const { return m_lastResponse; }
    // The description of the operation in progress.
    const QString& Description() const { return m_description; }

    // libcurl callbacks.
    void Status(int code, const QString& info);
    bool Pump();

private:
    struct Request;
    int Perform(Request& r);
    QString Absolute(const QString& name) const;
    QByteArray Url(const QString& absolutePath, bool directory) const;
    bool Quote(const QStringList& commands);
    bool SafeName(const QString& name);
    void ReportConnectError(const char* format);

    CURL* m_curl = nullptr;
    QString m_serverDir;  // the server's working folder, against which names are resolved
    QString m_agent;
    QString m_description;
    int m_lastCode = 0;
    QString m_lastResponse;
    qint64 m_lastPumpMs = 0;
};

}  // namespace telvanto
