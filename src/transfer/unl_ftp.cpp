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
            if (text.startsWith(QLatin1String("Trying"))) ftp->Status(20, text.mid(7));
            else if (text.startsWith(QLatin1String("Connected to"))) ftp->Status(21, text.mid(13));
            else if (text.startsWith(QLatin1String("Closing connection"))) ftp->Status(50, QString());
            break;
        case CURLINFO_HEADER_OUT:
            ftp->Status(30, QString());  // the command itself is not shown (it may hold the password)
            ftp->Status(31, QString());
            break;
        case CURLINFO_HEADER_IN:
            ftp->Status(41, text);
            break;
        default:
            break;
    }
    return 0;
}

int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ftp = static_cast<TUnlFTP*>(user);
    return ftp->Pump() ? 0 : 1;
}

QString StatusText(int code, const QString& info) {
    switch (code) {
        case 10: return QStringLiteral("Resolving address %1").arg(info);
        case 11: return QStringLiteral("Address resolved %1").arg(info);
        case 20: return QStringLiteral("Connecting to server %1").arg(info);
        case 21: return QStringLiteral("Connected to server %1").arg(info);
        case 30: return QStringLiteral("Sending request");
        case 31: return QStringLiteral("Request sent");
        case 40: return QStringLiteral("Receiving response");
        case 41: return QStringLiteral("Response received");
        case 42: return QStringLiteral("CTL Response received");
        case 43: return QStringLiteral("Prefetch");
        case 50: return QStringLiteral("Closing connection");
        case 51: return QStringLiteral("Connection closed");
        case 60: return QStringLiteral("Initializing");
        case 70: return QStringLiteral("Closing handle");
        case 100: return QStringLiteral("Request complete");
        case 110: return QStringLiteral("Status redirect");
        case 120: return QStringLiteral("Intermediate response");
        case 200: return QStringLiteral("State change");
        default: return QStringLiteral("Unknown status");
    }
}

}  // namespace

// What one perform needs.
struct TUnlFTP::Request {
    QByteArray url;
    bool noBody = false;
    QStringList quote;
    // Downloads: every received byte; uploads: the bytes to send.
    std::function<bool(const char*, size_t)> sink;
    std::function<size_t(char*, size_t)> source;
    qint64 uploadSize = -1;
};

TUnlFTP::TUnlFTP() {
    static CurlInit init;
}

TUnlFTP::~TUnlFTP() {
    if (m_curl) curl_easy_cleanup(m_curl);
}

void TUnlFTP::Status(int code, const QString& info) {
    if (code == 41 && !info.isEmpty()) m_lastResponse = info;
    const QString text = m_description + QStringLiteral(":  ") + StatusText(code, info);
    if (OnStatus) OnStatus(*this, code, info, text);
    Pump();
}

bool TUnlFTP::Pump() {
    const qint64 now = NowMs();
    if (PumpMessages && now - m_lastPumpMs >= 20) {
        m_lastPumpMs = now;
        PumpMessages();
    }
    return !Aborted;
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
size_t DiscardThunk(char*, size_t size, size_t n, void*) { return size * n; }
}  // namespace

int TUnlFTP::Perform(Request& r) {
    if (!m_curl) m_curl = curl_easy_init();
    if (!m_curl) return m_lastCode = 12001;
    CURL* c = m_curl;
    // Options are set afresh for every request; the connection stays.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_URL, r.url.constData());
    const QByteArray user = UserName.toUtf8(), password = Password.toUtf8(), agent = m_agent.toUtf8();
    curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(c, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);  // no progress for a minute ends a request
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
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
    curl_slist* quote = nullptr;
    std::vector<QByteArray> lines;
    for (const QString& q : r.quote) lines.push_back(q.toUtf8());
    for (const QByteArray& q : lines) quote = curl_slist_append(quote, q.constData());
    if (quote) curl_easy_setopt(c, CURLOPT_QUOTE, quote);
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
        if (r.uploadSize >= 0) curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.uploadSize));
    }
    const CURLcode rc = curl_easy_perform(c);
    if (quote) curl_slist_free_all(quote);
    m_lastCode = WinInetCodeForCurl(rc);
    return m_lastCode;
}

void TUnlFTP::ReportConnectError(const char* format) {
    if (OnError) OnError(*this, QString::asprintf(format, m_lastCode, qPrintable(ErrorName(m_lastCode))));
    if (!m_lastResponse.isEmpty() && OnError) OnError(*this, m_lastResponse);
}

bool TUnlFTP::Connect(const QString& agent) {
    m_agent = agent;
    m_lastResponse.clear();
    if (!m_curl) m_curl = curl_easy_init();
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
    if (Perform(r) != 0) {
        Connected = false;
        ReportConnectError("Error Number: %d: %s");
        Disconnect();
        return false;
    }
    Connected = true;
    char* entry = nullptr;
    curl_easy_getinfo(m_curl, CURLINFO_FTP_ENTRY_PATH, &entry);
    CurrentPath = entry ? QString::fromUtf8(entry) : QStringLiteral("/");
    HomePath = CurrentPath;
    m_serverDir = CurrentPath;
    if (OnLoginComplete) OnLoginComplete(*this);
    return true;
}

