// Decides about an SSH server's host key: known, unknown (the user is asked,
// as for a certificate) or changed (refused).
#pragma once

#include "platform/ui_seam.h"

#include <QString>

namespace telvanto {

// What the known-hosts files say of the key a server showed.
enum class HostKeyState { Known, Unknown, Changed };

// The question about a host key the known-hosts files do not hold: trust
// once (for this connection, until Forget), always (the caller writes the key
// into our own known-hosts file) or refuse. A changed key is never offered
// for trust: it is refused with a warning, because a key that changed without
// notice is what a machine in the middle shows.
class HostKeyTrust {
public:
    enum class Verdict { Refuse, Once, Always };

    explicit HostKeyTrust(Dialogs& dialogs) : m_dialogs(dialogs) {}
    virtual ~HostKeyTrust() = default;

    // `fingerprint` in OpenSSH's form ("SHA256:..."); `host` as "name:port".
    // A program without windows judges by a rule of its own.
    virtual Verdict Judge(HostKeyState state, const QString& host, const QString& fingerprint);
    void Forget() { m_trustedOnce.clear(); }

private:
    Dialogs& m_dialogs;
    QString m_trustedOnce;  // host + fingerprint
};

}  // namespace telvanto
