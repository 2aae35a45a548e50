// Transfers of the FTP client: the passive or active data connection, the
// transfer command, and the judgement whether what came or went is whole.
#include "ftp_protocol.h"

#include "ftps/ftp_reply.h"

#include <sys/stat.h>

#include <cstdlib>

namespace telvanto {

namespace {

// How long the end of a data connection is waited for once the server's
// final reply is in and everything has been handed over.
constexpr std::int64_t kDataEndGraceMs = 2000;
constexpr int kFinishStepMs = 10;
constexpr int kLastEventsSteps = 100;

}  // namespace

int CFTP::OpenDataConnection(CDataInterface::Kind kind) {
    m_data.Prepare(kind, localFile, startByte.empty() ? -1 : std::atoll(startByte.c_str()));
    m_data.SetTlsEnabled(EffectiveStartMode() != TSSLStartMode::sslNone);
    m_data.SetTlsFactory(GetTlsFactory());
    m_data.SetAcceptServerCert(AcceptServerCert());
    m_data.SetTimeout(0);
    return passive ? OpenPassive() : OpenActive();
}

int CFTP::PassivePort() {
    // A "PASV" reply has room for an IPv4 address only: over IPv6 the
    // server is always asked "EPSV", and a refusal ends the transfer.
    const bool ipv6 = RemoteAddress().IsV6();
    if (ipv6 || (extendedPassive && !m_epsvRefused)) {
        const int rc = Exchange("EPSV", "");
        if (rc != 0 && rc != ftps_error::kRefused) return -rc;  // no answer at all
        if (rc == 0)
            if (const std::optional<int> port = ParseEpsvReply(m_replyLine)) return *port;
        if (ipv6)
            return -SetError(
                ftps_error::kRefused,
                "Passive mode over IPv6 needs EPSV, which the server refused: " + m_replyLine);
        // Refused, or answered without a port: this server is asked "PASV".
        m_epsvRefused = true;
        ClearError();
    }
    if (const int rc = Exchange("PASV", "")) return -rc;
    const std::optional<PasvEndpoint> endpoint = ParsePasvReply(m_replyLine);
    if (!endpoint) {
        FireError(ftps_error::kRefused, "Unexpected server reply.");
        return -SetError(ftps_error::kRefused, m_replyLine);
    }
    return endpoint->port;
}

int CFTP::OpenPassive() {
    if (Ready()) m_data.SetLocalBinding(LocalAddress(), 0);
    const int port = PassivePort();
    if (port < 0) return -port;
    // The data comes from the host we are talking to, whatever address the
    // reply names (servers behind NAT name unroutable ones, and a server must
    // not send us to another host): only the port is taken.
    m_data.SetRemoteAddress(RemoteAddress());
    m_data.SetRemotePort(port);
    int rc = m_data.Connect();
    if (rc != 0) {
        FireError(rc,
                  "Could not open a connection bound to a specific interface, trying INADDR_ANY");
        m_data.SetLocalBinding({}, 0);
        rc = m_data.Connect();
        if (rc != 0) return SetError(rc, m_data.LastText());
    }
    return 0;
}

int CFTP::OpenActive() {
    // The server connects to the address it reached us on: on IPv6 that
    // needs "EPRT", as "PORT" can name IPv4 addresses only.
    const NetAddress local = LocalAddress();
    int port = 0;
    m_data.HoldHandshake(true);
    if (const int rc = m_data.Listen(local, &port)) return SetError(rc, m_data.LastText());
    m_data.SetExpectedPeer(RemoteAddress());
    if (local.IsV6()) return Exchange("EPRT", FormatEprtArgument(local, port));
    return Exchange("PORT", FormatPortArgument(local.V4Value(), port));
}

int CFTP::FinishTransfer() {
    // The final reply is in; let the data connection finish what it has. A
    // server that never closes its end after an upload is not waited for
    // long, and neither is an active connection that has not come yet (the
    // server made it before it answered, so it is already waiting if at all).
    const std::int64_t giveUp = NowMs() + kDataEndGraceMs;
    for (;;) {
        const bool waitingForData = m_data.HasSocket() && !(m_data.AllSent() && NowMs() > giveUp);
        const bool waitingForAccept = !m_data.Opened() && m_data.Listening() && NowMs() <= giveUp;
        if (!waitingForData && !waitingForAccept) break;
        if (m_data.LocalError() != 0) break;
        if (!PumpStep(kFinishStepMs)) return ftps_error::kStopped;
    }
    for (int i = 0; i < kLastEventsSteps; ++i) PumpStep(0);
    m_data.Close();
    return 0;
}

int CFTP::Transfer(CDataInterface::Kind kind, const std::string& word) {
    if (const int rc = SettleType()) return rc;
    if (const int rc = OpenDataConnection(kind)) return rc;
    if (!startByte.empty() && kind != CDataInterface::kNameList &&
        kind != CDataInterface::kLongList)
        if (const int rc = Exchange("REST", startByte)) return rc;
    const bool upload = kind == CDataInterface::kUpload;
    SetTransferPhase(upload ? TransferPhase::Sending : TransferPhase::CommandOut);
    const int rc = Exchange(word, remoteFile);
    const bool answeredEarly =
        upload && rc == 0 && m_state.transfer == TransferPhase::Sending && !m_data.AllSent();
    // A final reply (success or refusal) ends the exchange; anything else
    // leaves the server's answer still to come.
    if (rc == 0 || rc == ftps_error::kRefused) SetTransferPhase(TransferPhase::None);
    if (answeredEarly) {
        // The server answered before it had all the data: nothing may be
        // reported as stored that was not sent.
        return SetError(ftps_error::kRefused,
                        m_replyLine.empty() ? "Upload ended early." : m_replyLine);
    }
    if (rc != 0) return rc;
    if (const int finish = FinishTransfer()) return finish;
    std::string text;
    if (const int local = m_data.LocalError(&text)) return SetError(local, text);
    if (m_data.IsDownload()) {
        if (const int verdict = m_data.DownloadVerdict(m_expectedSize, &text))
            return SetError(verdict, text);
        // The file is the caller's now: no later failure may take it back.
        m_data.KeepFile();
    }
    return 0;
}

int CFTP::LocalChecks(FtpAction action) {
    if (action == FtpAction::Download) {
        struct stat st {};
        if (!overwrite && !localFile.empty() && ::stat(localFile.c_str(), &st) == 0)
            return SetError(ftps_error::kLocalExists,
                            "LocalFile already exists and Overwrite is False.");
    } else if (action == FtpAction::Upload || action == FtpAction::Append ||
               action == FtpAction::StoreUnique) {
        if (remoteFile.empty())
            return SetError(ftps_error::kNoRemoteUpload,
                            "Please specify a remote file for upload.");
        if (localFile.empty())
            return SetError(ftps_error::kNoLocalUpload, "Please specify a local file for upload.");
        if (FILE* f = std::fopen(localFile.c_str(), "rb"))
            std::fclose(f);
        else
            return SetError(ftps_error::kNoLocalUpload, "Can't open LocalFile for reading.");
    }
    return 0;
}

int CFTP::Download() {
    // The size the server gives beforehand is what must arrive; a server
    // that cannot tell leaves the check to the end of the data connection.
    // In ASCII mode line ends may change the count, so there is no check.
    // SIZE answers in the type of the transfer (some servers refuse it in
    // ASCII), so the type is settled first.
    m_expectedSize = -1;
    if (const int rc = SettleType()) return rc;
    if (m_pendingType != TransferType::Ascii) {
        std::int64_t size = -1;
        const int rc = AskSize(&size);
        if (rc != 0 && rc != ftps_error::kRefused) return rc;
        if (size >= 0) {
            const std::int64_t start = startByte.empty() ? 0 : std::atoll(startByte.c_str());
            m_expectedSize = size - (start > 0 ? start : 0);
        }
        ClearError();
    }
    return Transfer(
        localFile.empty() ? CDataInterface::kDownloadEvents : CDataInterface::kDownloadFile,
        "RETR");
}

int CFTP::Upload(const std::string& word) {
    return Transfer(CDataInterface::kUpload, word);
}

int CFTP::List(CDataInterface::Kind kind) {
    return Transfer(kind, kind == CDataInterface::kNameList ? "NLST" : "LIST");
}

}  // namespace telvanto
