// The libcurl engine (class TUnlFTP): its connection and commands.
#include "unl_ftp.h"

#include "ftps/ftp_reply.h"
#include "transfer/unl_ftp_internal.h"
#include "transfer/wininet_errors.h"

#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

namespace telvanto {

using namespace unl_ftp_detail;

namespace {

qint64 NowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Replies, connection steps and commands become the status texts of the
// Windows Internet functions this engine stands in for.
int DebugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* ftp = static_cast<TUnlFTP*>(user);
    const QString text = QString::fromUtf8(data, static_cast<qsizetype>(size)).trimmed();
    switch (type) {
        case CURLINFO_TEXT:
            if (text.startsWith(QLatin1String("Trying")))
                ftp->Status(20, text.mid(7));
            else if (text.startsWith(QLatin1String("Connected to")))
                ftp->Status(21, text.mid(13));
            else if (text.startsWith(QLatin1String("Closing connection")))
                ftp->Status(50, QString());
            break;
        case CURLINFO_HEADER_OUT:
            ftp->Status(30,
                        QString());  // the command itself is not shown (it may hold the password)
            ftp->Status(31, QString());
            ftp->CommandSent(text);
            break;
        case CURLINFO_HEADER_IN:
            ftp->ServerActivity();
            ftp->Status(41, text);
            ftp->ReplyReceived(text);
            break;
        default:
            break;
    }
    return 0;
}

int ProgressCallback(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* ftp = static_cast<TUnlFTP*>(user);
    return ftp->Tick(received, sent) ? 0 : 1;
}

QString StatusText(int code, const QString& info) {
    switch (code) {
        case 10:
            return QStringLiteral("Resolving address %1").arg(info);
        case 11:
            return QStringLiteral("Address resolved %1").arg(info);
        case 20:
            return QStringLiteral("Connecting to server %1").arg(info);
        case 21:
            return QStringLiteral("Connected to server %1").arg(info);
        case 30:
            return QStringLiteral("Sending request");
        case 31:
            return QStringLiteral("Request sent");
        case 40:
            return QStringLiteral("Receiving response");
        case 41:
            return QStringLiteral("Response received");
        case 42:
            return QStringLiteral("CTL Response received");
        case 43:
            return QStringLiteral("Prefetch");
        case 50:
            return QStringLiteral("Closing connection");
        case 51:
            return QStringLiteral("Connection closed");
        case 60:
            return QStringLiteral("Initializing");
        case 70:
            return QStringLiteral("Closing handle");
        case 100:
            return QStringLiteral("Request complete");
        case 110:
            return QStringLiteral("Status redirect");
        case 120:
            return QStringLiteral("Intermediate response");
        case 200:
            return QStringLiteral("State change");
        default:
            return QStringLiteral("Unknown status");
    }
}

}  // namespace

void TUnlFTP::CurlCleanup::operator()(CURL* c) const {
    curl_easy_cleanup(c);
}
void TUnlFTP::SlistFree::operator()(curl_slist* l) const {
    curl_slist_free_all(l);
}

TUnlFTP::TUnlFTP() {
    static CurlInit init;
}

TUnlFTP::~TUnlFTP() {
    // Closing sends QUIT; nothing of this object is called back while it goes.
    if (m_curl) {
        curl_easy_setopt(m_curl.get(), CURLOPT_VERBOSE, 0L);
        curl_easy_setopt(m_curl.get(), CURLOPT_NOPROGRESS, 1L);
    }
    m_busy = true;
    m_curl.reset();
}

bool TUnlFTP::Enter(const QString& what) {
    if (m_busy) {
        m_lastCode = kRefused;
        if (OnError)
            OnError(*this,
                    what + QStringLiteral(
                               " refused, another FTP operation is running: Error number: %1: %2")
                               .arg(kRefused)
                               .arg(ErrorName(kRefused)));
        return false;
    }
    m_busy = true;
    Aborted = false;  // a Cancel belongs to the operation it was meant for
    m_stopped = false;
    m_timedOut = false;
    return true;
}

void TUnlFTP::Leave() {
    if (m_disconnectPending) DoDisconnect();  // asked for while the operation ran
    m_busy = false;
}

void TUnlFTP::Status(int code, const QString& info) {
    if (code == 41 && !info.isEmpty()) m_lastResponse = info;
    const QString text = m_description + QStringLiteral(":  ") + StatusText(code, info);
    if (OnStatus) OnStatus(*this, code, info, text);
    Pump();
}

void TUnlFTP::ServerActivity() {
    m_lastActivityMs = NowMs();
}

void TUnlFTP::CommandSent(const QString& line) {
    m_sizeAsked = line.startsWith(QLatin1String("SIZE "), Qt::CaseInsensitive);
}

void TUnlFTP::ReplyReceived(const QString& line) {
    if (!m_sizeAsked) return;
    m_sizeAsked = false;
    m_sizeReply = line;
}

