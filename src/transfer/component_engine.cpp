// The adapter of the FTPS component to the engine interface.
#include "component_engine.h"

#include "app/tls_port_rule.h"
#include "transfer/listing_dates.h"

#include <algorithm>

namespace telvanto {

namespace {

// Exception text is read as local 8-bit encoding.
QString Message(const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
}
std::string Std(const QString& s) {
    return s.toStdString();
}

// PortTls::None maps to no TLS, as does any value outside the switch.
TSSLStartMode StartMode(PortTls tls) {
    switch (tls) {
        case PortTls::Explicit:
            return TSSLStartMode::sslExplicit;
        case PortTls::Implicit:
            return TSSLStartMode::sslImplicit;
        case PortTls::None:
            break;
    }
    return TSSLStartMode::sslNone;
}

}  // namespace

// TLS starts off here, and LogonSteps sets the start mode for each logon from the port. Wire runs
// last so that every component event reaches the host from the first call on.
ComponentEngine::ComponentEngine(EngineHost& host) : m_host(host) {
    // Design-time values of the component.
    m_client.SetPassive(true);
    m_client.SetExtendedPassive(true);
    m_client.SetOverwrite(true);
    m_client.SetTransferMode(TFtpsTransferModes::tmBinary);
    m_client.SetSSLStartMode(TSSLStartMode::sslNone);
    m_client.SetSSLCertStore("MY");
    m_client.SetFirewallPort(80);
    Wire();
}

void ComponentEngine::Wire() {
    TFtpsClient& c = m_client;
    // Errors that mention "certificate:" are kept out of the log. A refused certificate is
    // reported through OnSSLServerAuthentication and Logon instead.
    c.OnError = [this](TFtpsClient&, TFtpsErrorEventParams& p) {
        const QString text = QString::fromStdString(p.Description);
        if (!text.contains(QLatin1String("certificate:"))) m_host.Log(text);
    };
    c.OnPITrail = [this](TFtpsClient&, TFtpsPITrailEventParams& p) {
        const QString text = QString::fromStdString(p.Text);
        // No password and no keep-alive ever reaches the screen.
        if (text.contains(QLatin1String("PASS")) || text.contains(QLatin1String("NOOP"))) return;
        m_host.Conversation(text);
    };
    c.OnConnectionStatus = [this](TFtpsClient&, TFtpsConnectionStatusEventParams& p) {
        m_host.ConnectionEvent(QString::fromStdString(p.Event));
    };
    // The flag lets Logon report CertificateRefused instead of a component code; Logon clears it
    // before each attempt.
    c.OnSSLServerAuthentication = [this](TFtpsClient&, TFtpsSSLServerAuthenticationEventParams& p) {
        p.Accept = m_host.TrustCertificate(p);
        if (!p.Accept) m_certificateRefused = true;
    };
    c.OnSSLStatus = [this](TFtpsClient&, TFtpsSSLStatusEventParams& p) {
        m_host.BusyLine(QString::fromStdString(p.Text));
    };
    // Each progress event lets the component process pending events, so the interface keeps
    // responding during a transfer.
    c.OnTransfer = [this](TFtpsClient& sender, TFtpsTransferEventParams& p) {
        m_host.Progress(p.Bytes);
        sender.DoEvents();
    };
    c.OnDirList = [this](TFtpsClient&, TFtpsDirListEventParams& p) {
        // Entries that share the previous entry's time text reuse its parsed date. List clears
        // m_lastTimeValid, so the first entry of each listing is always parsed against the
        // m_listNow captured there.
        if (p.Time != m_lastTimeText || !m_lastTimeValid) {
            m_lastTimeText = p.Time;
            m_lastTime = ListingDate(QString::fromStdString(p.Time), m_listNow);
            m_lastTimeValid = true;
        }
        m_host.Listed(QString::fromStdString(p.Name), m_lastTime, p.Size);
    };
}

// Runs one component call and turns any exception into false. An EFtpsError leaves its code in
// m_lastCode, and any other exception leaves 0. With a non-empty prefix the message is logged,
// e.g. "Download failed: " followed by the exception text; an empty prefix fails silently.
bool ComponentEngine::Guarded(const QString& failure, const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        const auto* component = dynamic_cast<const EFtpsError*>(&e);
        m_lastCode = component ? component->Code() : 0;
        if (!failure.isEmpty()) m_host.Log(failure + Message(e));
        return false;
    }
}

bool ComponentEngine::Logon(const EngineLogon& logon) {
    m_certificateRefused = false;
    m_logonFailure = LogonFailureKind::None;
    if (LogonSteps(logon)) return true;
    // A refused certificate takes precedence. Otherwise the failure kind is worked out from the
    // last error code and the server's last reply.
    m_logonFailure =
        m_certificateRefused
            ? LogonFailureKind::CertificateRefused
            : FailureFromComponent(m_lastCode, QString::fromStdString(m_client.LastReply()));
    return false;
}

QString ComponentEngine::Protection() const {
    // Empty when not connected; otherwise the component's name for the negotiated protocol.
    return m_client.Connected() ? QString::fromStdString(m_client.SSLProtocol()) : QString();
}

