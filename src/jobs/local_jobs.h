#pragma once

#include "jobs/header_file.h"
#include "jobs/job_list_model.h"
#include "jobs/job_rules.h"
#include "jobs/user_directory.h"
#include "platform/file_system.h"
#include "platform/ui_seam.h"

#include <QDateTime>

namespace telvanto {

// What filling the local list needs from the rest of the program.
struct LocalJobsContext {
    JobListModel& list;
    const JobRules& rules;
    const UserDirectory& users;
    int typeFolderCount;
    MainView& view;
    BusyView& busy;
    QDateTime now;  // invalid: the current time (tests fix it)
};

// Empty `path`: rebuilds the local list from every type folder, with the busy
// dialog. A path to one file ("type3/D_....wav"): adds that file as a row and
// selects it. `rules.filterDays` counts within 0..36500 days (beyond, the
// nearest end of that range).
//
// Rows keep what they were made from (JobRecord) and make their column texts
// when read. A rebuild of many jobs builds its rows on two threads (the
// calling one and a std::jthread). Both read the one user directory in
// `ctx.users` and one set of companion-folder listings, never a copy per
// thread: their look-up indexes are prebuilt before the threads start and
// read-only while they run (the name map when the directory's records are
// set, the job-key index when the listings are read). Nothing else is shared
// except the output rows, each written by one thread only. `ctx.users` must
// not be changed while the list loads.
void LoadLocalJobs(const LocalJobsContext& ctx, const QString& path = {});

// The row of one voice file found in a type folder, with its header columns:
// the nine columns shared with the remote list (MakeJobRecord, the size
// rounded to the nearest kilobyte), Date Created and the header values.
JobRow MakeLocalRow(const DirEntry& entry, const QString& typeText, const JobRules& rules,
                    const UserDirectory& users, const CompanionFolders* folders = nullptr);

// Fills (or replaces) columns 11-23 of a row from the job's header file.
void ReadHeaderColumns(JobRow& row, const JobRules& rules,
                       const CompanionFolders* folders = nullptr);

// The local status bar's job count, total size and total time.
void ShowListTotals(const JobListModel& list, MainView& view);
// The status bar texts for the selection of either list.
void ShowSelectionTotals(const JobListModel& list, const JobRules& rules, MainView& view);
// Selects every row of the list that has the focus (none when `list` is null).
void SelectAll(JobListModel* list, const JobRules& rules, MainView& view);

}  // namespace telvanto
