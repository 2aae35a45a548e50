#pragma once

#include "documents/docx_statistics.h"
#include "reports/report_jobs.h"

#include <optional>
#include <vector>

namespace telvanto {

struct CustomReportOptions {
    ReportCriteria criteria;     // as entered; the report normalises them
    bool statistics = false;     // "Include ... statistics (line, page, word counts)"
    bool includeSpaces = false;  // "Include spaces in character counts"
};

// The text of the custom report "report1.txt" for the jobs that passed, in
// their order. With statistics, `stats` holds one entry per job: nothing for
// a job without a document (its counts are 0), the counts of its document
// otherwise. Pages and lines that the word processor could not give are left
// blank, never shown as 0, and the header says they are not available.
// `unreadable` marks jobs whose document could not be read: all five counts blank.
struct CustomStatistics {
    std::optional<DocumentStatistics> counts;
    bool unreadable = false;
};
ReportOutput CustomReportOutput(const CustomReportOptions& options, const QList<ReportJob>& jobs,
                                const std::vector<CustomStatistics>& stats);

// "Create" with the format "Standard": the local rows that match the
// criteria, with the statistics of each job's first document when asked (all
// documents measured by one request to the word processor), into
// "report1.txt", which is then opened. The busy dialog lists the jobs as they
// are found; its Cancel ends the search and the report is written with the
// jobs found so far and their totals. With `csvPath`, the jobs go to that CSV
// file instead and nothing is opened. False when nothing was written.
bool CustomReport(ReportEnv& env, const CustomReportOptions& options, const QString& csvPath = {});

}  // namespace telvanto
