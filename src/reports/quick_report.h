#pragma once

#include "jobs/job_list_model.h"
#include "platform/ui_seam.h"
#include "reports/report_jobs.h"

#include <QList>

namespace telvanto {

// The quick report "summary.txt": file name, status, size and the two dates
// of the given rows of the local list, in list order, and their number.
ReportOutput QuickReportOutput(const JobListModel& local, const QList<int>& rows);

// "Quick Report": says so when no local row is selected, otherwise writes
// "summary.txt" over the selected rows and opens it (a file that cannot be
// written shows "Error opening file" captioned with the program's name).
// With `csvPath`, the rows go to that CSV file instead and nothing is opened.
// False when nothing was written.
bool QuickReport(const JobListModel& local, Dialogs& dialogs, Shell& shell,
                 const QString& csvPath = {});

}  // namespace telvanto
