// The FTP client: actions, the command and reply exchange, logon and logoff,
// and transfers over passive or active data connections.
#include "ftp_protocol.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>

namespace telvanto {

namespace {

constexpr int kBusy = 143;
constexpr int kRefused = 141;

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Digits after the first space of a reply ("213 1234" -> 1234).
std::int64_t NumberAfterSpace(const std::string& reply) {
    const auto sp = reply.find(' ');
    if (sp == std::string::npos) return 0;
    std::int64_t n = 0;
    for (std::size_t i = sp + 1; i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i])); ++i) {
        if (n > (INT64_MAX - 9) / 10) break;
        n = n * 10 + (reply[i] - '0');
    }
    return n;
}

}  // namespace

// ---- CTcpLinePort ----

CTcpLinePort::CTcpLinePort() : m_lines(LineBuffer::kDefaultCapacity, "\r\n") {}

void CTcpLinePort::Fill() {
    while (!m_backlog.empty() && m_lines.FreeSpace() > 0) {
        const std::size_t took = m_lines.Append(m_backlog.data(), m_backlog.size());
        if (took == 0) break;
        m_backlog.erase(0, took);
    }
}

void CTcpLinePort::OnReceived(const char* data, std::size_t n) {
    m_backlog.append(data, n);
    Fill();
}

bool CTcpLinePort::WantsRead() const {
    return CInternalTcpPort::WantsRead() && m_backlog.empty() && m_lines.FreeSpace() > 0;
}

bool CTcpLinePort::TakeLine(std::string& line) {
    Fill();
    const bool got = m_lines.NextLine(line);
    Fill();
    return got;
}

bool CTcpLinePort::HasBufferedLine() {
    Fill();
    return !m_lines.Empty();
}

void CTcpLinePort::ClearLines() {
    m_lines.Reset();
    m_backlog.clear();
}

// ---- CFTP ----

CFTP::CFTP() : m_data(*this) {}

CFTP::~CFTP() = default;

void CFTP::Trail(int direction, const std::string& text) {
    FireEvent([&](FtpEventSink& s) { s.PITrail(direction, text); });
}

TSSLStartMode CFTP::EffectiveStartMode() const {
    if (sslStartMode != TSSLStartMode::sslAutomatic) return sslStartMode;
    return RemotePort() == 21 ? TSSLStartMode::sslExplicit : TSSLStartMode::sslImplicit;
}

void CFTP::FireConnectionStatus(const std::string& event, int code, const std::string& desc) {
    FireEvent([&](FtpEventSink& s) { s.ConnectionStatus(event, code, desc); });
}

void CFTP::FireError(int code, const std::string& text) {
    FireEvent([&](FtpEventSink& s) { s.Error(code, text); });
}

void CFTP::FireSSLStatus(const std::string& text) {
    FireEvent([&](FtpEventSink& s) { s.SSLStatus(text); });
}

bool CFTP::FireSSLServerAuthentication(const TlsPeerCertificate& cert, bool accepted) {
    FireEvent([&](FtpEventSink& s) { s.SSLServerAuthentication(cert, accepted); });
    return accepted;
}

void CFTP::OnConnectCompleted(int error) {
    CTcpLinePort::OnConnectCompleted(error);
    if (error != 0) {
        FireError(142, "Failed to connect: " + WinsockErrorText(error));
        SetSocketError(error);
    }
}

void CFTP::OnReady() {
    // An explicit start is ready twice (plain, then protected): one note.
    if (!m_announced) Trail(2, "Connected.");
    m_announced = true;
}

void CFTP::OnDisconnected(int error) {
    m_announced = false;
    // A server that resets the connection we are closing after "QUIT" has
    // said goodbye all the same.
    if (error != 0 && !m_closingAfterQuit) FireError(142, "Disconnected: " + WinsockErrorText(error));
    else Trail(2, "Disconnected.");
}

int CFTP::PerformAction(int code) {
    if (code == 0) {
        Interrupt();
        return 0;
    }
    ClearError();
    if (m_action != 0 && code != 1) return SetError(kBusy, "Busy performing current action.");
    if (code >= 20) return 0;
    const bool nested = m_action != 0;  // an Abort from inside a running action
    if (!nested) {
        ArmDeadline();
        ClearInterrupt();
    }
    // What can be judged locally is judged before anything goes to the server.
    if (const int rc = LocalChecks(code)) return rc;
    if (!Ready() && code != 2 && code != 3 && code != 1) {
        m_action = 2;
        const int rc = Logon();
        m_action = 0;
        if (rc != 0) return rc;
    }
    const int previous = m_action;
    m_action = code;
    if (!nested) m_transferSent = false;
    int rc = DoAction(code);
    if (rc != 0) {
        m_data.Close();
        m_uploading = false;
        std::string text = LastText();
        // An interrupt says so; a deadline or a lost connection is a timeout.
        if (rc == ftps_error::kStopped) text = WasInterrupted() ? "Interrupted" : "Timeout";
        // The server's answer to a stopped transfer must not be taken for the
        // answer to the next command.
        if (m_transferSent && Ready()) AwaitFinalReply();
        SetError(rc, text);
    }
    m_transferSent = false;
    m_action = previous;
    return rc;
}

