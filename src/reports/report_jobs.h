#pragma once

#include "jobs/job_list_model.h"
#include "jobs/job_rules.h"
#include "platform/ui_seam.h"
#include "reports/report_criteria.h"
#include "reports/report_csv.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace telvanto {

class WordProcessor;

// What a report over the local list works with: the list, the rules for
// sizes and companion files, the windows it speaks to, the word processor
// for statistics (null when none can be used) and the activity log.
struct ReportEnv {
    JobListModel& local;
    JobRules rules;
    MainView& main;
    BusyView& busy;
    Dialogs& dialogs;
    Shell& shell;
    WordProcessor* words = nullptr;
    ReportLog log;
};

// A report made: its text for the file and its jobs as a table for CSV.
struct ReportOutput {
    QString text;
    ReportTable table;
};

// A row of the local list that passed the criteria, with what the reports
// read of it.
struct ReportJob {
    JobRow row;
    double sizeKB = 0;
    double minutes = 0;  // of dictation
    QDateTime modified;  // invalid when the report does not need it
    QString document;    // its first document, relative to the data folder; "" none
};

struct ReportJobs {
    QList<ReportJob> jobs;
    bool cancelled = false;
};

// Tests every local row in list order against the criteria (which must be
// normalised) and, for each that passes, adds "Getting info for " + its name
// to the busy dialog, lets the windows run and stops when the dialog's Cancel
// was pressed. A row whose Size or Length is not a number, or whose Date
// Modified does not read as a date where one is needed, is left out with a
// line in the log. `needDate` asks for the Date Modified of every job,
// `needDocument` for its first document; with `documentRequired` a job
// without one is passed over silently.
ReportJobs CollectReportJobs(ReportEnv& env, const ReportCriteria& criteria, bool needDate,
                             bool needDocument, bool documentRequired);

// Shows the busy dialog with its text cleared and disables the main window
// for a report's run, and undoes both at its end (also on early returns).
class ReportBusyScope {
public:
    explicit ReportBusyScope(ReportEnv& env);
    ~ReportBusyScope();
    void End();

private:
    ReportEnv& m_env;
    bool m_active = true;
};

// Puts a made report in place: with `csvPath` empty the text goes to `file`
// (already opened) and is opened for the user; otherwise the table goes to
// `csvPath` as CSV and nothing is opened. A file that cannot be written shows
// "Error opening file" captioned `errorCaption` and leaves any earlier file
// as it was. True when written.
bool DeliverReport(ReportEnv& env, class ReportFile& file, const ReportOutput& output,
                   const QString& csvPath, const QString& errorCaption);

// "Error opening file" captioned `caption`.
void ShowOpenError(Dialogs& dialogs, const QString& caption);

}  // namespace telvanto
