#pragma once

#include "platform/ui_seam.h"

#include <QString>

namespace telvanto {

struct TFtpsSSLServerAuthenticationEventParams;

// Decides about a server certificate that the TLS checks refused: one the
// user chose to trust always (its SHA-256 fingerprint stored per host in the
// settings file), one trusted once for this connection (until Forget), or a
// question to the user.
class CertificateTrust {
public:
    // An empty `iniPath` means the settings file of the data folder, found
    // when it is needed (start-up enters the data folder after this is made).
    CertificateTrust(Dialogs& dialogs, QString iniPath)
        : m_dialogs(dialogs), m_iniPath(std::move(iniPath)) {}

    // True when the connection may go on with this certificate.
    bool Judge(const TFtpsSSLServerAuthenticationEventParams& p, const QString& host);
    // The end of a connection: a certificate trusted once is asked about again.
    void Forget() { m_trustedOnce.clear(); }
    // A fingerprint as compared: its letters and digits, upper case.
    static QString Normalised(const QString& fingerprint);

private:
    Dialogs& m_dialogs;
    QString m_iniPath;
    QString m_trustedOnce;  // normalised fingerprint
};

}  // namespace telvanto
