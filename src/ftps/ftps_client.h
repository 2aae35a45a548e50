/*
 * Declares the FTPS component, its exception, its enumerations and one parameter record per event.
 * Most properties read or write engine fields directly. SSLCertStore and FirewallPort are kept in
 * the component itself. The component inherits privately from FtpEventSink, so its sink callbacks
 * are reachable only through that base, which the engine holds.
 */
#pragma once

#include "ftps/ftp_protocol.h"
#include "ftps/tls_openssl.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace telvanto {

// Values are cast one-to-one to and from TransferType, so the order must match its Default, Ascii
// and Binary.
enum class TFtpsTransferModes { tmDefault, tmASCII, tmBinary };
// FirewallType always returns fwNone, whatever is set here.
enum class TFirewallTypes { fwNone, fwTunnel, fwSOCKS4, fwSOCKS5 };

// The component's failure: the engine code and "code: text".
class EFtpsError : public std::runtime_error {
public:
    // what() joins code and text, so EFtpsError(141, "550 No such file") reads "141: 550 No such
    // file", and Code() still gives 141.
    EFtpsError(int code, const std::string& text)
        : std::runtime_error(std::to_string(code) + ": " + text), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code;
};

struct TFtpsConnectionStatusEventParams {
    std::string Event;
    int Code = 0;
    std::string Description;
};
struct TFtpsDirListEventParams {
    std::string Line;
    std::string Name;
    bool Directory = false;
    std::int64_t Size = 0;
    std::string Time;
};
struct TFtpsEndTransferEventParams {};
struct TFtpsErrorEventParams {
    int Code = 0;
    std::string Description;
};
struct TFtpsPITrailEventParams {
    int Direction = 0;  // 0 sent, 1 received, 2 the component's own note
    std::string Text;
};
struct TFtpsSSLServerAuthenticationEventParams {
    std::string Certificate;  // encoded (DER)
    std::string Subject;
    std::string Issuer;
    std::string Status;
    // Why the checks refused it, in plain words ("self-signed certificate").
    std::string Reason;
    // On entry this holds the engine's own verdict. The value left here when the handler returns
    // decides whether the connection goes on.
    bool Accept = false;
    // For the people who decide: validity and SHA-256 fingerprint.
    std::string NotBefore, NotAfter, Fingerprint;
};
struct TFtpsSSLStatusEventParams {
    std::string Text;
};
struct TFtpsStartTransferEventParams {};
struct TFtpsTransferEventParams {
    std::int64_t Bytes = 0;
    std::string Data;
};

// The FTP and FTPS client component: properties map to the engine's
// settings, methods start one engine action each and raise EFtpsError on
// failure, and the engine's events arrive as the events below, each with
// the sender and a parameter record.
class TFtpsClient : private FtpEventSink {
public:
    TFtpsClient();
    ~TFtpsClient() override;
    TFtpsClient(const TFtpsClient&) = delete;
    TFtpsClient& operator=(const TFtpsClient&) = delete;