void TUnlFTP::Disconnect() {
    m_description = QStringLiteral("Disconnecting");
    if (m_curl) {
        curl_easy_cleanup(m_curl);  // closes the kept connection
        m_curl = nullptr;
    }
    CurrentPath.clear();
    m_serverDir.clear();
    Connected = false;
    if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Disconnected"));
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
    m_description = QStringLiteral("Validating connection");
    Connected = Quote({QStringLiteral("PWD")});
    return Connected;
}

bool TUnlFTP::MakeDir(const QString& folder) {
    m_description = QStringLiteral("Creating dir ") + folder;
    return Quote({QStringLiteral("MKD ") + Absolute(folder)});
}

bool TUnlFTP::RemoveDir(const QString& folder) {
    m_description = QStringLiteral("Removing dir ") + folder;
    return Quote({QStringLiteral("RMD ") + Absolute(folder)});
}

bool TUnlFTP::DeleteRemoteFile(const QString& name) {
    m_description = QStringLiteral("Deleting file ") + name;
    if (Quote({QStringLiteral("DELE ") + Absolute(name)})) {
        if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("File deleted: ") + name);
        return true;
    }
    if (OnError) OnError(*this, QStringLiteral("Error deleting ") + name);
    return false;
}

bool TUnlFTP::RenameRemoteFile(const QString& oldName, const QString& newName) {
    m_description = QStringLiteral("Renaming file ") + oldName;
    if (Quote({QStringLiteral("RNFR ") + Absolute(oldName), QStringLiteral("RNTO ") + Absolute(newName)})) {
        if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Rename Complete: ") + newName);
        return true;
    }
    if (OnError) OnError(*this, QStringLiteral("Error renaming ") + oldName);
    return false;
}

bool TUnlFTP::ChangeDir(const QString& folder) {
    if (folder.isEmpty()) return false;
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
    m_description = QStringLiteral("Get current directory");
    if (!Connected) {
        if (OnError) OnError(*this, QStringLiteral("Error reading remote directory"));
        return {};
    }
    return m_serverDir;
}

bool TUnlFTP::SendCommand(const QString& command) {
    Quote({command});
    return true;
}

bool TUnlFTP::GetFile(const QString& remote, const QString& local) {
    Aborted = false;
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
    if (rc != 0) Aborted = true;  // a failed read
    if (!Aborted) block(pending.constData(), pending.size());
    out.close();
    if (Aborted) {
        QFile::remove(local);
        return false;
    }
    if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Download Complete: ") + remote);
    return true;
}

bool TUnlFTP::PutFile(const QString& remote, const QString& local) {
    Aborted = false;
    QFile in(local);
    if (!in.open(QIODevice::ReadOnly)) {
        if (OnError) OnError(*this, QStringLiteral("Error uploading ") + remote);
        return false;
    }
    m_description = QStringLiteral("Sending files");
    if (!SafeName(remote)) return false;
    qint64 total = 0;
    bool sentAny = false;
    Request r;
    r.url = Url(Absolute(remote), false);
    r.uploadSize = in.size();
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
        Disconnect();
        Connect(QStringLiteral("telvanto"));
        return false;
    }
    if (rc != 0) Aborted = true;
    if (Aborted) {
        // What arrived of it is no file: it goes.
        const bool wasAborted = Aborted;
        Aborted = false;
        DeleteRemoteFile(remote);
        Aborted = wasAborted;
        return false;
    }
    if (OnStatus) OnStatus(*this, 0, QString(), QStringLiteral("Upload Complete: ") + remote);
    return true;
}

qint64 TUnlFTP::RemoteFileSize(const QString& name) {
    const bool permissions = name == QLatin1String("enc.prm");
    if (permissions) QThread::msleep(100);
    Request r;
    r.url = Url(Absolute(name), false);
    r.noBody = true;
    if (SafeName(name) && Perform(r) == 0) {
        m_description = QStringLiteral("Getting file size");
        curl_off_t size = 0;
        curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
        return size < 0 ? 0 : static_cast<qint64>(static_cast<quint32>(size));
    }
    if (!permissions) {
        if (OnError) OnError(*this, QStringLiteral("Resetting connection."));
        const QString directory = m_serverDir;
        Disconnect();
        if (Connect(QStringLiteral("telvanto")) && !directory.isEmpty()) ChangeDir(directory);
    }
    return 0;
}

bool TUnlFTP::ListDir(const QString& folder) {
    m_description = QStringLiteral("Listing directory ") + folder;
    const QString absolute = Absolute(folder);
    CurrentPath = folder;
    bool ok = true;
    if (SafeName(folder)) {
        QByteArray data;
        Request r;
        r.url = Url(absolute, true);
        r.sink = [&](const char* d, size_t n) {
            data.append(d, static_cast<qsizetype>(n));
            return !Aborted;
        };
        const int rc = Perform(r);
        if (rc == 0) {
            const QDateTime now = QDateTime::currentDateTime();
            std::string lastTime;  // listings repeat time texts: each is read once
            QDateTime lastDate;
            for (const QByteArray& raw : data.split('\n')) {
                QByteArray line = raw;
                if (line.endsWith('\r')) line.chop(1);
                if (line.isEmpty()) continue;
                ListingEntry e;
                if (!ParseLongListingLine(line.toStdString(), e)) continue;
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
            }
        } else if (rc != 12003) {
            // A folder that is not there lists nothing; anything else is a failure.
            if (OnError) OnError(*this, QStringLiteral("Error listing folder ") + folder);
            ok = false;
        }
    }
    CurrentPath = HomePath;
    return ok;
}

}  // namespace telvanto
