/*
 * Turns a failed logon into one message for the user. ConnectFailureText picks plain words for
 * each failure kind, naming the host, the user, or "host, port N" as each case needs, then adds
 * the log detail. TellConnectFailure reads the transfer engine's last logon failure and shows that
 * text in an error box.
 */
#include "connect_failure.h"

namespace telvanto {

QString ConnectFailureText(const LogonFailure& failure, const QString& user, const QString& host,
                           int port) {
    // Reused by the cases that name the port: host h with port 21 gives "h, port 21".
    const QString where = QStringLiteral("%1, port %2").arg(host).arg(port);
    QString what;
    switch (failure.kind) {
        case LogonFailureKind::Credentials:
            what = QStringLiteral("The server %1 refused the user name or password (user %2).")
                       .arg(host, user);
            break;
        case LogonFailureKind::ServerUnavailable:
            what = QStringLiteral(
                       "The server %1 is not taking connections now (busy or shutting "
                       "down).  Try again later.")
                       .arg(where);
            break;
        case LogonFailureKind::Unreachable:
            what = QStringLiteral("The server could not be reached at %1.").arg(where);
            break;
        case LogonFailureKind::CertificateRefused:
            what = QStringLiteral(
                       "The certificate of the server %1 was not trusted: no "
                       "connection was made.")
                       .arg(host);
            break;
        case LogonFailureKind::HostKeyRefused:
            what = QStringLiteral(
                       "The host key of the server %1 was not trusted: no connection "
                       "was made.")
                       .arg(host);
            break;
        // None shares Other's generic sentence, so even a call with no failure gets a readable
        // text.
        case LogonFailureKind::None:
        case LogonFailureKind::Other:
            what = QStringLiteral("The connection to %1 failed.").arg(where);
            break;
    }
    // Without a detail, the message ends at the sentence, with no trailing blank lines.
    if (failure.detail.isEmpty()) return what;
    return what + QStringLiteral("\n\n") + failure.detail;
}

void TellConnectFailure(WorkflowContext& ctx) {
    const LogonFailure& failure = ctx.state.Transfer().LastLogonFailure();
    // None means the engine's logon itself did not fail, so there is nothing for this box to
    // report.
    if (failure.kind == LogonFailureKind::None) return;
    // A Cancel on the busy dialog stopped the logon: the user knows.
    if (ctx.busy.BusyCancelRequested()) return;
    const AppSettings& s = ctx.state.settings;
    ctx.dialogs.Message(ConnectFailureText(failure, s.UserName, s.Host, s.FTPPort),
                        Dialogs::ProductCaption(), MsgIcon::Error, MsgButtons::Ok);
}

}  // namespace telvanto
