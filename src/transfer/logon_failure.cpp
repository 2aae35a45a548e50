#include "logon_failure.h"

#include "ftps/ftps_codes.h"

namespace telvanto {

QString ProtectionText(const QString& protection) {
    if (protection.isEmpty()) return QStringLiteral("not encrypted");
    return QStringLiteral("\U0001F512 ") + protection;
}

LogonFailureKind FailureFromReply(const QString& reply) {
    const QString line = reply.trimmed();
    // A reply code is three digits, then a space, a hyphen or the end.
    if (line.size() > 3 && line[3] != u' ' && line[3] != u'-') return LogonFailureKind::Other;
    const QString code = line.left(3);
    if (code == QLatin1String("530")) return LogonFailureKind::Credentials;
    if (code == QLatin1String("421")) return LogonFailureKind::ServerUnavailable;
    return LogonFailureKind::Other;
}

LogonFailureKind FailureFromComponent(int code, const QString& reply) {
    switch (code) {
        // The socket layer's numbers for a host that cannot be reached: no
        // such name, nothing listening, no route, no answer in time.
        case 10051:  // network unreachable
        case 10060:  // timed out
        case 10061:  // refused
        case 10064:  // host down
        case 10065:  // no route to host
        case ftps_error::kHostNotFound:
        case 11002:  // try again (name server)
        case 11003:  // name server failure
        case 11004:  // no address for the name
        case ftps_error::kAddressZero:
            return LogonFailureKind::Unreachable;
        case ftps_error::kCertificateChain:
        case ftps_error::kVerifyChain:
        case ftps_error::kCertificateVerify:
        case ftps_error::kNoServerCertificate:
        case ftps_error::kServerName:
            return LogonFailureKind::CertificateRefused;
        default:
            break;
    }
    return FailureFromReply(reply);
}

LogonFailureKind FailureFromWinInet(int code, const QString& reply) {
    switch (code) {
        case 12015:  // login failure
            return LogonFailureKind::Credentials;
        case 12007:  // name not resolved
        case 12029:  // cannot connect
        case 12002:  // timeout
            return LogonFailureKind::Unreachable;
        case 12037:  // certificate date invalid
        case 12038:  // certificate name invalid
        case 12045:  // invalid certificate authority
        case 12169:  // invalid certificate
            return LogonFailureKind::CertificateRefused;
        default:
            break;
    }
    return FailureFromReply(reply);
}

}  // namespace telvanto
