#pragma once

// What the libcurl engine's two source files share: the shape of one
// request, the span of a public operation and the engine's own numbers.
// Private to src/transfer/unl_ftp*.cpp.

#include "transfer/unl_ftp.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace telvanto {

namespace unl_ftp_detail {

inline constexpr qint64 kBlock = 1024;
inline constexpr int kRefused = 12110;        // ERROR_FTP_TRANSFER_IN_PROGRESS
inline constexpr int kNotConnected = 12019;   // ERROR_INTERNET_INCORRECT_HANDLE_STATE
inline constexpr int kTimedOut = 12002;       // ERROR_INTERNET_TIMEOUT
inline constexpr int kIncomplete = 12111;     // ERROR_FTP_DROPPED
inline constexpr int kStopped = 12017;        // ERROR_INTERNET_OPERATION_CANCELLED
inline constexpr int kExtendedError = 12003;  // ERROR_INTERNET_EXTENDED_ERROR: the server refused
inline constexpr qsizetype kMaxListingLine = 65536;

// The reply that ends a transfer well.
inline bool TransferDone(long reply) {
    return reply == 226 || reply == 250;
}

}  // namespace unl_ftp_detail

// What one perform needs.
struct TUnlFTP::Request {
    QByteArray url;
    bool noBody = false;
    bool connecting = false;  // the request that logs on (the only one without a session)
    QStringList quote;
    // Sent after the transfer type, before the transfer command ("*": the
    // server may refuse it).
    QStringList prequote;
    // libcurl neither asks nor believes the server's size of the file.
    bool ignoreSize = false;
    // The "SIZE" reply the request counts as its own: learned by the
    // request just before it, so nothing is asked twice.
    QString knownSizeReply;
    // Downloads: every received byte; uploads: the bytes to send.
    std::function<bool(const char*, size_t)> sink;
    std::function<size_t(char*, size_t)> source;
    qint64 uploadSize = -1;
};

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

}  // namespace telvanto