bool ComponentEngine::LogonSteps(const EngineLogon& logon) {
    TFtpsClient& c = m_client;
    return Guarded(QStringLiteral("Logon failed: "), [&] {
        c.SetUser(Std(logon.user));
        c.SetPassword(Std(logon.password));
        c.SetPassive(logon.passive);
        // A host or port the component refuses surfaces as a failed logon.
        try {
            c.SetRemoteHost(Std(logon.host));
        } catch (const EFtpsError&) {
        }
        try {
            c.SetRemotePort(logon.port);
        } catch (const EFtpsError&) {
        }
        // The port decides whether TLS starts explicitly, implicitly or not at all, and whether
        // the data channel is protected after logon.
        const TlsPortRule rule = TlsRuleForPort(logon.port);
        c.SetSSLStartMode(StartMode(rule.start));
        c.Logon();
        if (rule.protectData) {
            // An implicit start has no negotiation of its own: the protection
            // buffer size must be set before PROT, or servers refuse it.
            if (rule.start == PortTls::Implicit) c.SetCommand("PBSZ 0");
            c.SetCommand("PROT P");
        }
    });
}

bool ComponentEngine::Logoff() {
    return Guarded(QStringLiteral("Logoff failed: "), [&] { m_client.Logoff(); });
}

// Closing is tried only while connected, and any failure is swallowed without a log entry.
void ComponentEngine::Drop() {
    // Disconnected means disconnected: no open control connection stays behind.
    if (m_client.Connected()) Guarded(QString(), [&] { m_client.SetConnected(false); });
}

std::optional<qint64> ComponentEngine::SizeOnServer(const QString& remote) {
    std::optional<qint64> size;
    // The size is kept only when the last reply starts with 213, since rfind at 0 is a prefix
    // test. Any other reply, or an exception, leaves it empty.
    Guarded(QString(), [&] {
        m_client.SetRemoteFile(Std(remote));
        const std::int64_t value = m_client.FileSize();
        // The component gives its error code where the size would be; only
        // the server's 213 reply carries a size.
        if (m_client.LastReply().rfind("213", 0) == 0) size = value;
    });
    return size;
}

// An absent size counts as 0 and a negative one is raised to 0, so -1 becomes 0.
qint64 ComponentEngine::RemoteSize(const QString& remote) {
    // A file whose reply gave no length (-1) has no size to count against.
    return std::max<qint64>(SizeOnServer(remote).value_or(0), 0);
}

bool ComponentEngine::Download(const QString& remote, const QString& local) {
    return Guarded(QStringLiteral("Download failed: "), [&] {
        m_client.SetRemoteFile(Std(remote));
        m_client.SetLocalFile(Std(local));
        m_client.Download();
    });
}

bool ComponentEngine::Upload(const QString& local, const QString& remote) {
    return Guarded(QStringLiteral("Upload failed: "), [&] {
        m_client.SetLocalFile(Std(local));
        m_client.SetRemoteFile(Std(remote));
        m_client.Upload();
    });
}

// A file counts as present exactly when a size query was answered with 213.
bool ComponentEngine::RemoteFileExists(const QString& remote) {
    return SizeOnServer(remote).has_value();
}

bool ComponentEngine::Rename(const QString& oldName, const QString& newName) {
    return Guarded(QStringLiteral("Rename failed: "), [&] {
        m_client.SetRemoteFile(Std(oldName));
        m_client.RenameFile(Std(newName));
    });
}

bool ComponentEngine::Delete(const QString& name) {
    return Guarded(QStringLiteral("Delete failed: "), [&] { m_client.DeleteFile(Std(name)); });
}

bool ComponentEngine::MakeDir(const QString& folder) {
    return Guarded(QString(), [&] { m_client.MakeDirectory(Std(folder)); });  // fails silently
}

bool ComponentEngine::SetDir(const QString& folder) {
    return Guarded(QStringLiteral("Set directory failed: "),
                   [&] { m_client.SetRemotePath(Std(folder)); });
}

QString ComponentEngine::CurrentDir() {
    QString dir;
    Guarded(QString(), [&] { dir = QString::fromStdString(m_client.RemotePath()); });
    return dir;
}

bool ComponentEngine::Interrupt() {
    return Guarded(QStringLiteral("Interrupt failed: "), [&] { m_client.Interrupt(); });
}

bool ComponentEngine::KeepAlive() {
    return Guarded(QString(), [&] { m_client.SetCommand("NOOP"); });  // fails silently
}

// m_listNow and the cleared validity flag must be set before listing, because OnDirList reads them
// for every entry the listing raises.
bool ComponentEngine::List(const QString& folder, const QString& host) {
    m_listNow = m_host.ListingNow();
    m_lastTimeValid = false;
    const bool ok = Guarded(QStringLiteral("Dir list failed: "), [&] {
        // Listings run in ASCII mode. The mode goes back to binary afterwards whether or not the
        // listing succeeded, matching the binary mode set in the constructor for transfers.
        m_client.SetTransferMode(TFtpsTransferModes::tmASCII);
        m_client.SetRemoteFile(Std(folder));
        // The folder panel shows the host followed by the component's remote path.
        m_host.FolderPanel(host + QString::fromStdString(m_client.RemotePath()));
        m_client.ListDirectoryLong();
    });
    m_client.DoEvents();
    Guarded(QString(), [&] { m_client.SetTransferMode(TFtpsTransferModes::tmBinary); });
    return ok;
}

}  // namespace telvanto
