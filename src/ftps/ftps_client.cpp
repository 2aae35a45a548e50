/*
 * TFtpsClient wraps one CFTPS engine and presents it as a component. The constructor makes the
 * component the engine's event sink, installs a TLS factory that draws sessions from an OpenSSL
 * provider, and sets a default timeout and automatic TLS start. Setters pass values to the engine,
 * and action methods go through Run; both turn a nonzero engine code into an EFtpsError by way of
 * Check. Engine callbacks arrive through the FtpEventSink overrides, and each copies its arguments
 * into a parameter record and calls the matching On* handler only when one is set.
 */
#include "ftps_client.h"

#include <new>

namespace telvanto {

TFtpsClient::TFtpsClient()
    : m_engine(std::make_unique<CFTPS>()), m_tls(std::make_unique<OpenSslTlsProvider>()) {
    m_engine->SetSink(this);
    // The control connection starts a fresh session; data connections resume it.
    m_engine->SetTlsFactory([this](CInternalTcpPort& port) -> std::unique_ptr<TlsSession> {
        if (!m_tls->Available()) return nullptr;
        return m_tls->NewSession(m_engine->RemoteHostText(), &port == m_engine.get());
    });
    m_engine->SetTimeout(kDefaultTimeoutSeconds);
    m_engine->sslStartMode = TSSLStartMode::sslAutomatic;
}

bool TFtpsClient::SSLAllowTls13() const {
    return m_tls->Tls13Allowed();
}

void TFtpsClient::SetSSLAllowTls13(bool allowed) {
    m_tls->SetTls13Allowed(allowed);
}

TFtpsClient::~TFtpsClient() {
    // Detaching the sink first keeps the engine from calling back into a component that is being
    // destroyed.
    m_engine->SetSink(nullptr);
}

// Zero returns quietly. Otherwise the engine's own last text is used, and only when that text is
// empty is one made up: "Interrupted." for kStopped, or the socket error text. For example, code
// 10060 with no engine text throws with what() set to "10060: " followed by
// WinsockErrorText(10060).
void TFtpsClient::Check(int code) {
    if (code == 0) return;
    // Memory ran out somewhere in the engine: the component says so in its
    // own words, as an EFtpsError like every other failure.
    if (code == ftps_error::kOutOfMemory) throw EFtpsError(code, "FTPS. Out of memory.");
    std::string text = m_engine->LastText();
    if (text.empty()) text = code == ftps_error::kStopped ? "Interrupted." : WinsockErrorText(code);
    throw EFtpsError(code, text);
}

std::string TFtpsClient::RemoteHost() const {
    const NetAddress address = m_engine->RemoteAddress();
    // Once the engine holds a resolved address, its text is returned; before that, the host as it
    // was set.
    return address.IsNone() ? m_engine->RemoteHostText() : address.Text();
}

void TFtpsClient::SetRemoteHost(const std::string& host) {
    Check(m_engine->SetRemoteHost(host));
}
void TFtpsClient::SetRemotePort(int port) {
    Check(m_engine->SetRemotePort(port));
}

std::string TFtpsClient::RemotePath() {
    return m_engine->ReadRemotePath();
}
void TFtpsClient::SetRemotePath(const std::string& path) {
    Check(m_engine->SetRemotePath(path));
}

void TFtpsClient::SetTransferMode(TFtpsTransferModes mode) {
    Check(m_engine->SetTransferMode(static_cast<TransferType>(mode)));
}

void TFtpsClient::SetConnected(bool on) {
    CFTPS& e = *m_engine;
    if (!on) {
        e.Disconnect(0);
        return;
    }
    // Asking to connect while already connected does nothing.
    if (e.Ready()) return;
    // Connect (and start TLS) without logging in.
    const std::string user = e.user, password = e.password, account = e.account;
    e.user.clear();
    e.password.clear();
    e.account.clear();
    const int rc = e.PerformAction(FtpAction::Logon);
    // The credentials are put back before Check can throw, so a failed connect still leaves User,
    // Password and Account as they were.
    e.user = user;
    e.password = password;
    e.account = account;
    Check(rc);
}

void TFtpsClient::SetCommand(const std::string& command) {
    m_engine->command = command;
    Run(FtpAction::RawCommand);
}

std::int64_t TFtpsClient::FileSize() {
    return m_engine->ReadFileSize();
}
std::string TFtpsClient::FileTime() {
    return m_engine->ReadFileTime();
}

void TFtpsClient::Logon() {
    Run(FtpAction::Logon);
}
void TFtpsClient::Logoff() {
    Run(FtpAction::Logoff);
}
void TFtpsClient::ListDirectoryLong() {
    Run(FtpAction::LongList);
}
void TFtpsClient::ListDirectory() {
    Run(FtpAction::NameList);
}
void TFtpsClient::Download() {
    Run(FtpAction::Download);
}
void TFtpsClient::Upload() {
    Run(FtpAction::Upload);
}
void TFtpsClient::Append() {
    Run(FtpAction::Append);
}
void TFtpsClient::StoreUnique() {
    Run(FtpAction::StoreUnique);
}

void TFtpsClient::DeleteFile(const std::string& name) {
    // The name overwrites the RemoteFile property and stays there after the call. MakeDirectory
    // and RemoveDirectory do the same.
    m_engine->remoteFile = name;
    Run(FtpAction::Delete);
}

void TFtpsClient::MakeDirectory(const std::string& name) {
    m_engine->remoteFile = name;
    Run(FtpAction::MakeDirectory);
}

void TFtpsClient::RemoveDirectory(const std::string& name) {
    m_engine->remoteFile = name;
    Run(FtpAction::RemoveDirectory);
}

void TFtpsClient::RenameFile(const std::string& newName) {
    // The new name stays in renameTarget after the call.
    m_engine->renameTarget = newName;
    Run(FtpAction::Rename);
}

void TFtpsClient::Interrupt() {
    // This is the only method whose engine result is not passed to Check, so it never throws for
    // an engine code.
    m_engine->PerformAction(FtpAction::Interrupt);
}
void TFtpsClient::Abort() {
    Run(FtpAction::Abort);
}
void TFtpsClient::DoEvents() {
    // The step runs the application's pending events first; the wait after
    // them is for the socket. Inside an action the socket is what the step
    // waits for (the next bytes end it early); between actions nothing is
    // coming, so waiting would only stall the caller.
    m_engine->PumpStep(m_engine->Busy() ? CWsock::kPumpWaitMs : 0, false);
}

void TFtpsClient::ConnectionStatus(const std::string& event, int code, const std::string& desc) {
    if (!OnConnectionStatus) return;
    TFtpsConnectionStatusEventParams p{event, code, desc};
    OnConnectionStatus(*this, p);
}

void TFtpsClient::DirList(const ListingEntry& e) {
    if (!OnDirList) return;
    TFtpsDirListEventParams p{e.line, e.name, e.directory, e.size, e.time};
    OnDirList(*this, p);
}

void TFtpsClient::EndTransfer() {
    if (!OnEndTransfer) return;
    TFtpsEndTransferEventParams p;
    OnEndTransfer(*this, p);
}

void TFtpsClient::Error(int code, const std::string& desc) {
    if (!OnError) return;
    TFtpsErrorEventParams p{code, desc};
    OnError(*this, p);
}

void TFtpsClient::PITrail(int direction, const std::string& text) {
    if (!OnPITrail) return;
    TFtpsPITrailEventParams p{direction, text};
    OnPITrail(*this, p);
}

void TFtpsClient::SSLServerAuthentication(const TlsPeerCertificate& cert, bool& accept) {
    // The certificate is recorded before the handler check, so SSLServerCert is filled even when
    // no handler is set.
    m_serverCert = cert.der;
    if (!OnSSLServerAuthentication) return;
    TFtpsSSLServerAuthenticationEventParams p;
    p.Certificate = cert.der;
    p.Subject = cert.subject;
    p.Issuer = cert.issuer;
    p.Status = cert.status;
    p.Reason = cert.reason;
    p.Accept = accept;
    p.NotBefore = cert.notBefore;
    p.NotAfter = cert.notAfter;
    p.Fingerprint = cert.sha256;
    OnSSLServerAuthentication(*this, p);
    // The handler starts from the engine's verdict and may overturn it. Without a handler the
    // verdict stays unchanged.
    accept = p.Accept;
}

void TFtpsClient::SSLStatus(const std::string& text) {
    if (!OnSSLStatus) return;
    TFtpsSSLStatusEventParams p{text};
    OnSSLStatus(*this, p);
}

void TFtpsClient::StartTransfer() {
    if (!OnStartTransfer) return;
    TFtpsStartTransferEventParams p;
    OnStartTransfer(*this, p);
}

void TFtpsClient::Transfer(std::int64_t bytes, const char* data, std::size_t n) {
    if (!OnTransfer) return;
    TFtpsTransferEventParams p;
    p.Bytes = bytes;
    // Bytes is always set, but Data is filled only when the engine passes a buffer.
    if (data) p.Data.assign(data, n);
    OnTransfer(*this, p);
}

}  // namespace telvanto
