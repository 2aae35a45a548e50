#pragma once

#include "jobs/job_list_model.h"
#include "workflow/workflow_context.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace telvanto {

// The status summary: how the server's jobs (the rows of the remote list)
// divide by status, job type, dictator, transcriptionist and location, with
// job counts, minutes of dictation and each group's share of all minutes.
// Plain data, shown by the status window; it keeps its contents until the
// next recomputation and its sort memory for the program's lifetime.

enum class SummaryTab { Status = 0, JobType, Dictator, Transcriptionist, Location };
constexpr int kSummaryTabCount = 5;

// The tab's caption ("Status", "Job Type", ...).
QString SummaryTabCaption(SummaryTab tab);
// The remote list's column that groups the jobs of the tab.
int SummaryGroupColumn(SummaryTab tab);
// Tabs with a name column after the caption (status, dictator, transcriptionist).
bool SummaryHasName(SummaryTab tab);

struct SummaryColumn {
    QString caption;
    int width;  // 0: the view's default
    bool rightAligned;
};
QList<SummaryColumn> SummaryColumns(SummaryTab tab);

// One group of a tab.
struct SummaryRow {
    QString caption;  // flag characters, folder name, user ID or location
    QString name;     // status text or user name; empty where the tab has none
    int jobs = 0;
    int minutes = 0;
    int percent = 0;
    int image = -1;  // row image, -1 none

    // The text of a column as the tab's list shows it.
    QString Text(SummaryTab tab, int column) const;
};

struct SummaryList {
    QList<SummaryRow> rows;
    int sortColumn = 0;
    bool ascending = true;
    bool arrowShown = false;  // after the first click on a header
    // Header image of a column: 5 ascending, 6 descending, -1 none.
    int HeaderImage(int column) const;
};

struct StatusSummary {
    StatusSummary();
    SummaryList& List(SummaryTab tab) { return lists[static_cast<int>(tab)]; }
    const SummaryList& List(SummaryTab tab) const { return lists[static_cast<int>(tab)]; }

    std::array<SummaryList, kSummaryTabCount> lists;
    // Status bar: records, size, minutes.
    std::array<QString, 3> panels;
    // Called after every recomputation (the status window shows the new figures).
    std::function<void()> OnChanged;
};

// Recomputes every tab from the remote list. Grouping sorts the remote list
// by each group column in turn; afterwards it is sorted again by its own
// remembered column and direction.
void RecomputeSummary(StatusSummary& summary, JobListModel& remote);

// Sorts a tab's list (stable) without touching its sort memory.
void SortSummaryList(SummaryList& list, SummaryTab tab, int column, bool ascending);
// A click on a column header of a tab: sorts in the direction opposite to the
// tab's remembered one and remembers column and direction.
void SummaryColumnClick(StatusSummary& summary, SummaryTab tab, int column);

// The "Summary Report" text of a tab.
QString SummaryReportText(const StatusSummary& summary, SummaryTab tab);
// "Summary Report": writes the tab to "status_summary.txt" and opens it.
bool WriteSummaryReport(WorkflowContext& ctx, const StatusSummary& summary, SummaryTab tab);

// The drill-down (double-click on a group): selects exactly the group's jobs
// in the remote list and makes the selected-jobs report over them. `row` is
// the group's index in the tab's list, -1 when none is selected.
void SummaryDrillDown(WorkflowContext& ctx, const StatusSummary& summary, SummaryTab tab, int row);
// "Detail Report": the drill-down of the current tab, only while connected.
void WriteDetailReport(WorkflowContext& ctx, const StatusSummary& summary, SummaryTab tab, int row);
// "Help" of the status window.
void StatusSummaryHelp(WorkflowContext& ctx);

}  // namespace telvanto