int CFTP::DoAction(int code) {
    switch (code) {
        case 1: return Abort();
        case 2: return Logon();
        case 3: return Logoff();
        case 4: return Download();
        case 5: return Upload("STOR");
        case 6: return Exchange("DELE", remoteFile);
        case 7: {
            if (const int rc = Exchange("RNFR", remoteFile)) return rc;
            return Exchange("RNTO", renameTarget);
        }
        case 8: return List(CDataInterface::kNameList);
        case 9: return List(CDataInterface::kLongList);
        case 10: return Exchange("MKD", remoteFile);
        case 11: return Exchange("RMD", remoteFile);
        case 12: return Upload("APPE");
        case 13: return Upload("STOU");
        case 14: return Exchange("TYPE", "A");
        case 15: return Exchange("TYPE", "I");
        case 16: return m_remotePath == ".." ? Exchange("CDUP", "") : Exchange("CWD", m_remotePath);
        case 17: return Exchange(command, "");
        case 18: return Exchange("SIZE", remoteFile);
        case 19: return Exchange("MDTM", remoteFile);
        default: return 0;
    }
}

void CFTP::AwaitFinalReply() {
    const std::int64_t saved = m_deadline;
    const std::int64_t wait = m_timeoutMs > 0 && m_timeoutMs < 2000 ? m_timeoutMs : 2000;
    m_deadline = NowMs() + wait;
    ClearInterrupt();
    std::string line;
    while (Ready()) {
        if (TakeLine(line)) {
            Trail(1, line);
            const bool final = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                               line[0] != '1' && (line.size() == 3 || line[3] == ' ');
            if (final) break;
            continue;
        }
        if (!PumpStep(kPumpWaitMs)) break;
    }
    m_deadline = saved;
    ClearInterrupt();
}

void CFTP::DiscardStaleLines() {
    std::string line;
    while (TakeLine(line)) Trail(1, line);
}

int CFTP::Exchange(const std::string& word, const std::string& arg) {
    m_replyLine.clear();
    if (!word.empty()) {
        DiscardStaleLines();
        const std::string line = arg.empty() ? word : word + " " + arg;
        // The password never reaches the trail.
        Trail(0, word == "PASS" ? "PASS ********" : line);
        if (const int rc = SendAll(line + "\r\n", *this)) {
            if (rc == ftps_error::kStopped) return rc;
            return SetError(rc, LastText().empty() ? WinsockErrorText(rc) : LastText());
        }
        // The transfer command is out: an active data connection may speak now.
        if (m_transferSent) m_data.ReleaseHandshake();
    }
    return ReadReply(word == "ABOR");
}

int CFTP::WaitLine(std::string& line) {
    int steps = 0;
    for (;;) {
        if (TakeLine(line)) return 0;
        if (!HasSocket()) return SetError(ftps_error::kStopped, "Timeout.");
        bool hungry = false;
        if (m_uploading && !m_uploadDone) {
            bool done = false;
            const int rc = m_data.UploadStep(&done, &hungry);
            if (rc != 0) return SetError(rc, m_data.LastText());
            if (done) m_uploadDone = true;
        }
        if (!PumpStep(hungry ? 0 : kPumpWaitMs)) return ftps_error::kStopped;
        // In case a read event went missing.
        if (++steps % 1000 == 0) DrainSocket();
    }
}

int CFTP::ReadReply(bool abor) {
    std::string first;
    bool inMulti = false;
    for (;;) {
        std::string line;
        if (const int rc = WaitLine(line)) return rc;
        Trail(1, line);
        if (inMulti) {
            const bool ends = line.size() >= 3 && line.compare(0, 3, first, 0, 3) == 0 &&
                              (line.size() == 3 || line[3] == ' ');
            if (!ends) continue;
            inMulti = false;
        } else if (line.size() > 3 && line[3] == '-') {
            inMulti = true;
            first = line;
            continue;
        }
        m_replyLine = line;
        m_lastReply = line;
        const char d = line.empty() ? '\0' : line[0];
        if (d == '1') continue;
        if (d == '2' || d == '3') return 0;
        if (d == '4' && abor && StartsWith(line, "426")) continue;
        return SetError(kRefused, line);
    }
}

