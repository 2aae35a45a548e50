// The engine interface: what the facade needs of an FTP engine, whichever
// one the settings choose.
#pragma once

#include "transfer/logon_failure.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <memory>

namespace telvanto {

struct TFtpsSSLServerAuthenticationEventParams;

// Where an engine reports what it does while it works. The transfer facade
// implements it: log lines, the busy dialog's memo, the status bar, progress,
// listed entries and the question about a server certificate.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    virtual void Log(const QString& line) = 0;
    // A line of the protocol conversation: busy memo and status panel.
    virtual void Conversation(const QString& line) = 0;
    // A connection event: status panel and log.
    virtual void ConnectionEvent(const QString& text) = 0;
    virtual void BusyLine(const QString& line) = 0;
    virtual bool BusyVisible() const = 0;
    virtual void StatusPanel(const QString& text) = 0;
    virtual void FolderPanel(const QString& text) = 0;
    virtual void Progress(qint64 bytes) = 0;
    virtual void ProcessEvents() = 0;
    // One entry of the folder being listed.
    virtual void Listed(const QString& name, const QDateTime& date, qint64 size) = 0;
    // The clock that listing dates are judged against.
    virtual QDateTime ListingNow() = 0;
    // A certificate the engine's checks refused (or passed, with Accept set).
    virtual bool TrustCertificate(const TFtpsSSLServerAuthenticationEventParams& p) = 0;
};

// What a logon needs from the settings.
struct EngineLogon {
    QString host;
    QString user;
    QString password;
    int port = 21;
    bool passive = true;
    // SFTP: a private key file to log on with instead of the password.
    QString keyFile;
};

// The engines behind the facade: the two FTP engines as the WinInet setting
// names them, and SFTP (the Protocol setting).
enum class EngineKind { Component = 0, WinInet = 1, Sftp = 2 };

// One FTP engine behind the facade: the same operations whatever speaks to
// the server. Every operation reports failure by its result after logging
// why in the engine's own words; none throws.
class TransferEngine {
public:
    virtual ~TransferEngine() = default;
    virtual EngineKind Kind() const = 0;
    // Habits the engines have always had: the libcurl engine shows the
    // connected state while it connects, and reports the rows of a long
    // listing every hundred in the busy dialog.
    virtual bool ShowsConnectedWhileConnecting() const { return false; }
    virtual bool CountsListedRows() const { return false; }

    virtual bool Logon(const EngineLogon& logon) = 0;
    virtual bool Logoff() = 0;
    // Ends a connection that a failed connect sequence leaves open.
    virtual void Drop() = 0;
    // The server's size of a file, 0 when unknown.
    virtual qint64 RemoteSize(const QString& remote) = 0;
    virtual bool Download(const QString& remote, const QString& local) = 0;
    virtual bool Upload(const QString& local, const QString& remote) = 0;
    // Whether the server holds a file of that name: it gives the file's size.
    // A server that cannot tell (no SIZE, a lost connection) counts as "no".
    virtual bool RemoteFileExists(const QString& remote) = 0;
    virtual bool Rename(const QString& oldName, const QString& newName) = 0;
    virtual bool Delete(const QString& name) = 0;
    virtual bool MakeDir(const QString& folder) = 0;
    virtual bool SetDir(const QString& folder) = 0;
    virtual QString CurrentDir() = 0;
    // The engine's own flag, no network traffic.
    virtual bool Connected() = 0;
    virtual bool CheckConnection() = 0;
    virtual bool Interrupt() = 0;
    virtual bool KeepAlive() = 0;
    // Lists a folder through EngineHost::Listed; `host` names the server in
    // the folder panel.
    virtual bool List(const QString& folder, const QString& host) = 0;

    // Why the last Logon failed, for telling the user in plain words.
    virtual LogonFailureKind LastLogonFailure() const = 0;
    // How the current connection is protected on the wire: "TLS 1.2",
    // "SSH aes256-ctr"; empty when it is not encrypted (or not connected).
    virtual QString Protection() const = 0;
};

}  // namespace telvanto
