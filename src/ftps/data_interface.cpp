// The data connection: delivers downloads to a file or to events, sends
// uploads chunk by chunk, and turns listings into entries.
#include "ftp_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telvanto {

CDataInterface::CDataInterface(CFTP& owner) : m_owner(owner) {
    SetBufferSizes(kBufferSize, kBufferSize);
    m_chunk.resize(kSendChunk);
}

CDataInterface::~CDataInterface() {
    CloseFile();
}

void CDataInterface::Prepare(Kind kind, const std::string& localFile, std::int64_t startByte) {
    Close();
    HoldHandshake(false);
    m_kind = kind;
    m_localFile = localFile;
    m_startByte = startByte;
    m_count = 0;
    m_finished = false;
    m_eof = false;
    m_listing.Reset();
    m_opened = false;
    m_createdFile = false;
    m_properEnd = false;
    m_truncated = false;
    m_endError = 0;
    m_localError = 0;
    m_localText.clear();
}

void CDataInterface::LocalFailure(int code, const char* text) {
    CloseFile();
    if (m_localError != 0) return;  // one failure, one report
    m_localError = code;
    m_localText = text;
    m_owner.FireEvent([&](FtpEventSink& s) { s.Error(code, text); });
}

int CDataInterface::LocalError(std::string* text) const {
    if (text) *text = m_localText;
    return m_localError;
}

int CDataInterface::DownloadVerdict(std::int64_t expected, std::string* text) const {
    if (m_localError != 0) {
        *text = m_localText;
        return m_localError;
    }
    if (m_endError != 0) {
        *text = m_endError >= ftps_error::kWouldBlock || LastText().empty()
                    ? WinsockErrorText(m_endError)
                    : LastText();
        return m_endError;
    }
    if (!m_opened) {
        *text = "Download incomplete: the server made no data connection.";
        return ftps_error::kIncomplete;
    }
    if (m_truncated) {
        *text = "Download incomplete: the data connection ended without TLS close_notify.";
        return ftps_error::kIncomplete;
    }
    if (!m_properEnd) {
        *text = "Download incomplete: the data connection did not end properly.";
        return ftps_error::kIncomplete;
    }
    if (expected >= 0 && m_count != expected) {
        *text = "Download incomplete: received " + std::to_string(m_count) + " of " +
                std::to_string(expected) + " bytes.";
        return ftps_error::kIncomplete;
    }
    return 0;
}

void CDataInterface::RemovePartialFile() {
    CloseFile();
    if (m_createdFile && m_startByte < 0) ::unlink(m_localFile.c_str());
    m_createdFile = false;
}

void CDataInterface::Close() {
    CloseListener();
    if (HasSocket()) CListeningSocket::Disconnect(0);
    CloseFile();
}

void CDataInterface::Abandon() {
    m_kind = kNone;
    Close();
}

void CDataInterface::OnConnectCompleted(int error) {
    // A connection the server reset before we saw it complete lost its data.
    if (error != 0) m_endError = error;
    CListeningSocket::OnConnectCompleted(error);
}

void CDataInterface::CloseFile() {
    if (m_file >= 0) ::close(m_file);
    m_file = -1;
}

std::size_t CDataInterface::ReadChunkSize() const {
    // Plain data goes straight from the read to the file: large reads cut
    // the system calls per megabyte. Under TLS every read is copied twice
    // more (into the decryption and out of it), so a small one stays in cache.
    return CurrentTlsState() == TlsState::Off ? 262144 : CListeningSocket::ReadChunkSize();
}

void CDataInterface::PushDeadline() {
    m_owner.PushDeadline();
}

void CDataInterface::CollectPollFds(std::vector<pollfd>& fds) {
    // While an upload has more to send, a writable socket is news: a pump
    // step (the window's, too) wakes for it instead of sleeping its 20 ms.
    if (m_kind == kUpload && m_file >= 0 && Ready()) WantWrite(true);
    CListeningSocket::CollectPollFds(fds);
}

