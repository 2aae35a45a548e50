// The libcurl engine's transfers: downloads, uploads, sizes and listings,
// each whole or failed.
#include "unl_ftp.h"

#include "ftps/listing_parser.h"
#include "transfer/listing_dates.h"
#include "transfer/unl_ftp_internal.h"

#include <QFile>
#include <QThread>

#include <curl/curl.h>

namespace telvanto {

using namespace unl_ftp_detail;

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
    // The size the file must have comes from the server's SIZE as this
    // engine reads it; libcurl would take "213 -5" for five bytes and stop.
    // The size asked of this file by the request just before counts.
    r.ignoreSize = true;
    if (m_sizedRequest == m_requests && m_sizedPath == Absolute(remote))
        r.knownSizeReply = m_sizedReply;
    else
        r.prequote = {QStringLiteral("*SIZE ") + Absolute(remote)};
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
    const qint64 announced = SizeReplied();
    if (rc == 0 && !Aborted) {
        block(pending.constData(), pending.size());
        pending.clear();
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
    if (rc != 0 && !Aborted && (!sentAny || rc == kExtendedError)) {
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
            if (Perform(q) == 0) stored = SizeReplied();
            m_lastCode = 0;  // a server without SIZE (or one that moved the file away) cannot tell
            whole = stored < 0 || stored == size;
            if (stored >= 0) {
                m_sizedPath = Absolute(remote);
                m_sizedReply = m_sizeReply;
                m_sizedRequest = m_requests;
                m_sizedByUpload = true;
            }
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
    // The size the upload just before checked, nothing asked since, is the
    // server's answer already.
    if (!permissions && m_sizedByUpload && m_sizedRequest == m_requests &&
        m_sizedPath == Absolute(name)) {
        m_description = QStringLiteral("Getting file size");
        m_sizeReply = m_sizedReply;
        const qint64 size = SizeReplied();
        return size < 0 ? 0 : static_cast<qint64>(static_cast<quint32>(size));
    }
    Request r;
    r.url = Url(Absolute(name), false);
    r.noBody = true;
    if (SafeName(name) && Perform(r) == 0) {
        m_description = QStringLiteral("Getting file size");
        if (!m_sizeReply.isEmpty()) {
            m_sizedPath = Absolute(name);
            m_sizedReply = m_sizeReply;
            m_sizedRequest = m_requests;
            m_sizedByUpload = false;
        }
        // A reply that gives no length is no size.
        const qint64 size = SizeReplied();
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
