/*
 * Builds the quick summary of given local rows, both as fixed-width text and as a table, and
 * writes one of them. QuickReport takes the selected rows and makes both forms through
 * QuickReportOutput. It then commits the text to "summary.txt" or the table to the CSV path, and
 * opens only the text.
 */
#include "quick_report.h"

#include "reports/report_text.h"

namespace telvanto {

ReportOutput QuickReportOutput(const JobListModel& local, const QList<int>& rows) {
    ReportOutput out;
    out.text = QStringLiteral(
        "\r\nFileName                   Status     Size(KB)  File Date            Transcribe Date"
        "     \r\n");
    // Each row line is 25+2+10+1+8+2+19+2+19+1 = 89 characters, the rule's width; longer values
    // are cut to their field.
    out.text += Rule(89);
    out.table.columns = QStringList{QStringLiteral("FileName"), QStringLiteral("Status"),
                                    QStringLiteral("Size(KB)"), QStringLiteral("File Date"),
                                    QStringLiteral("Transcribe Date")};
    for (const int i : rows) {
        const JobRow& row = local.Row(i);
        out.text += FixedField(row.caption, 25) + QStringLiteral("  ") +
                    FixedField(row.Text(1), 10) + u' ' + FixedField(row.Text(7), 8, false) +
                    QStringLiteral("  ") + FixedField(row.Text(9), 19) + QStringLiteral("  ") +
                    FixedField(row.Text(10), 19) + QStringLiteral(" \r\n");
        out.table.rows.append({row.caption, row.Text(1), row.Text(7), row.Text(9), row.Text(10)});
    }
    // Counts the rows given, so an empty list would give only the header and "Total Jobs:  0".
    out.text += QStringLiteral("\r\nTotal Jobs:  %1  \r\n").arg(rows.size());
    return out;
}

bool QuickReport(const JobListModel& local, Dialogs& dialogs, Shell& shell,
                 const QString& csvPath) {
    const QList<int> rows = local.SelectedRows();
    if (rows.isEmpty()) {
        dialogs.Message(QStringLiteral("No jobs have been selected."), Dialogs::ProductCaption(),
                        MsgIcon::Information, MsgButtons::Ok);
        return false;
    }
    const ReportOutput output = QuickReportOutput(local, rows);
    ReportFile file(csvPath.isEmpty() ? QStringLiteral("summary.txt") : csvPath);
    // Only one form is written: the text for the report file, or the CSV bytes when a path was
    // given.
    const QByteArray bytes = csvPath.isEmpty() ? output.text.toUtf8() : CsvBytes(output.table);
    if (!file.Commit(bytes)) {
        ShowOpenError(dialogs, Dialogs::ProductCaption());
        return false;
    }
    if (csvPath.isEmpty()) OpenReport(file.Path(), shell);
    return true;
}

}  // namespace telvanto
