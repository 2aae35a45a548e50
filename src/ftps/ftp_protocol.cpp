// The FTP client: actions, the connection's state, the command and reply
// exchange, logon and logoff. Transfers are in ftp_transfer.cpp.
#include "ftp_protocol.h"

#include "ftps/ftp_reply.h"

#include <cctype>
#include <new>

namespace telvanto {

namespace {

constexpr std::size_t kStateTrailLength = 64;
// Every so many waiting steps the socket is read directly, in case a read
// event went missing.
constexpr int kDirectDrainSteps = 1000;
// How long the answer to a stopped transfer is waited for at most.
constexpr std::int64_t kFinalReplyWaitMs = 2000;
// What a wait that ended because the server closed the connection says, in
// the error and as the connection's status.
constexpr char kRemoteDisconnected[] = "Remote host disconnected.";

const char* LinkText(FtpLink link) {
    switch (link) {
        case FtpLink::Down:
            return "down";
        case FtpLink::Connecting:
            return "connecting";
        case FtpLink::Up:
            return "up";
        case FtpLink::Quitting:
            return "quitting";
    }
    return "?";
}

const char* PhaseText(TransferPhase phase) {
    switch (phase) {
        case TransferPhase::None:
            return "";
        case TransferPhase::CommandOut:
            return " command-out";
        case TransferPhase::Sending:
            return " sending";
        case TransferPhase::AllSent:
            return " all-sent";
    }
    return "";
}

// Commands that change neither the transfer type nor the working folder.
bool LeavesConnectionState(const std::string& command) {
    std::string verb = command.substr(0, command.find(' '));
    for (char& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    static const char* const kHarmless[] = {"NOOP", "PWD",  "SYST", "FEAT", "HELP", "STAT",
                                            "SIZE", "MDTM", "PBSZ", "PROT", "OPTS"};
    for (const char* h : kHarmless)
        if (verb == h) return true;
    return false;
}

}  // namespace

std::string StateText(const FtpState& state) {
    return std::string(LinkText(state.link)) + " action " +
           std::to_string(static_cast<int>(state.action)) + PhaseText(state.transfer);
}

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

// ---- CFTP: state ----

CFTP::CFTP() : m_data(*this) {}

CFTP::~CFTP() = default;

void CFTP::ChangeState(const FtpState& next) {
    if (next == m_state) return;
    const FtpState previous = m_state;
    m_state = next;
    m_stateTrail.push_back(StateText(next));
    if (m_stateTrail.size() > kStateTrailLength) m_stateTrail.pop_front();
    // An explicit start is ready twice (plain, then protected): one note.
    if (next.link == FtpLink::Up && previous.link != FtpLink::Up)
        Trail(TrailDirection::Note, "Connected.");
    if (next.link == FtpLink::Down) m_approvedCert.clear();
}

void CFTP::SetLink(FtpLink link) {
    FtpState next = m_state;
    next.link = link;
    ChangeState(next);
}

void CFTP::SetAction(FtpAction action) {
    FtpState next = m_state;
    next.action = action;
    ChangeState(next);
}

void CFTP::SetTransferPhase(TransferPhase phase) {
    FtpState next = m_state;
    next.transfer = phase;
    ChangeState(next);
}

bool CFTP::TransferReplyPending() const {
    return m_state.transfer != TransferPhase::None;
}

void CFTP::Trail(TrailDirection direction, const std::string& text) {
    FireEvent([&](FtpEventSink& s) { s.PITrail(static_cast<int>(direction), text); });
}

TSSLStartMode CFTP::EffectiveStartMode() const {
    if (sslStartMode != TSSLStartMode::sslAutomatic) return sslStartMode;
    return RemotePort() == kFtpControlPort ? TSSLStartMode::sslExplicit
                                           : TSSLStartMode::sslImplicit;
}

// ---- CFTP: events ----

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
    const bool passed = accepted;
    FireEvent([&](FtpEventSink& s) { s.SSLServerAuthentication(cert, accepted); });
    // What the application let in against the checks holds for the data
    // connections of this logon.
    if (accepted && !passed) m_approvedCert = cert.der;
    return accepted;
}

void CFTP::OnConnectCompleted(int error) {
    CTcpLinePort::OnConnectCompleted(error);
    if (error != 0) {
        SetLink(FtpLink::Down);
        FireError(ftps_error::kConnectFailed, "Failed to connect: " + WinsockErrorText(error));
        SetSocketError(error);
    }
}

void CFTP::OnReady() {
    if (m_state.link != FtpLink::Quitting) SetLink(FtpLink::Up);
}

void CFTP::OnDisconnected(int error) {
    ForgetConnectionState();
    // A server that resets the connection we are closing after "QUIT" has
    // said goodbye all the same.
    const bool quitting = m_state.link == FtpLink::Quitting;
    SetLink(FtpLink::Down);
    FireConnectionStatus(kRemoteDisconnected, error, error != 0 ? WinsockErrorText(error) : "OK");
    if (error != 0 && !quitting)
        FireError(ftps_error::kConnectFailed, "Disconnected: " + WinsockErrorText(error));
    else
        Trail(TrailDirection::Note, "Disconnected.");
}

// ---- CFTP: actions ----

int CFTP::PerformAction(FtpAction action) {
    if (action == FtpAction::Interrupt) {
        Interrupt();
        return 0;
    }
    ClearError();
    if (Busy() && action != FtpAction::Abort)
        return SetError(ftps_error::kBusy, "Busy performing current action.");
    if (static_cast<int>(action) >= static_cast<int>(FtpAction::FirstInert)) return 0;
    const FtpAction previous = m_state.action;
    int rc;
    try {
        rc = RunAction(action);
    } catch (const std::bad_alloc&) {
        // Nothing is left half-done: the data connection goes and the
        // component stays usable.
        m_data.Abandon();
        if (action == FtpAction::Download) m_data.RemovePartialFile();  // only this download's
        if (TransferReplyPending() && Ready()) AwaitFinalReply();
        SetTransferPhase(TransferPhase::None);
        rc = SetError(ftps_error::kOutOfMemory, "Out of memory.");
    } catch (...) {
        // Anything else an event handler threw goes on to the caller, but
        // the component is not left busy with an action that has ended.
        m_data.Abandon();
        if (action == FtpAction::Download) m_data.RemovePartialFile();
        SetTransferPhase(TransferPhase::None);
        SetAction(previous);
        throw;
    }
    SetAction(previous);
    return rc;
}

int CFTP::RunAction(FtpAction action) {
    const bool nested = Busy();  // an Abort from inside a running action
    if (!nested) {
        ArmDeadline();
        ClearInterrupt();
    }
    // What can be judged locally is judged before anything goes to the server.
    if (const int rc = LocalChecks(action)) return rc;
    if (!Ready() && action != FtpAction::Logon && action != FtpAction::Logoff &&
        action != FtpAction::Abort) {
        SetAction(FtpAction::Logon);
        const int rc = Logon();
        SetAction(FtpAction::Idle);
        if (rc != 0) return rc;
    }
    SetAction(action);
    if (!nested) SetTransferPhase(TransferPhase::None);
    const int rc = DoAction(action);
    if (rc != 0) {
        // Only a download that fails takes back the file it made; the data
        // interface may still describe an earlier, finished transfer.
        const bool download = action == FtpAction::Download && m_data.IsDownload();
        m_data.Close();
        std::string text = LastText();
        // An interrupt says so, and so does a server that closed the
        // connection; anything else that stopped the wait is a timeout.
        if (rc == ftps_error::kStopped && text != kRemoteDisconnected)
            text = WasInterrupted() ? "Interrupted" : "Timeout";
        // The server's answer to a stopped transfer must not be taken for the
        // answer to the next command.
        if (TransferReplyPending() && Ready()) AwaitFinalReply();
        if (download) m_data.RemovePartialFile();
        SetError(rc, text);
    }
    SetTransferPhase(TransferPhase::None);
    return rc;
}

int CFTP::DoAction(FtpAction action) {
    switch (action) {
        case FtpAction::Abort:
            return Abort();
        case FtpAction::Logon:
            return Logon();
        case FtpAction::Logoff:
            return Logoff();
        case FtpAction::Download:
            return Download();
        case FtpAction::Upload:
            return Upload("STOR");
        case FtpAction::Delete:
            return Exchange("DELE", remoteFile);
        case FtpAction::Rename: {
            if (const int rc = Exchange("RNFR", remoteFile)) return rc;
            return Exchange("RNTO", renameTarget);
        }
        case FtpAction::NameList:
            return List(CDataInterface::kNameList);
        case FtpAction::LongList:
            return List(CDataInterface::kLongList);
        case FtpAction::MakeDirectory:
            return Exchange("MKD", remoteFile);
        case FtpAction::RemoveDirectory:
            return Exchange("RMD", remoteFile);
        case FtpAction::Append:
            return Upload("APPE");
        case FtpAction::StoreUnique:
            return Upload("STOU");
        case FtpAction::TypeAscii:
        case FtpAction::TypeBinary: {
            const TransferType type =
                action == FtpAction::TypeAscii ? TransferType::Ascii : TransferType::Binary;
            return SendType(type);
        }
        case FtpAction::ChangeDirectory:
            m_pathKnown = false;
            return m_remotePath == ".." ? Exchange("CDUP", "") : Exchange("CWD", m_remotePath);
        case FtpAction::RawCommand: {
            // A command of the application's own may change what the
            // connection is known to have.
            if (!LeavesConnectionState(command)) ForgetConnectionState();
            return Exchange(command, "");
        }
        case FtpAction::FileSize: {
            if (const int rc = SettleType()) return rc;
            // An explicit question is always put to the server.
            m_sizeFile.clear();
            std::int64_t size = -1;
            return AskSize(&size);
        }
        case FtpAction::FileTime:
            return Exchange("MDTM", remoteFile);
        default:
            return 0;
    }
}

void CFTP::AwaitFinalReply() {
    const std::int64_t saved = m_deadline;
    const std::int64_t wait =
        m_timeoutMs > 0 && m_timeoutMs < kFinalReplyWaitMs ? m_timeoutMs : kFinalReplyWaitMs;
    m_deadline = NowMs() + wait;
    ClearInterrupt();
    std::string line;
    while (Ready()) {
        if (TakeLine(line)) {
            Trail(TrailDirection::Received, line);
            if (IsFinalReplyLine(line)) break;
            continue;
        }
        if (!PumpStep(kPumpWaitMs)) break;
    }
    m_deadline = saved;
    ClearInterrupt();
}

void CFTP::DiscardStaleLines() {
    std::string line;
    while (TakeLine(line)) Trail(TrailDirection::Received, line);
}

int CFTP::Exchange(const std::string& word, const std::string& arg) {
    m_replyLine.clear();
    if (!word.empty()) {
        m_sizeFile.clear();  // a size is reused only right after it was asked
        DiscardStaleLines();
        const std::string line = arg.empty() ? word : word + " " + arg;
        // The password never reaches the trail.
        Trail(TrailDirection::Sent, word == "PASS" ? "PASS ********" : line);
        if (const int rc = SendAll(line + "\r\n", *this)) {
            if (rc == ftps_error::kStopped) return rc;
            return SetError(rc, LastText().empty() ? WinsockErrorText(rc) : LastText());
        }
        // The transfer command is out: an active data connection may speak now.
        if (TransferReplyPending()) m_data.ReleaseHandshake();
    }
    return ReadReply(word == "ABOR");
}

int CFTP::WaitLine(std::string& line) {
    int steps = 0;
    for (;;) {
        if (TakeLine(line)) return 0;
        if (!HasSocket()) return SetError(ftps_error::kStopped, kRemoteDisconnected);
        // A transfer that has lost its local file cannot end well: it stops now.
        std::string localText;
        if (TransferReplyPending())
            if (const int local = m_data.LocalError(&localText)) return SetError(local, localText);
        bool hungry = false;
        if (m_state.transfer == TransferPhase::Sending) {
            bool done = false;
            const int rc = m_data.UploadStep(&done, &hungry);
            if (rc != 0) return SetError(rc, m_data.LastText());
            if (done) SetTransferPhase(TransferPhase::AllSent);
        }
        if (!PumpStep(hungry ? 0 : kPumpWaitMs)) return ftps_error::kStopped;
        if (++steps % kDirectDrainSteps == 0) DrainSocket();
    }
}

int CFTP::ReadReply(bool afterAbort) {
    FtpReplyReader reader(afterAbort);
    for (;;) {
        std::string line;
        if (const int rc = WaitLine(line)) return rc;
        Trail(TrailDirection::Received, line);
        const ReplyVerdict verdict = reader.Take(line);
        if (verdict == ReplyVerdict::Skip) continue;
        m_replyLine = line;
        m_lastReply = line;
        switch (verdict) {
            case ReplyVerdict::Success:
                return 0;
            case ReplyVerdict::Failure:
                return SetError(ftps_error::kRefused, line);
            default:
                continue;
        }
    }
}

int CFTP::WaitReady() {
    while (!Ready()) {
        if (!HasSocket())
            return LastCode() ? LastCode() : SetSocketError(ftps_error::kNotConnected);
        if (!PumpStep(kPumpWaitMs)) {
            const std::string why = LastText();
            CInternalTcpPort::Disconnect(0);
            return SetError(ftps_error::kStopped, why);
        }
    }
    return 0;
}

int CFTP::Logon() {
    // A new connection or a new logon: the server's defaults apply again.
    ForgetConnectionState();
    if (!Ready()) {
        Trail(TrailDirection::Note, "Connecting to FTP server.");
        SetKeepAlive(true);
        ClearLines();
        const TSSLStartMode mode = EffectiveStartMode();
        SetTlsEnabled(mode == TSSLStartMode::sslImplicit);
        SetLink(FtpLink::Connecting);
        int rc = Connect();
        if (rc == 0) rc = WaitReady();
        if (rc != 0) {
            if (!HasSocket()) SetLink(FtpLink::Down);
            return rc;
        }
        if (const int rc2 = ReadReply(false)) return rc2;  // the greeting
        if (mode == TSSLStartMode::sslExplicit) {
            if (const int rc2 = Exchange("AUTH", "TLS")) return rc2;
            if (const int rc2 = StartTls()) return rc2;
            if (const int rc2 = WaitReady()) return rc2;
            if (const int rc2 = Exchange("PBSZ", "0")) return rc2;
            if (const int rc2 = Exchange("PROT", "P")) return rc2;
        }
    }
    if (!user.empty())
        if (const int rc = Exchange("USER", user)) return rc;
    if (!password.empty())
        if (const int rc = Exchange("PASS", password)) return rc;
    if (!account.empty())
        if (const int rc = Exchange("ACCT", account)) return rc;
    return SettleType();
}

int CFTP::SettleType() {
    if (m_pendingType == TransferType::Default || m_pendingType == m_serverType) return 0;
    return SendType(m_pendingType);
}

int CFTP::SendType(TransferType type) {
    const int rc = Exchange("TYPE", type == TransferType::Ascii ? "A" : "I");
    m_serverType = rc == 0 ? type : TransferType::Default;
    return rc;
}

int CFTP::AskSize(std::int64_t* size) {
    *size = -1;
    if (!m_sizeFile.empty() && m_sizeFile == remoteFile) {
        *size = m_sizeAnswer;
        return 0;
    }
    const int rc = Exchange("SIZE", remoteFile);
    // A reply that is no length is no size: the check is left to the end
    // of the data connection.
    if (rc == 0) *size = SizeFromReply(m_replyLine).value_or(-1);
    if (rc == 0 || rc == ftps_error::kRefused) {
        m_sizeFile = remoteFile;
        m_sizeAnswer = *size;
    }
    return rc;
}

void CFTP::ForgetConnectionState() {
    m_serverType = TransferType::Default;
    m_pathKnown = false;
    m_epsvRefused = false;
    m_knownPath.clear();
    m_sizeFile.clear();
}

int CFTP::Logoff() {
    if (!HasSocket()) return 0;
    SetLink(FtpLink::Quitting);
    int rc = Exchange("QUIT", "");
    if (rc == ftps_error::kStopped) {
        DiscardStaleLines();
        rc = 0;
    } else if (rc != 0) {
        Trail(TrailDirection::Note, "Forcing disconnection from FTP server.");
    }
    const std::string text = LastText();
    CInternalTcpPort::Disconnect(0);
    SetLink(FtpLink::Down);
    if (rc != 0) SetError(rc, text);
    return rc;
}

int CFTP::SetTransferMode(TransferType type) {
    ClearError();
    if (Busy()) return SetError(ftps_error::kBusy, "Busy performing current action.");
    m_pendingType = type;
    return 0;
}

int CFTP::SetRemotePath(const std::string& path) {
    ClearError();
    if (Busy()) return SetError(ftps_error::kBusy, "Busy performing current action.");
    m_remotePath = path;
    if (!Ready()) return 0;
    return PerformAction(FtpAction::ChangeDirectory);
}

std::string CFTP::ReadRemotePath() {
    m_remotePath.clear();
    if (!Ready() || Busy()) return {};
    if (m_pathKnown) {
        m_remotePath = m_knownPath;
        return m_remotePath;
    }
    const std::string saved = command;
    command = "PWD";
    const int rc = PerformAction(FtpAction::RawCommand);
    command = saved;
    if (rc != 0) return {};
    m_remotePath = QuotedPath(m_replyLine);
    m_knownPath = m_remotePath;
    m_pathKnown = true;
    return m_remotePath;
}

std::int64_t CFTP::ReadFileSize() {
    const int rc = PerformAction(FtpAction::FileSize);
    if (rc != 0) return rc;
    // A reply that gives no length (negative, too large, no number): -1.
    return SizeFromReply(m_replyLine).value_or(-1);
}

std::string CFTP::ReadFileTime() {
    if (PerformAction(FtpAction::FileTime) != 0) return {};
    const auto sp = m_replyLine.find(' ');
    return sp == std::string::npos ? std::string() : m_replyLine.substr(sp + 1);
}

int CFTP::Abort() {
    static const char kUrgent[] = {'\xff', '\xf4', '\xff', '\xf2'};  // Telnet IAC IP IAC DM
    if (Ready()) SendUrgent(kUrgent, sizeof kUrgent);
    m_data.Close();
    SetTransferPhase(TransferPhase::None);
    if (!Ready()) return 0;
    return Exchange("ABOR", "");
}

}  // namespace telvanto
