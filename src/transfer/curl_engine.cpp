// The adapter of the libcurl engine to the engine interface.
#include "curl_engine.h"

namespace telvanto {

// Wires the libcurl engine's callbacks to the EngineHost: its waits pump the host's events, status
// texts go to the busy line and the status panel, errors go to the log, progress goes to the host
// and listed files go to Listed. Most interface calls then map one for one onto the engine. Logon
// copies the settings into the engine before Connect and turns a failed connect's error number and
// last reply into a LogonFailureKind.
CurlEngine::CurlEngine(EngineHost& host) : m_host(host) {
    TUnlFTP& e = m_ftp;
    e.PumpMessages = [this] { m_host.ProcessEvents(); };
    e.OnStatus = [this](TUnlFTP&, int, const QString&, const QString& text) {
        // Steps on the pass-phrase file and on temporary files stay off the screen.
        if (text.contains(QLatin1String("enc")) || text.contains(QLatin1String("tmp"))) return;
        if (m_host.BusyVisible()) m_host.BusyLine(text);
        m_host.StatusPanel(text);
    };
    e.OnLoginComplete = [this](TUnlFTP&) {
        if (m_host.BusyVisible()) m_host.BusyLine(QStringLiteral("Login complete"));
    };
    e.OnError = [this](TUnlFTP&, const QString& text) { m_host.Log(text); };
    e.OnProgress = [this](TUnlFTP&, qint64, qint64 total) {
        m_host.Progress(total);
        // Each progress report also pumps events, which is where a pool connection picks up an
        // interrupt.
        m_host.ProcessEvents();
    };
    e.OnFile = [this](TUnlFTP&, const TFindData& f) {
        m_host.Listed(f.fileName, f.lastWrite, f.sizeLow);
    };
}

bool CurlEngine::Logon(const EngineLogon& logon) {
    m_ftp.Host = logon.host;
    m_ftp.UserName = logon.user;
    m_ftp.Password = logon.password;
    m_ftp.Port = static_cast<quint16>(logon.port);
    m_ftp.Passive = logon.passive;
    const bool ok = m_ftp.Connect(QStringLiteral("telvanto"));
    m_logonFailure = ok ? LogonFailureKind::None
                        : FailureFromWinInet(m_ftp.LastErrorCode(), m_ftp.LastResponse());
    return ok;
}

bool CurlEngine::Logoff() {
    m_ftp.Disconnect();
    return true;
}

void CurlEngine::Drop() {
    // Disconnects only when connected, whereas Logoff always disconnects.
    if (m_ftp.Connected) m_ftp.Disconnect();
}

bool CurlEngine::Interrupt() {
    m_ftp.Abort();
    return true;
}

bool CurlEngine::List(const QString& folder, const QString& host) {
    // The folder panel shows the host and the current folder before the listing, whether or not
    // the listing succeeds.
    m_host.FolderPanel(host + u' ' + m_ftp.CurrentDir());
    if (m_ftp.ListDir(folder)) return true;
    m_host.Log(QStringLiteral("Dir listing failed: ") + folder);
    return false;
}

}  // namespace telvanto
