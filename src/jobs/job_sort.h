#pragma once

#include "jobs/job_list_model.h"

namespace telvanto {

// Sorts a job list by one column, stably, and stores the column and
// direction as the list's sort state (which also sets the header arrows).
// Column 0 and text columns compare with the locale's case-sensitive
// collation; Type by its number; Size and Length both by the size in KB;
// the date columns chronologically.
void SortJobList(JobListModel& list, bool ascending, int column);

// A click on a column header sorts by that column in the direction opposite
// to the list's current one.
void SortByHeaderClick(JobListModel& list, int column);

}  // namespace telvanto