void CDataInterface::OnReady() {
    m_opened = true;
    constexpr mode_t kNewFileMode = 0644;
    if (m_kind == kDownloadFile) {
        if (m_startByte >= 0) {
            m_file = ::open(m_localFile.c_str(), O_WRONLY | O_CLOEXEC);
            if (m_file < 0) {
                LocalFailure(ftps_error::kLocalFileOpen, "Error opening local file.");
            } else if (::lseek(m_file, m_startByte, SEEK_SET) < 0) {
                LocalFailure(ftps_error::kLocalFileSeek, "Error opening local file.");
            }
        } else {
            m_file =
                ::open(m_localFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
            struct stat st {};
            if (m_file < 0) LocalFailure(ftps_error::kLocalFileOpen, "Error opening local file.");
            // Only a plain file of our own making is removed after a failure.
            else
                m_createdFile = ::fstat(m_file, &st) == 0 && S_ISREG(st.st_mode);
        }
    } else if (m_kind == kUpload) {
        m_file = ::open(m_localFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_file < 0) {
            LocalFailure(ftps_error::kUploadFileOpen, "Error opening local file.");
        } else if (m_startByte > 0 && ::lseek(m_file, m_startByte, SEEK_SET) < 0) {
            LocalFailure(ftps_error::kLocalFileSeek, "Error opening local file.");
        }
    }
    m_owner.FireEvent([](FtpEventSink& s) { s.StartTransfer(); });
}

void CDataInterface::OnReceived(const char* data, std::size_t n) {
    switch (m_kind) {
        case kDownloadFile: {
            if (m_file < 0) {
                // What cannot be stored is dropped; the failure is told once.
                LocalFailure(ftps_error::kNoLocalFile, "Error writing to local file.");
                return;
            }
            std::size_t done = 0;
            while (done < n) {
                const ssize_t w = ::write(m_file, data + done, n - done);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    LocalFailure(ftps_error::kLocalFileWrite, "Error writing to local file.");
                    return;
                }
                done += static_cast<std::size_t>(w);
            }
            m_count += static_cast<std::int64_t>(n);
            const std::int64_t count = m_count;
            m_owner.FireEvent([count](FtpEventSink& s) { s.Transfer(count, nullptr, 0); });
            return;
        }
        case kDownloadEvents: {
            m_count += static_cast<std::int64_t>(n);
            const std::int64_t count = m_count;
            m_owner.FireEvent([&](FtpEventSink& s) { s.Transfer(count, data, n); });
            return;
        }
        case kNameList:
        case kLongList: {
            std::size_t done = 0;
            while (done < n) {
                done += m_listing.Append(data + done, n - done);
                FlushListingLine(false);
            }
            return;
        }
        default:
            return;
    }
}

void CDataInterface::FlushListingLine(bool atClose) {
    std::string line;
    while (m_listing.NextLine(line)) {
        ListingEntry e;
        if (m_kind == kNameList)
            e = ParseNameListingLine(line);
        else if (!ParseLongListingLine(line, e))
            continue;
        m_owner.FireEvent([&](FtpEventSink& s) { s.DirList(e); });
    }
    if (atClose && !m_listing.Empty()) {
        // The last line of a listing that did not end with a line break.
        line = m_listing.TakeAll();
        ListingEntry e;
        if (m_kind == kNameList)
            e = ParseNameListingLine(line);
        else if (!ParseLongListingLine(line, e))
            return;
        m_owner.FireEvent([&](FtpEventSink& s) { s.DirList(e); });
    }
}

void CDataInterface::OnPeerClosed(int error) {
    // How the server ended the data decides whether a download is whole: a
    // reset loses data, and under TLS only close_notify (taken in
    // OnPeerTlsClosed) marks the end; a bare close may be a cut.
    if (error != 0)
        m_endError = error;
    else if (CurrentTlsState() == TlsState::Established)
        m_truncated = true;
    else
        m_properEnd = true;
    CListeningSocket::OnPeerClosed(error);
}

