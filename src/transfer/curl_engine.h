// The adapter that puts the libcurl engine (TUnlFTP) behind the engine
// interface of transfer_engine.h.
#pragma once

#include "transfer/transfer_engine.h"
#include "transfer/unl_ftp.h"

namespace telvanto {

// The libcurl engine behind the facade, plain FTP only. Its failures reach
// the log through its OnError texts, as they always have.
class CurlEngine : public TransferEngine {
public:
    explicit CurlEngine(EngineHost& host);

    EngineKind Kind() const override { return EngineKind::WinInet; }
    bool ShowsConnectedWhileConnecting() const override { return true; }
    bool CountsListedRows() const override { return true; }
    bool Logon(const EngineLogon& logon) override;
    bool Logoff() override;
    void Drop() override;
    qint64 RemoteSize(const QString& remote) override { return m_ftp.RemoteFileSize(remote); }
    bool Download(const QString& remote, const QString& local) override {
        return m_ftp.GetFile(remote, local);
    }
    bool Upload(const QString& local, const QString& remote) override {
        return m_ftp.PutFile(remote, local);
    }
    bool RemoteFileExists(const QString& remote) override { return m_ftp.RemoteFileExists(remote); }
    bool Rename(const QString& oldName, const QString& newName) override {
        return m_ftp.RenameRemoteFile(oldName, newName);
    }
    bool Delete(const QString& name) override { return m_ftp.DeleteRemoteFile(name); }
    bool MakeDir(const QString& folder) override { return m_ftp.MakeDir(folder); }
    bool SetDir(const QString& folder) override { return m_ftp.ChangeDir(folder); }
    QString CurrentDir() override { return m_ftp.CurrentDir(); }
    bool Connected() override { return m_ftp.Connected; }
    bool CheckConnection() override { return m_ftp.Validate(); }
    bool Interrupt() override;
    bool KeepAlive() override { return m_ftp.SendCommand(QStringLiteral("NOOP")); }
    bool List(const QString& folder, const QString& host) override;
    LogonFailureKind LastLogonFailure() const override { return m_logonFailure; }
    // Plain FTP only: nothing protects the connection.
    QString Protection() const override { return QString(); }

    TUnlFTP& Engine() { return m_ftp; }

private:
    EngineHost& m_host;
    TUnlFTP m_ftp;
    LogonFailureKind m_logonFailure = LogonFailureKind::None;
};

}  // namespace telvanto
