#include "unl_ftp.h"

#include "ftps/listing_parser.h"
#include "transfer/listing_dates.h"
#include "transfer/wininet_errors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

namespace telvanto {

namespace {

constexpr qint64 kBlock = 1024;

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
            break;
        case CURLINFO_HEADER_IN:
            ftp->ServerActivity();
            ftp->Status(41, text);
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

constexpr int kRefused = 12110;       // ERROR_FTP_TRANSFER_IN_PROGRESS
constexpr int kNotConnected = 12019;  // ERROR_INTERNET_INCORRECT_HANDLE_STATE
constexpr int kTimedOut = 12002;      // ERROR_INTERNET_TIMEOUT
constexpr int kIncomplete = 12111;    // ERROR_FTP_DROPPED
constexpr int kStopped = 12017;       // ERROR_INTERNET_OPERATION_CANCELLED
constexpr qsizetype kMaxListingLine = 65536;

// The reply that ends a transfer well.
bool TransferDone(long reply) {
    return reply == 226 || reply == 250;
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

// What one perform needs.
struct TUnlFTP::Request {
    QByteArray url;
    bool noBody = false;
    bool connecting = false;  // the request that logs on (the only one without a session)
    QStringList quote;
    // Downloads: every received byte; uploads: the bytes to send.
    std::function<bool(const char*, size_t)> sink;
    std::function<size_t(char*, size_t)> source;
    qint64 uploadSize = -1;
};

void TUnlFTP::CurlCleanup::operator()(CURL* c) const {
    curl_easy_cleanup(c);
}
void TUnlFTP::SlistFree::operator()(curl_slist* l) const {
    curl_slist_free_all(l);
}

// The span of one public operation. Callbacks and the application's pump run
// inside it; whatever they ask of the engine meanwhile is refused, since the
// libcurl handle is in the middle of a request and must not be touched.
class TUnlFTP::Operation {
public:
    Operation(TUnlFTP& ftp, const QString& what) : m_ftp(ftp), m_entered(ftp.Enter(what)) {}
    ~Operation() {
        if (m_entered) m_ftp.Leave();
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    TUnlFTP& m_ftp;
    bool m_entered;
};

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
    QByteArray url = "ftp://" + QUrl::toAce(Host) + ':' + QByteArray::number(Port) + "/%2F" +
                     QUrl::toPercentEncoding(path, "/");
    if (directory && !url.endsWith('/')) url += '/';
    return url;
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
    for (const QString& q : r.quote) {
        curl_slist* head = curl_slist_append(m_quote.get(), q.toUtf8().constData());
        if (!head) return m_lastCode = 12001;
        if (!m_quote) m_quote.reset(head);  // later appends keep the head
    }
    if (m_quote) curl_easy_setopt(c, CURLOPT_QUOTE, m_quote.get());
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
    if (m_lastCode == 12003 && !m_lastResponse.startsWith(QLatin1String("421"))) return;
    if (m_lastCode == kIncomplete) return;
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (m_curl) curl_easy_getinfo(m_curl.get(), CURLINFO_ACTIVESOCKET, &socket);
    if (m_lastCode != kTimedOut && socket != CURL_SOCKET_BAD) return;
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
    if (QUrl::toAce(Host).isEmpty() || Host.contains(u'/') || Host.contains(u'@')) {
        Connected = false;
        m_lastCode = 12007;
        ReportConnectError("Error Number: %d: %s");
        return false;
    }
    Request r;
    r.url = "ftp://" + QUrl::toAce(Host) + ':' + QByteArray::number(Port) + '/';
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
    // Some servers refuse SIZE in ASCII mode, the mode a listing leaves.
    return SafeName(name) &&
           Quote({QStringLiteral("TYPE I"), QStringLiteral("SIZE ") + Absolute(name)});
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

bool TUnlFTP::GetFile(const QString& remote, const QString& local) {
    Operation op(*this, QStringLiteral("GetFile ") + remote);
    if (!op) return false;
    QFile out(local);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (OnError) OnError(*this, QStringLiteral("Error downloading ") + remote);
        return false;
    }
    m_description = QStringLiteral("Receiving files");
    if (!SafeName(remote)) return false;
    // Blocks of 1,024 bytes, each written and reported; the last, shorter
    // one (possibly empty) ends the transfer.
    QByteArray pending;
    qint64 total = 0;
    bool received = false;
    auto block = [&](const char* data, qint64 n) {
        if (n > 0 && out.write(data, n) != n) Aborted = true;
        total += n;
        if (OnProgress) OnProgress(*this, n, total);
    };
    Request r;
    r.url = Url(Absolute(remote), false);
    r.sink = [&](const char* data, size_t n) {
        received = true;
        pending.append(data, static_cast<qsizetype>(n));
        qsizetype at = 0;
        while (pending.size() - at >= kBlock && !Aborted) {
            block(pending.constData() + at, kBlock);
            at += kBlock;
        }
        pending.remove(0, at);
        return !Aborted;
    };
    const int rc = Perform(r);
    if (rc != 0 && !received && !Aborted) {
        if (OnError) OnError(*this, QStringLiteral("Error downloading ") + remote);
        return false;  // the empty local file stays, as it always has
    }
    // Done means every byte: what libcurl delivered, what the server said the
    // file holds (SIZE, or its opening reply) and its closing reply.
    bool whole = false;
    curl_off_t announced = -1;
    if (m_curl) curl_easy_getinfo(m_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (rc == 0 && !Aborted) {
        block(pending.constData(), pending.size());
        curl_off_t delivered = -1;
        curl_easy_getinfo(m_curl.get(), CURLINFO_SIZE_DOWNLOAD_T, &delivered);
        whole = !Aborted && delivered == total && (announced < 0 || announced == total) &&
                TransferDone(FinalReply()) && out.flush();
    }
    if (!whole && !Aborted) {
        // Cut short by the server or the network: said, never taken for done.
        if (OnError) OnError(*this, QStringLiteral("Error downloading ") + remote);
        Incomplete(QStringLiteral("Download of ") + remote, total + pending.size(), announced);
    }
    out.close();
    if (!whole) {
        QFile::remove(local);
        return false;
    }
    if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Download Complete: ") + remote);
    return true;
}

bool TUnlFTP::PutFile(const QString& remote, const QString& local) {
    Operation op(*this, QStringLiteral("PutFile ") + remote);
    if (!op) return false;
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly)) {
        if (OnError) OnError(*this, QStringLiteral("Error uploading ") + remote);
        return false;
    }
    m_description = QStringLiteral("Sending files");
    if (!SafeName(remote)) return false;
    const qint64 size = in.size();
    qint64 total = 0;
    bool sentAny = false;
    Request r;
    r.url = Url(Absolute(remote), false);
    r.uploadSize = size;
    r.source = [&](char* buffer, size_t room) -> size_t {
        if (Aborted) return CURL_READFUNC_ABORT;
        const qint64 n = in.read(buffer, std::min<qint64>(kBlock, static_cast<qint64>(room)));
        if (n < 0) {
            Aborted = true;
            return CURL_READFUNC_ABORT;
        }
        sentAny = true;
        total += n;
        if (OnProgress) OnProgress(*this, n, total);
        return static_cast<size_t>(n);
    };
    const int rc = Perform(r);
    in.close();
    if (rc != 0 && !Aborted && (!sentAny || rc == 12003)) {
        // The server would not take the file: start over with a fresh connection.
        if (OnError) {
            OnError(*this, QStringLiteral("Error uploading ") + remote);
            OnError(*this, QStringLiteral("Resetting connection..."));
        }
        DoDisconnect();
        DoConnect(QStringLiteral("telvanto"));
        return false;
    }
    // Done means every byte: all of the file read and handed to libcurl, the
    // closing reply, and the server's size of what it stored.
    bool whole = false;
    if (rc != 0 && !Aborted) {
        // Cut short by the server or the network: said, never taken for done.
        if (OnError) OnError(*this, QStringLiteral("Error uploading ") + remote);
        Incomplete(QStringLiteral("Upload of ") + remote, total, size);
    } else if (!Aborted) {
        curl_off_t handed = -1;
        curl_easy_getinfo(m_curl.get(), CURLINFO_SIZE_UPLOAD_T, &handed);
        whole = total == size && handed == total && TransferDone(FinalReply());
        qint64 stored = -1;
        if (whole) {
            Request q;
            q.url = r.url;
            q.noBody = true;
            curl_off_t length = -1;
            if (Perform(q) == 0)
                curl_easy_getinfo(m_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            stored = length;
            m_lastCode = 0;  // a server without SIZE (or one that moved the file away) cannot tell
            whole = stored < 0 || stored == size;
        }
        if (!whole) {
            if (OnError) OnError(*this, QStringLiteral("Error uploading ") + remote);
            Incomplete(QStringLiteral("Upload of ") + remote, stored >= 0 ? stored : total, size);
        }
    }
    if (!whole) {
        // What arrived of it is no file: it goes. A session lost on the way
        // is built again for that.
        const bool wasAborted = Aborted;
        const int code = m_lastCode;
        Aborted = false;
        if (!m_disconnectPending && (Connected || Reconnect(true))) DoDelete(remote);
        Aborted = wasAborted;
        m_lastCode = code;
        return false;
    }
    if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Upload Complete: ") + remote);
    return true;
}

qint64 TUnlFTP::RemoteFileSize(const QString& name) {
    Operation op(*this, QStringLiteral("RemoteFileSize ") + name);
    if (!op) return 0;
    const bool permissions = name == QLatin1String("enc.prm");
    if (permissions) QThread::msleep(100);
    Request r;
    r.url = Url(Absolute(name), false);
    r.noBody = true;
    if (SafeName(name) && Perform(r) == 0) {
        m_description = QStringLiteral("Getting file size");
        curl_off_t size = 0;
        curl_easy_getinfo(m_curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        return size < 0 ? 0 : static_cast<qint64>(static_cast<quint32>(size));
    }
    if (!permissions && !Aborted && !m_disconnectPending) {
        const int code = m_lastCode;
        if (OnError) OnError(*this, QStringLiteral("Resetting connection."));
        Reconnect(true);
        if (m_lastCode == 0)
            m_lastCode = code;  // the size query's failure is what the caller asked about
    }
    return 0;
}

bool TUnlFTP::ListDir(const QString& folder) {
    Operation op(*this, QStringLiteral("ListDir ") + folder);
    if (!op) return false;
    m_description = QStringLiteral("Listing directory ") + folder;
    const QString absolute = Absolute(folder);
    CurrentPath = folder;
    bool ok = false;
    if (!SafeName(folder)) {
        if (OnError) OnError(*this, QStringLiteral("Error listing folder ") + folder);
    } else {
        // Each line is read and handed on as it arrives: a listing is never
        // held whole, and one that does not end is stopped at a bound.
        const QDateTime now = QDateTime::currentDateTime();
        std::string lastTime;  // listings repeat time texts: each is read once
        QDateTime lastDate;
        int lines = 0;
        QString overflow;
        auto entry = [&](QByteArrayView raw) {
            if (raw.endsWith('\r')) raw.chop(1);
            if (raw.isEmpty()) return;
            if (++lines > kMaxListingEntries) {
                overflow = QStringLiteral("Listing of %1 stopped: more than %2 entries")
                               .arg(folder)
                               .arg(kMaxListingEntries);
                m_stopped = true;
                return;
            }
            ListingEntry e;
            if (!ParseLongListingLine(raw.toByteArray().toStdString(), e)) return;
            TFindData f;
            f.fileName = QString::fromStdString(e.name);
            if (e.time != lastTime || !lastDate.isValid()) {
                lastTime = e.time;
                lastDate = ListingDate(QString::fromStdString(e.time), now);
            }
            f.lastWrite = lastDate;
            f.size = e.size;
            f.sizeLow = static_cast<quint32>(e.size);
            f.directory = e.directory;
            if (OnFile) OnFile(*this, f);
        };
        QByteArray partial;  // the start of a line whose end has not come yet
        Request r;
        r.url = Url(absolute, true);
        r.sink = [&](const char* d, size_t n) {
            QByteArrayView rest(d, static_cast<qsizetype>(n));
            while (!rest.isEmpty() && !Aborted && !m_stopped) {
                const qsizetype eol = rest.indexOf('\n');
                if (eol < 0) {
                    partial.append(rest);
                    if (partial.size() > kMaxListingLine) {
                        overflow =
                            QStringLiteral("Listing of %1 stopped: a line longer than %2 bytes")
                                .arg(folder)
                                .arg(kMaxListingLine);
                        m_stopped = true;
                    }
                    break;
                }
                if (partial.isEmpty()) {
                    entry(rest.first(eol));
                } else {
                    partial.append(rest.first(eol));
                    entry(partial);
                    partial.clear();
                }
                rest = rest.sliced(eol + 1);
            }
            return !Aborted && !m_stopped;
        };
        const int rc = Perform(r);
        if (rc == 0) {
            if (!partial.isEmpty()) entry(partial);  // a last line without its line end
            // A listing is whole when the server closed it with its "done"
            // (or said "450 no files" and sent none).
            const long reply = FinalReply();
            ok = !m_stopped && !Aborted && (TransferDone(reply) || reply == 450);
            if (!ok && overflow.isEmpty()) m_lastCode = kIncomplete;
        }
        if (!overflow.isEmpty()) m_lastCode = kStopped;
        if (!ok) {
            // A refused listing (451, 550: the folder is not there or cannot
            // be read) is a failure, 12003 with the server's reply kept.
            if (OnError) {
                OnError(*this, QStringLiteral("Error listing folder ") + folder);
                if (!overflow.isEmpty()) OnError(*this, overflow);
            }
        }
    }
    CurrentPath = HomePath;
    return ok;
}

}  // namespace telvanto
