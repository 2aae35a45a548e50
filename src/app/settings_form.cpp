/*
 * Parses the numeric text fields of the settings form and keeps the port field in step with the
 * protocol choice.
 */
#include "app/settings_form.h"

#include "app/tls_port_rule.h"

#include <algorithm>
#include <climits>

namespace telvanto {

int LeadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 n = 0;
    // Capping at INT_MAX + 1 keeps qint64 from overflowing on long digit runs and still lets
    // "-2147483648" come out as INT_MIN, while "99999999999" clamps to INT_MAX.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        n = std::min<qint64>(n * 10 + (text[i].unicode() - u'0'), qint64(INT_MAX) + 1);
    n = negative ? -n : n;
    return int(std::clamp<qint64>(n, INT_MIN, INT_MAX));
}

std::optional<int> WholeNumber(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString PortForProtocol(bool sftp, const QString& port) {
    const std::optional<int> n = WholeNumber(port);
    // Example: switching to SFTP with "990" or "21" gives "22", while a chosen "2121" stays as it
    // is.
    if (sftp && (!n || *n == 21 || IsTlsPort(*n))) return QStringLiteral("22");
    if (!sftp && (!n || *n == 22)) return QStringLiteral("21");
    return port;
}

}  // namespace telvanto
