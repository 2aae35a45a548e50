/*
 * Maps the report names scripts use to ReportKind and runs the named report over the whole local
 * list. The quick report is made by selecting the matching rows and passing them to QuickReport,
 * the custom report goes to CustomReport and every other kind to TatReport.
 */
#include "named_report.h"

#include "app/data_folder.h"
#include "reports/quick_report.h"

namespace telvanto {

namespace {

// Ordered as ReportKind: a name's index here is its enum value, so "tat-dict-summary" at index 4
// reads as TatDictSummary.
const char* const kNames[] = {
    "quick",
    "custom",
    "tat-trans-summary",
    "tat-trans-detail",
    "tat-dict-summary",
    "tat-dict-detail",
    "tat-type-summary",
    "tat-type-detail",
};

}  // namespace

QStringList ReportKindNames() {
    QStringList names;
    for (const char* n : kNames) names.append(QString::fromLatin1(n));
    return names;
}

std::optional<ReportKind> ReportKindFromName(const QString& name) {
    // Exact, case-sensitive match, so "Quick" or an unknown name gives nothing.
    const qsizetype i = ReportKindNames().indexOf(name);
    if (i < 0) return std::nullopt;
    return static_cast<ReportKind>(i);
}

std::optional<QDateTime> ParseReportDate(const QString& text, bool endOfDay) {
    const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    return QDateTime(d, endOfDay ? QTime(23, 59, 59) : QTime(0, 0));
}

bool WriteNamedReport(const ReportRequest& request, ReportEnv& env, QString* written) {
    bool ok = false;
    QString path;
    switch (request.kind) {
        case ReportKind::Quick: {
            const ReportCriteria c = request.criteria.Normalised();
            // The window's selection is replaced by the matching rows, since QuickReport reads
            // only the selected ones.
            env.local.ClearSelection();
            for (int i = 0; i < env.local.Count(); ++i) {
                const JobRow& row = env.local.Row(i);
                if (!c.MatchesTexts(row)) continue;
                if (c.HasDates()) {
                    const QDateTime when = RowModified(row);
                    if (!when.isValid() || !c.MatchesDate(when)) continue;
                }
                env.local.SetSelected(i, true);
            }
            ok = QuickReport(env.local, env.dialogs, env.shell, request.csvPath);
            path = QStringLiteral("summary.txt");
            break;
        }
        case ReportKind::Custom:
            ok = CustomReport(env, {request.criteria, request.statistics, request.includeSpaces},
                              request.csvPath);
            path = QStringLiteral("report1.txt");
            break;
        default:
            // The remaining kinds pass their enum value less one as the format, so TatTransSummary
            // (2) becomes format 1.
            ok = TatReport(env, static_cast<TatFormat>(static_cast<int>(request.kind) - 1),
                           request.criteria, request.csvPath);
            path = QStringLiteral("report1.txt");
            break;
    }
    // Resolved through DataFile, as ReportFile resolves its name, so `written` names the file
    // actually committed.
    if (ok && written) *written = DataFile(request.csvPath.isEmpty() ? path : request.csvPath);
    return ok;
}

}  // namespace telvanto
