/*
 * Renders a ReportTable as CSV text, the header line first and then one line per row, each ended
 * by CR LF.
 */
#include "report_csv.h"

namespace telvanto {

namespace {

QString CsvField(const QString& value) {
    const bool quote = value.contains(u',') || value.contains(u'"') || value.contains(u'\r') ||
                       value.contains(u'\n') ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!quote) return value;
    QString doubled = value;
    // Quotes inside are doubled before wrapping: say "hi" becomes "say ""hi""".
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString CsvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // A comma goes before every field but the first; an empty list gives just CR LF.
        if (i) line += u',';
        line += CsvField(fields[i]);
    }
    return line + QStringLiteral("\r\n");
}

}  // namespace

QByteArray CsvBytes(const ReportTable& table) {
    QString out = CsvLine(table.columns);
    for (const QStringList& row : table.rows) out += CsvLine(row);
    return out.toUtf8();
}

}  // namespace telvanto