qint64 TUnlFTP::SizeReplied() const {
    return SizeFromReply(m_sizeReply.toStdString()).value_or(-1);
}

bool TUnlFTP::Tick(qint64 received, qint64 sent) {
    // The time-out counts time without progress: a slow but moving transfer
    // goes on; a server that neither answers nor sends stops it.
    const qint64 now = NowMs();
    if (received != m_seenReceived || sent != m_seenSent) {
        m_seenReceived = received;
        m_seenSent = sent;
        m_lastActivityMs = now;
    } else if (now - m_lastActivityMs > qint64(TimeoutSeconds()) * 1000) {
        m_timedOut = true;
        return false;
    }
    return Pump();
}

bool TUnlFTP::Pump() {
    const qint64 now = NowMs();
    if (PumpMessages && now - m_lastPumpMs >= 20) {
        m_lastPumpMs = now;
        PumpMessages();
    }
    return !Aborted && !m_stopped && !m_timedOut;
}

QString TUnlFTP::Absolute(const QString& name) const {
    if (name.startsWith(u'/')) return name;
    QString base = m_serverDir.isEmpty() ? HomePath : m_serverDir;
    if (!base.endsWith(u'/')) base += u'/';
    return base + name;
}

QByteArray TUnlFTP::Url(const QString& absolutePath, bool directory) const {
    // "%2F" makes the path absolute for libcurl; one request, no CWD steps.
    QString path = absolutePath;
    while (path.startsWith(u'/')) path.remove(0, 1);
    QByteArray url = "ftp://" + UrlHost() + ':' + QByteArray::number(Port) + "/%2F" +
                     QUrl::toPercentEncoding(path, "/");
    if (directory && !url.endsWith('/')) url += '/';
    return url;
}

QByteArray TUnlFTP::UrlHost() const {
    // An IPv6 literal goes in brackets (typed with them or without), the
    // "%" before the scope of a link-local one escaped.
    if (const std::optional<NetAddress> a = NetAddress::ParseNumericHost(Host.toStdString());
        a && a->IsV6())
        return '[' + QByteArray::fromStdString(a->Text()).replace("%", "%25") + ']';
    return QUrl::toAce(Host);
}

bool TUnlFTP::SafeName(const QString& name) {
    // A line break in a name would end the command and start another.
    if (name.contains(u'\r') || name.contains(u'\n') || name.contains(QChar(0))) {
        m_lastCode = 12005;
        return false;
    }
    return true;
}

namespace {
size_t WriteThunk(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<std::function<bool(const char*, size_t)>*>(user);
    return (*sink)(data, size * n) ? size * n : 0;
}
size_t ReadThunk(char* data, size_t size, size_t n, void* user) {
    auto* source = static_cast<std::function<size_t(char*, size_t)>*>(user);
    return (*source)(data, size * n);
}
size_t DiscardThunk(char*, size_t size, size_t n, void*) {
    return size * n;
}
}  // namespace

int TUnlFTP::Perform(Request& r) {
    if (m_performing) return m_lastCode = kRefused;  // the handle is inside a request
    if (!m_curl || (!Connected && !r.connecting)) return m_lastCode = kNotConnected;
    CURL* c = m_curl.get();
    // Options are set afresh for every request; the connection stays.
    curl_easy_reset(c);
    m_quote.reset();
    curl_easy_setopt(c, CURLOPT_URL, r.url.constData());
    const QByteArray user = UserName.toUtf8(), password = Password.toUtf8(),
                     agent = m_agent.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // No progress for Timeout seconds ends a request, whatever it waits for:
    // the connection, a reply, the data connection or its bytes.
    const long timeout = TimeoutSeconds();
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_SKIP_PASV_IP, 1L);  // the data comes from the server we talk to
    if (!Passive) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, DebugCallback);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 65536L);
    m_prequote.reset();
    const auto list = [](std::unique_ptr<curl_slist, SlistFree>& into, const QStringList& lines) {
        for (const QString& q : lines) {
            curl_slist* head = curl_slist_append(into.get(), q.toUtf8().constData());
            if (!head) return false;
            if (!into) into.reset(head);  // later appends keep the head
        }
        return true;
    };
    if (!list(m_quote, r.quote) || !list(m_prequote, r.prequote)) return m_lastCode = 12001;
    if (m_quote) curl_easy_setopt(c, CURLOPT_QUOTE, m_quote.get());
    if (m_prequote) curl_easy_setopt(c, CURLOPT_PREQUOTE, m_prequote.get());
    if (r.ignoreSize) curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    m_sizeAsked = false;
    m_sizeReply = r.knownSizeReply;
    ++m_requests;
    if (r.noBody) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (r.sink) {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteThunk);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.sink);
    } else {
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DiscardThunk);
    }
    if (r.source) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadThunk);
        curl_easy_setopt(c, CURLOPT_READDATA, &r.source);
        if (r.uploadSize >= 0)
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.uploadSize));
    }
    m_timedOut = false;
    m_seenReceived = m_seenSent = 0;
    m_lastActivityMs = NowMs();
    m_performing = true;
    const CURLcode rc = curl_easy_perform(c);
    m_performing = false;
    m_lastCode = m_timedOut ? kTimedOut : WinInetCodeForCurl(rc);
    if (rc != CURLE_OK && !r.connecting) AfterFailure();
    return m_lastCode;
}

