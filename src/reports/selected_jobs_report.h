#pragma once

#include "jobs/job_list_model.h"
#include "jobs/job_rules.h"
#include "platform/ui_seam.h"

#include <QString>

namespace telvanto {

// The selected-jobs report "report3.txt": one line per selected row of a job
// list (either list), in list order, with the jobs and their total length.
QString SelectedJobsReportText(const JobListModel& list, const JobRules& rules);

// "Report of Local Files", "Report of FTP Files" and the status summary's
// drill-down: says so when no row is selected, otherwise writes
// "report3.txt" in the data folder and opens it. False when nothing was
// written.
bool SelectedJobsReport(const JobListModel& list, const JobRules& rules, Dialogs& dialogs,
                        Shell& shell);

}  // namespace telvanto