int CFTP::WaitReady() {
    while (!Ready()) {
        if (!HasSocket()) return LastCode() ? LastCode() : SetSocketError(ftps_error::kNotConnected);
        if (!PumpStep(kPumpWaitMs)) {
            const std::string why = LastText();
            CInternalTcpPort::Disconnect(0);
            return SetError(ftps_error::kStopped, why);
        }
    }
    return 0;
}

int CFTP::Logon() {
    if (!Ready()) {
        Trail(2, "Connecting to FTP server.");
        SetKeepAlive(true);
        ClearLines();
        const TSSLStartMode mode = EffectiveStartMode();
        SetTlsEnabled(mode == TSSLStartMode::sslImplicit);
        if (const int rc = Connect()) return rc;
        if (const int rc = WaitReady()) return rc;
        if (const int rc = ReadReply(false)) return rc;  // the greeting
        if (mode == TSSLStartMode::sslExplicit) {
            if (const int rc = Exchange("AUTH", "TLS")) return rc;
            if (const int rc = StartTls()) return rc;
            if (const int rc = WaitReady()) return rc;
            if (const int rc = Exchange("PBSZ", "0")) return rc;
            if (const int rc = Exchange("PROT", "P")) return rc;
        }
    }
    if (!user.empty())
        if (const int rc = Exchange("USER", user)) return rc;
    if (!password.empty())
        if (const int rc = Exchange("PASS", password)) return rc;
    if (!account.empty())
        if (const int rc = Exchange("ACCT", account)) return rc;
    if (m_pendingType == 1) return Exchange("TYPE", "A");
    if (m_pendingType == 2) return Exchange("TYPE", "I");
    return 0;
}

int CFTP::Logoff() {
    if (!HasSocket()) return 0;
    m_closingAfterQuit = true;
    int rc = Exchange("QUIT", "");
    if (rc == ftps_error::kStopped) {
        DiscardStaleLines();
        rc = 0;
    } else if (rc != 0) {
        Trail(2, "Forcing disconnection from FTP server.");
    }
    const std::string text = LastText();
    CInternalTcpPort::Disconnect(0);
    m_closingAfterQuit = false;
    if (rc != 0) SetError(rc, text);
    return rc;
}

int CFTP::SetTransferMode(int mode) {
    ClearError();
    if (m_action != 0) return SetError(kBusy, "Busy performing current action.");
    if (Ready() && (mode == 1 || mode == 2)) {
        const int rc = PerformAction(mode == 1 ? 14 : 15);
        if (rc == 0) m_pendingType = mode;
        return rc;
    }
    m_pendingType = mode;
    return 0;
}

int CFTP::SetRemotePath(const std::string& path) {
    ClearError();
    if (m_action != 0) return SetError(kBusy, "Busy performing current action.");
    m_remotePath = path;
    if (!Ready()) return 0;
    return PerformAction(16);
}

std::string CFTP::ReadRemotePath() {
    m_remotePath.clear();
    if (!Ready() || m_action != 0) return {};
    const std::string saved = command;
    command = "PWD";
    const int rc = PerformAction(17);
    command = saved;
    if (rc != 0) return {};
    const auto q1 = m_replyLine.find('"');
    if (q1 == std::string::npos) return {};
    const auto q2 = m_replyLine.find('"', q1 + 1);
    m_remotePath = m_replyLine.substr(q1 + 1, q2 == std::string::npos ? std::string::npos : q2 - q1 - 1);
    return m_remotePath;
}

std::int64_t CFTP::ReadFileSize() {
    const int rc = PerformAction(18);
    if (rc != 0) return rc;
    return NumberAfterSpace(m_replyLine);
}

std::string CFTP::ReadFileTime() {
    if (PerformAction(19) != 0) return {};
    const auto sp = m_replyLine.find(' ');
    return sp == std::string::npos ? std::string() : m_replyLine.substr(sp + 1);
}

