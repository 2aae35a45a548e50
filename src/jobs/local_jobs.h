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
// selects it.
void LoadLocalJobs(const LocalJobsContext& ctx, const QString& path = {});

// The row of one voice file found in a type folder, with its header columns.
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
