// Why a logon failed, in the terms the user is told about, whichever engine
// met the failure.
#pragma once

#include <QString>

namespace telvanto {

enum class LogonFailureKind {
    None,                // the logon did not fail (or nothing was tried)
    Credentials,         // the server refused the user name or password
    ServerUnavailable,   // the server answered but takes no session now (421)
    Unreachable,         // no connection to the host and port
    CertificateRefused,  // the server's certificate was not trusted
    HostKeyRefused,      // the server's SSH host key was not trusted
    Other,               // anything else: the log line says what
};

// A failed logon: its kind and the log line that told it in the engine's words.
struct LogonFailure {
    LogonFailureKind kind = LogonFailureKind::None;
    QString detail;
};

// The status bar's word for a connection's protection as an engine gives it
// (TransferEngine::Protection): "🔒 TLS 1.2", or "not encrypted".
QString ProtectionText(const QString& protection);

// The kind of a failure given as the FTP server's reply line: 530 refuses
// the logon, 421 closes the session before it starts.
LogonFailureKind FailureFromReply(const QString& reply);
// The kind of a failure of the FTPS component: its error code and the
// server's last reply.
LogonFailureKind FailureFromComponent(int code, const QString& reply);
// The kind of a failure of the libcurl engine: its Windows Internet number
// and the server's last reply.
LogonFailureKind FailureFromWinInet(int code, const QString& reply);

}  // namespace telvanto