void CDataInterface::OnDisconnected(int error) {
    if (error != 0 && m_endError == 0) m_endError = error;
    if (m_kind == kNameList || m_kind == kLongList) FlushListingLine(true);
    CloseFile();
    m_owner.FireEvent([](FtpEventSink& s) { s.EndTransfer(); });
}

int CDataInterface::UploadStep(bool* done, bool* hungry) {
    *done = false;
    if (hungry) *hungry = false;
    if (m_finished) {
        *done = true;
        return 0;
    }
    if (!Ready() || m_file < 0) return 0;
    constexpr int kChunksPerStep = 30;
    for (int i = 0; i < kChunksPerStep; ++i) {
        if (!SendBacklogEmpty()) {
            const int rc = FlushBacklog();
            if (rc != 0 && rc != ftps_error::kWouldBlock) return SetError(rc, LastText());
            if (!SendBacklogEmpty()) return 0;
        }
        if (m_eof) {
            // Everything has gone out: end the sending half so the server
            // sees the end of the data; the connection closes when it does.
            CloseFile();
            const int rc = ShutdownSend();
            if (rc == ftps_error::kWouldBlock) return 0;
            if (rc != 0) return SetError(rc, LastText());
            m_finished = true;
            *done = true;
            return 0;
        }
        // Under TLS one chunk is one full record (16 KiB); a chunk of the
        // plain size would add a small second record to every chunk.
        constexpr std::size_t kTlsRecord = 16384;
        const std::size_t want =
            CurrentTlsState() == TlsState::Established ? kTlsRecord : m_chunk.size();
        ssize_t n;
        do n = ::read(m_file, m_chunk.data(), want);
        while (n < 0 && errno == EINTR);
        if (n < 0) return SetError(ftps_error::kLocalRead, "Error reading from local file.");
        if (n == 0) {
            m_eof = true;
            continue;
        }
        std::size_t sent = 0;
        const int rc = Send(m_chunk.data(), static_cast<std::size_t>(n), &sent);
        if (rc != 0 && rc != ftps_error::kWouldBlock) return SetError(rc, LastText());
        if (sent > 0) {
            m_count += static_cast<std::int64_t>(sent);
            const std::int64_t count = m_count;
            m_owner.FireEvent([count](FtpEventSink& s) { s.Transfer(count, nullptr, 0); });
        }
        if (sent < static_cast<std::size_t>(n)) {
            if (::lseek(m_file, -static_cast<off_t>(static_cast<std::size_t>(n) - sent), SEEK_CUR) <
                0)
                return SetError(ftps_error::kLocalRead, "Error seeking in local file.");
            return 0;  // the socket is full: next step
        }
    }
    if (hungry) *hungry = true;  // thirty chunks went out whole: more can go at once
    return 0;
}

void CDataInterface::FireError(int code, const std::string& text) {
    m_owner.FireEvent([&](FtpEventSink& s) { s.Error(code, text); });
}

void CDataInterface::FireSSLStatus(const std::string& text) {
    m_owner.FireEvent([&](FtpEventSink& s) { s.SSLStatus("[DI] " + text); });
}

bool CDataInterface::FireSSLServerAuthentication(const TlsPeerCertificate& cert, bool accepted) {
    // Only a certificate that did not pass the checks is put to the
    // application, and not one it already let in for this logon.
    if (accepted) return true;
    if (!cert.der.empty() && cert.der == m_owner.ApprovedCertificate()) return true;
    m_owner.FireEvent([&](FtpEventSink& s) { s.SSLServerAuthentication(cert, accepted); });
    return accepted;
}

void CDataInterface::OnPeerTlsClosed() {
    // The server's close_notify ends the data, whether or not it also closes
    // the socket at once.
    m_properEnd = true;
    FireSSLStatus("Server signaled end of session.");
    CListeningSocket::Disconnect(0);
}

void CDataInterface::OnRefusedPeer(const NetAddress& address) {
    const std::string text = "Refused a data connection from " + address.Text() + ".";
    m_owner.FireEvent([&](FtpEventSink& s) { s.Error(ftps_error::kAcceptFailed, text); });
}

}  // namespace telvanto