// After a failed request the connected flag says whether the session is
// still there: a refusal (the server answered) and a Cancel keep it; a
// time-out, a reset or a lost control connection end it, as libcurl's
// closing of its connection tells.
void TUnlFTP::AfterFailure() {
    if (Aborted || m_stopped || m_disconnectPending) return;
    // The server gave its verdict on the control connection: a refusal, or a
    // transfer it ended short (libcurl may close its connection all the same;
    // it logs on again by itself on the next request).
    if (m_lastCode == kExtendedError && !m_lastResponse.startsWith(QLatin1String("421"))) return;
    if (m_lastCode == kIncomplete) return;
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (m_curl) curl_easy_getinfo(m_curl.get(), CURLINFO_ACTIVESOCKET, &socket);
    if (m_lastCode != kTimedOut && socket != CURL_SOCKET_BAD) return;
    // Not our time-out: the server closed the connection, and says so.
    if (m_lastCode != kTimedOut && OnError)
        OnError(*this, QStringLiteral("Remote host disconnected."));
    DropConnection();
}

void TUnlFTP::DropConnection() {
    m_curl.reset();
    Connected = false;
    if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Disconnected"));
}

long TUnlFTP::FinalReply() const {
    long reply = 0;
    if (m_curl) curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &reply);
    return reply;
}

void TUnlFTP::ReportConnectError(const char* format) {
    if (OnError)
        OnError(*this, QString::asprintf(format, m_lastCode, qPrintable(ErrorName(m_lastCode))));
    if (!m_lastResponse.isEmpty() && OnError) OnError(*this, m_lastResponse);
}

void TUnlFTP::Incomplete(const QString& what, qint64 done, qint64 expected) {
    if (m_lastCode == 0)
        m_lastCode = kIncomplete;  // ended well by libcurl's account, yet not whole
    if (!OnError) return;
    QString text = what + QStringLiteral(" incomplete: %1 bytes").arg(done);
    if (expected >= 0) text += QStringLiteral(" of %1").arg(expected);
    OnError(
        *this,
        text + QStringLiteral(": Error number: %1: %2").arg(m_lastCode).arg(ErrorName(m_lastCode)));
}

bool TUnlFTP::Connect(const QString& agent) {
    Operation op(*this, QStringLiteral("Connect"));
    if (!op) return false;
    return DoConnect(agent);
}

bool TUnlFTP::DoConnect(const QString& agent) {
    m_agent = agent;
    m_lastResponse.clear();
    if (!m_curl) m_curl.reset(curl_easy_init());
    if (!m_curl) {
        Connected = false;
        m_lastCode = 12001;
        ReportConnectError("Error number: %d: %s");
        return false;
    }
    m_description = QStringLiteral("Connecting to ") + Host;
    if (UrlHost().isEmpty() || Host.contains(u'/') || Host.contains(u'@')) {
        Connected = false;
        m_lastCode = 12007;
        ReportConnectError("Error Number: %d: %s");
        return false;
    }
    Request r;
    r.url = "ftp://" + UrlHost() + ':' + QByteArray::number(Port) + '/';
    r.noBody = true;
    r.connecting = true;
    if (Perform(r) != 0) {
        Connected = false;
        ReportConnectError("Error Number: %d: %s");
        DoDisconnect();
        return false;
    }
    Connected = true;
    char* entry = nullptr;
    curl_easy_getinfo(m_curl.get(), CURLINFO_FTP_ENTRY_PATH, &entry);
    CurrentPath = entry ? QString::fromUtf8(entry) : QStringLiteral("/");
    HomePath = CurrentPath;
    m_serverDir = CurrentPath;
    if (OnLoginComplete) OnLoginComplete(*this);
    return true;
}

void TUnlFTP::Disconnect() {
    if (m_busy) {
        // Called from inside an operation (a callback, the pump): the handle
        // is in use. Stop the operation; the connection closes when it returns.
        m_disconnectPending = true;
        Aborted = true;
        return;
    }
    m_busy = true;
    DoDisconnect();
    m_busy = false;
}

void TUnlFTP::DoDisconnect() {
    m_disconnectPending = false;
    m_description = QStringLiteral("Disconnecting");
    m_curl.reset();  // closes the kept connection
    CurrentPath.clear();
    m_serverDir.clear();
    Connected = false;
    if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Disconnected"));
}

