/*
 * Decides whether a connection may continue with a server certificate. Judge accepts straight away
 * what the component's own checks passed. Otherwise it compares the normalised fingerprint with
 * the one trusted once and with the one stored under "TrustedCert_" plus the host, and only then
 * asks the user. "Trust once" is held until Forget, while "Always trust" is written to the
 * settings file.
 */
#include "certificate_trust.h"

#include "app/app_settings.h"
#include "ftps/ftps_client.h"
#include "platform/ini_profile.h"

namespace telvanto {

// Keeps letters and digits in upper case, so "ab:CD:01" becomes "ABCD01" and separators or case
// never prevent a match.
QString CertificateTrust::Normalised(const QString& fingerprint) {
    QString out;
    for (QChar c : fingerprint)
        if (c.isLetterOrNumber()) out += c.toUpper();
    return out;
}

bool CertificateTrust::Judge(const TFtpsSSLServerAuthenticationEventParams& p,
                             const QString& host) {
    if (p.Accept) return true;  // passed the checks
    const QString key = QStringLiteral("TrustedCert_") + host;
    const QString iniPath = m_iniPath.isEmpty() ? AppSettings::FileName() : m_iniPath;
    const QString fingerprint = Normalised(QString::fromStdString(p.Fingerprint));
    // An empty fingerprint skips both stored matches and always leads to the question.
    if (!fingerprint.isEmpty()) {
        if (fingerprint == m_trustedOnce) return true;
        const QString trusted =
            IniProfile::ReadString(iniPath, AppSettings::Section(), key, QString());
        if (Normalised(trusted) == fingerprint) return true;
    }
    // The question leads with the reason in plain words; the status code
    // with its long text stays among the details for whoever looks it up.
    const QString status = QString::fromStdString(p.Status);
    const QString reason = p.Reason.empty() ? status : QString::fromStdString(p.Reason);
    const QString text =
        QStringLiteral(
            "The server's certificate could not be verified: %1\n\nSubject:  %2\n"
            "Issuer:  %3\nValid from:  %4\nValid until:  %5\nSHA-256:  %6\n"
            "Status:  %7\n\nTrust this certificate?")
            .arg(reason, QString::fromStdString(p.Subject), QString::fromStdString(p.Issuer),
                 QString::fromStdString(p.NotBefore), QString::fromStdString(p.NotAfter),
                 QString::fromStdString(p.Fingerprint), status);
    const int choice = m_dialogs.Choose(
        text, QStringLiteral("Server Certificate"), MsgIcon::Warning,
        {QStringLiteral("Trust once"), QStringLiteral("Always trust"), QStringLiteral("Cancel")});
    // Choice 0 is "Trust once" and 1 is "Always trust"; any other result, Cancel included,
    // refuses. An empty fingerprint is never written to the settings file.
    if (choice == 0) m_trustedOnce = fingerprint;
    if (choice == 1 && !fingerprint.isEmpty())
        IniProfile::WriteString(iniPath, AppSettings::Section(), key, fingerprint);
    return choice == 0 || choice == 1;
}

}  // namespace telvanto
