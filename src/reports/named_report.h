#pragma once

#include "reports/custom_report.h"
#include "reports/tat_report.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

// The reports by the names scripts use: "quick", "custom",
// "tat-trans-summary", "tat-trans-detail", "tat-dict-summary",
// "tat-dict-detail", "tat-type-summary", "tat-type-detail".
enum class ReportKind {
    Quick,
    Custom,
    TatTransSummary,
    TatTransDetail,
    TatDictSummary,
    TatDictDetail,
    TatTypeSummary,
    TatTypeDetail,
};
QStringList ReportKindNames();
std::optional<ReportKind> ReportKindFromName(const QString& name);

// A date given as yyyy-MM-dd, at the start of that day (`endOfDay` false) or
// at 23:59:59 (true), in local time; nothing when it does not parse.
std::optional<QDateTime> ParseReportDate(const QString& text, bool endOfDay);

struct ReportRequest {
    ReportKind kind = ReportKind::Quick;
    ReportCriteria criteria;  // --account, --from, --to, ...
    bool statistics = false;  // --stats (custom only)
    bool includeSpaces = false;
    QString csvPath;  // --csv FILE: the jobs as CSV instead of the text report
};

// Writes one report over the local list of `env` as the window's commands
// do. The quick report, which the window makes of the selected rows, takes
// here every local row that passes the request's criteria. The text reports
// go to their files in the data folder ("summary.txt", "report1.txt") and are
// opened through env.shell; with csvPath, only the CSV file is written.
// `written` receives the path of the file written. False when nothing was
// written (no jobs for the quick report, a file that cannot be written, no
// word processor where one is needed); what went wrong went to env.dialogs.
bool WriteNamedReport(const ReportRequest& request, ReportEnv& env, QString* written = nullptr);

}  // namespace telvanto