bool TUnlFTP::Reconnect(bool restoreFolder) {
    const QString directory = m_serverDir;
    DoDisconnect();
    if (!DoConnect(QStringLiteral("telvanto"))) return false;
    if (restoreFolder && !directory.isEmpty()) DoChangeDir(directory);
    return true;
}

bool TUnlFTP::Quote(const QStringList& commands) {
    for (const QString& c : commands)
        if (!SafeName(c)) return false;
    Request r;
    r.url = Url(QStringLiteral("/"), true);
    r.noBody = true;
    r.quote = commands;
    return Perform(r) == 0;
}

bool TUnlFTP::Validate() {
    Operation op(*this, QStringLiteral("Validate"));
    if (!op) return false;
    m_description = QStringLiteral("Validating connection");
    Connected = Connected && Quote({QStringLiteral("PWD")});
    return Connected;
}

bool TUnlFTP::MakeDir(const QString& folder) {
    Operation op(*this, QStringLiteral("MakeDir ") + folder);
    if (!op) return false;
    m_description = QStringLiteral("Creating dir ") + folder;
    return Quote({QStringLiteral("MKD ") + Absolute(folder)});
}

bool TUnlFTP::RemoveDir(const QString& folder) {
    Operation op(*this, QStringLiteral("RemoveDir ") + folder);
    if (!op) return false;
    m_description = QStringLiteral("Removing dir ") + folder;
    return Quote({QStringLiteral("RMD ") + Absolute(folder)});
}

bool TUnlFTP::DeleteRemoteFile(const QString& name) {
    Operation op(*this, QStringLiteral("DeleteRemoteFile ") + name);
    if (!op) return false;
    return DoDelete(name);
}

bool TUnlFTP::DoDelete(const QString& name) {
    m_description = QStringLiteral("Deleting file ") + name;
    if (Quote({QStringLiteral("DELE ") + Absolute(name)})) {
        if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("File deleted: ") + name);
        return true;
    }
    if (OnError) OnError(*this, QStringLiteral("Error deleting ") + name);
    return false;
}

bool TUnlFTP::RenameRemoteFile(const QString& oldName, const QString& newName) {
    Operation op(*this, QStringLiteral("RenameRemoteFile ") + oldName);
    if (!op) return false;
    m_description = QStringLiteral("Renaming file ") + oldName;
    if (Quote({QStringLiteral("RNFR ") + Absolute(oldName),
               QStringLiteral("RNTO ") + Absolute(newName)})) {
        if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Rename Complete: ") + newName);
        return true;
    }
    if (OnError) OnError(*this, QStringLiteral("Error renaming ") + oldName);
    return false;
}

bool TUnlFTP::RemoteFileExists(const QString& name) {
    Operation op(*this, QStringLiteral("RemoteFileExists ") + name);
    if (!op) return false;
    m_description = QStringLiteral("Checking file ") + name;
    // Some servers refuse SIZE in ASCII mode, the mode a listing leaves. The
    // SIZE may fail ("*"): libcurl gives up its connection after a refused
    // command, and a missing file is an answer, which costs no new logon.
    if (!SafeName(name) ||
        !Quote({QStringLiteral("TYPE I"), QStringLiteral("*SIZE ") + Absolute(name)}))
        return false;
    if (FinalReply() == 213) return true;
    m_lastCode = kExtendedError;  // as a refused command reports it
    return false;
}

bool TUnlFTP::ChangeDir(const QString& folder) {
    if (folder.isEmpty()) return false;
    Operation op(*this, QStringLiteral("ChangeDir ") + folder);
    if (!op) return false;
    return DoChangeDir(folder);
}

bool TUnlFTP::DoChangeDir(const QString& folder) {
    m_description = QStringLiteral("Change dir to ") + folder;
    const QString target = Absolute(folder);
    if (Quote({QStringLiteral("CWD ") + target})) {
        CurrentPath = target;
        m_serverDir = target;
        return true;
    }
    if (OnError) OnError(*this, QStringLiteral("Error changing to directory ") + folder);
    return false;
}

QString TUnlFTP::CurrentDir() {
    // No traffic: safe to ask at any time, and the description of a running
    // operation stays as it is.
    if (!m_busy) m_description = QStringLiteral("Get current directory");
    if (!Connected) {
        if (OnError) OnError(*this, QStringLiteral("Error reading remote directory"));
        return {};
    }
    return m_serverDir;
}

bool TUnlFTP::SendCommand(const QString& command) {
    // Only the verb is named in a refusal (the rest may be a secret).
    Operation op(*this, QStringLiteral("SendCommand ") + command.section(u' ', 0, 0));
    if (!op) return false;
    Quote({command});
    return true;
}

}  // namespace telvanto
