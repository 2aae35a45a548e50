// The adapter that puts the FTPS component (TFtpsClient) behind the engine
// interface of transfer_engine.h.
#pragma once

#include "ftps/ftps_client.h"
#include "transfer/transfer_engine.h"

#include <functional>
#include <optional>
#include <string>

namespace telvanto {

// The FTPS component behind the facade: plain FTP and FTP over TLS. The
// component's exceptions become "<operation> failed: " + message in the log.
class ComponentEngine : public TransferEngine {
public:
    explicit ComponentEngine(EngineHost& host);

    EngineKind Kind() const override { return EngineKind::Component; }
    bool Logon(const EngineLogon& logon) override;
    bool Logoff() override;
    void Drop() override;
    qint64 RemoteSize(const QString& remote) override;
    bool Download(const QString& remote, const QString& local) override;
    bool Upload(const QString& local, const QString& remote) override;
    bool RemoteFileExists(const QString& remote) override;
    bool Rename(const QString& oldName, const QString& newName) override;
    bool Delete(const QString& name) override;
    bool MakeDir(const QString& folder) override;
    bool SetDir(const QString& folder) override;
    QString CurrentDir() override;
    bool Connected() override { return m_client.Connected(); }
    bool CheckConnection() override { return m_client.Connected(); }
    bool Interrupt() override;
    bool KeepAlive() override;
    bool List(const QString& folder, const QString& host) override;
    LogonFailureKind LastLogonFailure() const override { return m_logonFailure; }
    QString Protection() const override;

    TFtpsClient& Client() { return m_client; }

private:
    // Runs a component call; an exception becomes `failure` + its message in
    // the log (no line when `failure` is empty) and a false result.
    bool Guarded(const QString& failure, const std::function<void()>& call);
    bool LogonSteps(const EngineLogon& logon);
    void Wire();
    // The server's size of a file; nothing when it gives none (no such file).
    std::optional<qint64> SizeOnServer(const QString& remote);

    EngineHost& m_host;
    TFtpsClient m_client;
    // Listings repeat the same time text many times over: it is read once.
    std::string m_lastTimeText;
    QDateTime m_lastTime;
    bool m_lastTimeValid = false;
    QDateTime m_listNow;
    LogonFailureKind m_logonFailure = LogonFailureKind::None;
    bool m_certificateRefused = false;  // during the logon running
    int m_lastCode = 0;                 // of the last failure Guarded caught
};

}  // namespace telvanto
