/*
 * Judges a host key by its known-hosts state. A known key passes, and a changed key is refused
 * after an error box. An unknown key is put to the user unless the same host and fingerprint were
 * already trusted once. A trust-once answer stays in m_trustedOnce until Forget clears it.
 */
#include "host_key_trust.h"

namespace telvanto {

HostKeyTrust::Verdict HostKeyTrust::Judge(HostKeyState state, const QString& host,
                                          const QString& fingerprint) {
    if (state == HostKeyState::Known) return Verdict::Once;
    if (state == HostKeyState::Changed) {
        m_dialogs.Message(
            QStringLiteral("WARNING: the host key of %1 has changed.\n\nSomeone could be "
                           "listening in on the connection, or the server's key was replaced. "
                           "The connection was refused.\n\nSHA-256:  %2\n\nAsk the server's "
                           "administrator for its key fingerprint; when it matches, remove the "
                           "old key from the known-hosts file and connect again.")
                .arg(host, fingerprint),
            QStringLiteral("Host Key Changed"), MsgIcon::Error, MsgButtons::Ok);
        return Verdict::Refuse;
    }
    // Host and fingerprint are joined by a blank, so a once-trusted key counts only for that host
    // with that fingerprint.
    const QString once = host + u' ' + fingerprint;
    if (once == m_trustedOnce) return Verdict::Once;
    const QString text = QStringLiteral(
                             "The server's host key is not known.\n\nHost:  %1\nSHA-256:  %2\n\n"
                             "Trust this host key?")
                             .arg(host, fingerprint);
    const int choice = m_dialogs.Choose(
        text, QStringLiteral("Server Host Key"), MsgIcon::Warning,
        {QStringLiteral("Trust once"), QStringLiteral("Always trust"), QStringLiteral("Cancel")});
    if (choice == 0) {
        m_trustedOnce = once;
        return Verdict::Once;
    }
    // Choosing Cancel, or any answer other than the first two buttons, refuses the key.
    return choice == 1 ? Verdict::Always : Verdict::Refuse;
}

}  // namespace telvanto