    // Properties.
    std::string RemoteHost() const;
    void SetRemoteHost(const std::string& host);
    int RemotePort() const { return m_engine->RemotePort(); }
    void SetRemotePort(int port);
    const std::string& User() const { return m_engine->user; }
    // These setters write engine fields with no checks and cannot throw, unlike SetRemoteHost or
    // SetRemotePath, which go through Check.
    void SetUser(const std::string& v) { m_engine->user = v; }
    const std::string& Password() const { return m_engine->password; }
    void SetPassword(const std::string& v) { m_engine->password = v; }
    const std::string& Account() const { return m_engine->account; }
    void SetAccount(const std::string& v) { m_engine->account = v; }
    std::string RemotePath();
    void SetRemotePath(const std::string& path);
    const std::string& RemoteFile() const { return m_engine->remoteFile; }
    void SetRemoteFile(const std::string& v) { m_engine->remoteFile = v; }
    const std::string& LocalFile() const { return m_engine->localFile; }
    void SetLocalFile(const std::string& v) { m_engine->localFile = v; }
    const std::string& StartByte() const { return m_engine->startByte; }
    // An empty value means no restart. Otherwise the engine reads the value as a decimal with
    // atoll, sends it with "REST" and subtracts it from the expected download size.
    void SetStartByte(const std::string& v) { m_engine->startByte = v; }
    bool Overwrite() const { return m_engine->overwrite; }
    // When false, Download fails with kLocalExists if LocalFile already exists.
    void SetOverwrite(bool v) { m_engine->overwrite = v; }
    bool Passive() const { return m_engine->passive; }
    void SetPassive(bool v) { m_engine->passive = v; }
    // "EPSV" before "PASV" (see CFTP::extendedPassive); off unless set.
    bool ExtendedPassive() const { return m_engine->extendedPassive; }
    void SetExtendedPassive(bool v) { m_engine->extendedPassive = v; }
    TFtpsTransferModes TransferMode() const {
        // Reads the type as the engine holds it, cast back through the same value order.
        return static_cast<TFtpsTransferModes>(m_engine->TransferModeValue());
    }
    void SetTransferMode(TFtpsTransferModes mode);
    int Timeout() const { return m_engine->Timeout(); }
    void SetTimeout(int seconds) { m_engine->SetTimeout(seconds); }
    TSSLStartMode SSLStartMode() const { return m_engine->sslStartMode; }
    void SetSSLStartMode(TSSLStartMode mode) { m_engine->sslStartMode = mode; }
    // TLS 1.2 at most unless allowed (see OpenSslTlsProvider::SetTls13Allowed).
    bool SSLAllowTls13() const;
    void SetSSLAllowTls13(bool allowed);
    const std::string& SSLCertStore() const { return m_certStore; }
    // Stored only in the component, and it starts as "MY".
    void SetSSLCertStore(const std::string& v) { m_certStore = v; }
    const std::string& SSLAcceptServerCert() const { return m_engine->AcceptServerCert(); }
    // These DER bytes are compared byte for byte with the server's certificate during the
    // handshake. A match accepts a certificate that failed its checks.
    void SetSSLAcceptServerCert(const std::string& der) { m_engine->SetAcceptServerCert(der); }
    // The DER of the last certificate a server presented, replaced at each handshake.
    const std::string& SSLServerCert() const { return m_serverCert; }
    // Reports the engine's Ready state.
    bool Connected() const { return m_engine->Ready(); }
    // The TLS version protecting the control connection ("TLS 1.2"); empty
    // for plain FTP.
    std::string SSLProtocol() const { return m_engine->TlsProtocol(); }
    void SetConnected(bool on);
    void SetCommand(const std::string& command);
    std::int64_t FileSize();
    std::string FileTime();
    const std::string& LastReply() const { return m_engine->LastReply(); }
    int FirewallPort() const { return m_firewallPort; }
    // Stored only in the component.
    void SetFirewallPort(int port) { m_firewallPort = port; }
    TFirewallTypes FirewallType() const { return TFirewallTypes::fwNone; }

    // Methods.
    void Logon();
    void Logoff();
    void ListDirectoryLong();
    void ListDirectory();
    void Download();
    void Upload();
    void Append();
    void StoreUnique();
    void DeleteFile(const std::string& name);
    void MakeDirectory(const std::string& name);
    void RemoveDirectory(const std::string& name);
    void RenameFile(const std::string& newName);
    void Interrupt();
    void Abort();
    void DoEvents();

    // Events.
    std::function<void(TFtpsClient&, TFtpsConnectionStatusEventParams&)> OnConnectionStatus;
    std::function<void(TFtpsClient&, TFtpsDirListEventParams&)> OnDirList;
    std::function<void(TFtpsClient&, TFtpsEndTransferEventParams&)> OnEndTransfer;
    std::function<void(TFtpsClient&, TFtpsErrorEventParams&)> OnError;
    std::function<void(TFtpsClient&, TFtpsPITrailEventParams&)> OnPITrail;
    std::function<void(TFtpsClient&, TFtpsSSLServerAuthenticationEventParams&)>
        OnSSLServerAuthentication;
    std::function<void(TFtpsClient&, TFtpsSSLStatusEventParams&)> OnSSLStatus;
    std::function<void(TFtpsClient&, TFtpsStartTransferEventParams&)> OnStartTransfer;
    std::function<void(TFtpsClient&, TFtpsTransferEventParams&)> OnTransfer;

    // The TLS sessions the engine uses (set by the TLS layer's owner).
    void SetTlsFactory(CInternalTcpPort::TlsFactory factory) {
        // This replaces the factory the constructor installed, so sessions no longer come from
        // m_tls.
        m_engine->SetTlsFactory(std::move(factory));
    }
    // Gives direct access to the engine, bypassing Check and the component's properties.
    CFTPS& Engine() { return *m_engine; }

private:
    void Check(int code);
    // Each component method maps to exactly one engine action.
    void Run(FtpAction action) { Check(m_engine->PerformAction(action)); }

    // FtpEventSink
    void ConnectionStatus(const std::string& event, int code, const std::string& desc) override;
    void DirList(const ListingEntry& entry) override;
    void EndTransfer() override;
    void Error(int code, const std::string& desc) override;
    void PITrail(int direction, const std::string& text) override;
    void SSLServerAuthentication(const TlsPeerCertificate& cert, bool& accept) override;
    void SSLStatus(const std::string& text) override;
    void StartTransfer() override;
    void Transfer(std::int64_t bytes, const char* data, std::size_t n) override;

    std::unique_ptr<CFTPS> m_engine;
    // The constructor's TLS factory draws every session from this provider, and the SSLAllowTls13
    // property reads and sets it.
    std::unique_ptr<OpenSslTlsProvider> m_tls;
    std::string m_certStore = "MY";
    std::string m_serverCert;
    int m_firewallPort = 0;
};

}  // namespace telvanto