int CFTP::OpenDataConnection(CDataInterface::Kind kind) {
    m_data.Prepare(kind, localFile, startByte.empty() ? -1 : std::atoll(startByte.c_str()));
    m_data.SetTlsEnabled(EffectiveStartMode() != TSSLStartMode::sslNone);
    m_data.SetTlsFactory(GetTlsFactory());
    m_data.SetAcceptServerCert(AcceptServerCert());
    m_data.SetTimeout(0);
    if (passive) {
        if (Ready()) m_data.SetLocalBinding(LocalAddress(), 0);
        if (const int rc = Exchange("PASV", "")) return rc;
        const std::string& reply = m_replyLine;
        auto unexpected = [&] {
            FireError(kRefused, "Unexpected server reply.");
            return SetError(kRefused, reply);
        };
        if (!StartsWith(reply, "227") || reply.find('(') == std::string::npos) return unexpected();
        std::size_t i = 3;
        while (i < reply.size() && !std::isdigit(static_cast<unsigned char>(reply[i]))) ++i;
        int numbers[6];
        for (int k = 0; k < 6; ++k) {
            if (i >= reply.size() || !std::isdigit(static_cast<unsigned char>(reply[i]))) return unexpected();
            long v = 0;
            while (i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i]))) {
                v = v * 10 + (reply[i] - '0');
                if (v > 255) return unexpected();
                ++i;
            }
            numbers[k] = static_cast<int>(v);
            ++i;  // the one character that ends the number
        }
        // The data comes from the host we are talking to, whatever address
        // the reply names (servers behind NAT name unroutable ones, and a
        // server must not send us to another host): only the port is taken.
        m_data.SetRemoteAddress(RemoteAddress());
        m_data.SetRemotePort(numbers[4] * 256 + numbers[5]);
        int rc = m_data.Connect();
        if (rc != 0) {
            FireError(rc, "Could not open a connection bound to a specific interface, trying INADDR_ANY");
            m_data.SetLocalBinding(0, 0);
            rc = m_data.Connect();
            if (rc != 0) return SetError(rc, m_data.LastText());
        }
        return 0;
    }
    const std::uint32_t local = LocalAddress();
    int port = 0;
    m_data.HoldHandshake(true);
    if (const int rc = m_data.Listen(local, &port)) return SetError(rc, m_data.LastText());
    m_data.SetExpectedPeer(RemoteAddress());
    const std::string arg = std::to_string(local >> 24) + "," + std::to_string((local >> 16) & 0xff) + "," +
                            std::to_string((local >> 8) & 0xff) + "," + std::to_string(local & 0xff) + "," +
                            std::to_string(port >> 8) + "," + std::to_string(port & 0xff);
    return Exchange("PORT", arg);
}

int CFTP::FinishTransfer() {
    // The final reply is in; let the data connection finish what it has. A
    // server that never closes its end after an upload is not waited for long.
    const std::int64_t giveUp = NowMs() + 2000;
    while (m_data.HasSocket()) {
        if (m_data.AllSent() && NowMs() > giveUp) break;
        if (!PumpStep(10)) return ftps_error::kStopped;
    }
    for (int i = 0; i < 100; ++i) PumpStep(0);
    m_data.Close();
    return 0;
}

int CFTP::Transfer(CDataInterface::Kind kind, const std::string& word) {
    if (const int rc = OpenDataConnection(kind)) return rc;
    if (!startByte.empty() && kind != CDataInterface::kNameList && kind != CDataInterface::kLongList)
        if (const int rc = Exchange("REST", startByte)) return rc;
    m_uploading = kind == CDataInterface::kUpload;
    m_uploadDone = false;
    m_transferSent = true;
    const int rc = Exchange(word, remoteFile);
    // A final reply (success or refusal) ends the exchange; anything else
    // leaves the server's answer still to come.
    if (rc == 0 || rc == kRefused) m_transferSent = false;
    if (m_uploading && rc == 0 && !m_uploadDone && !m_data.AllSent()) {
        // The server answered before it had all the data: nothing may be
        // reported as stored that was not sent.
        m_uploading = false;
        return SetError(kRefused, m_replyLine.empty() ? "Upload ended early." : m_replyLine);
    }
    m_uploading = false;
    if (rc != 0) return rc;
    return FinishTransfer();
}

int CFTP::LocalChecks(int code) {
    if (code == 4) {
        struct stat st {};
        if (!overwrite && !localFile.empty() && ::stat(localFile.c_str(), &st) == 0)
            return SetError(148, "LocalFile already exists and Overwrite is False.");
    } else if (code == 5 || code == 12 || code == 13) {
        if (remoteFile.empty()) return SetError(146, "Please specify a remote file for upload.");
        if (localFile.empty()) return SetError(145, "Please specify a local file for upload.");
        if (FILE* f = std::fopen(localFile.c_str(), "rb")) std::fclose(f);
        else return SetError(145, "Can't open LocalFile for reading.");
    }
    return 0;
}

int CFTP::Download() {
    return Transfer(localFile.empty() ? CDataInterface::kDownloadEvents : CDataInterface::kDownloadFile, "RETR");
}

int CFTP::Upload(const std::string& word) {
    return Transfer(CDataInterface::kUpload, word);
}

int CFTP::List(CDataInterface::Kind kind) {
    return Transfer(kind, kind == CDataInterface::kNameList ? "NLST" : "LIST");
}

int CFTP::Abort() {
    static const char kUrgent[] = {'\xff', '\xf4', '\xff', '\xf2'};
    if (Ready()) SendUrgent(kUrgent, sizeof kUrgent);
    m_data.Close();
    m_uploading = false;
    if (!Ready()) return 0;
    return Exchange("ABOR", "");
}

}  // namespace telvanto
