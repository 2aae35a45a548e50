/*
 * Gathers the local rows a report covers and handles the steps around running one: the busy
 * dialog, the log of rows left out, and writing the result. CollectReportJobs supplies the jobs a
 * report is made of. DeliverReport writes the result as text or CSV, and ReportBusyScope keeps the
 * main window disabled meanwhile.
 */
#include "report_jobs.h"

#include "jobs/header_file.h"
#include "reports/report_text.h"

namespace telvanto {

namespace {

void LeftOut(ReportEnv& env, const QString& name, const char* why) {
    // Without a log the row is still left out, silently.
    if (env.log)
        env.log(QStringLiteral("Left out of the report: ") + name + QStringLiteral(" (") +
                QLatin1String(why) + u')');
}

}  // namespace

ReportJobs CollectReportJobs(ReportEnv& env, const ReportCriteria& criteria, bool needDate,
                             bool needDocument, bool documentRequired) {
    ReportJobs out;
    const bool dates = criteria.HasDates();
    for (int i = 0; i < env.local.Count(); ++i) {
        const JobRow& row = env.local.Row(i);
        if (!criteria.MatchesTexts(row)) continue;
        QDateTime modified;
        // The date is read only when filtered on or asked for; otherwise `modified` stays invalid.
        // A row outside the dates is skipped with no log line, one with an unreadable date with
        // one.
        if (dates || needDate) {
            modified = RowModified(row);
            if (!modified.isValid()) {
                LeftOut(env, row.caption, "its date does not read as a date");
                continue;
            }
            if (!criteria.MatchesDate(modified)) continue;
        }
        // Shown before the size and length checks, so a row left out below still appears in the
        // busy dialog.
        env.busy.AddBusyLine(QStringLiteral("Getting info for ") + row.caption);
        env.main.ProcessEvents();
        // Cancel keeps the jobs found so far; the current row is not added.
        if (env.busy.BusyCancelRequested()) {
            out.cancelled = true;
            break;
        }
        const std::optional<double> size = RowSizeKB(row);
        if (!size) {
            LeftOut(env, row.caption, "its size is not a number");
            continue;
        }
        // The length is only checked, not kept; minutes come from the size.
        if (!RowLengthMinutes(row)) {
            LeftOut(env, row.caption, "its length is not a number");
            continue;
        }
        ReportJob job;
        if (needDocument) {
            job.document = FindCompanionFile(row.caption, QStringLiteral(".*"), env.rules);
            if (documentRequired && job.document.isEmpty()) continue;
        }
        job.row = row;
        job.sizeKB = *size;
        job.minutes = ReportMinutes(row, *size, env.rules);
        job.modified = modified;
        out.jobs.append(std::move(job));
    }
    return out;
}

ReportBusyScope::ReportBusyScope(ReportEnv& env) : m_env(env) {
    m_env.main.SetMainEnabled(false);
    m_env.busy.ShowBusy();
    m_env.busy.ClearBusyText();
}

ReportBusyScope::~ReportBusyScope() {
    End();
}

void ReportBusyScope::End() {
    // Stops a second hide when End() was called before the destructor.
    if (!m_active) return;
    m_active = false;
    m_env.busy.HideBusy();
    m_env.main.SetMainEnabled(true);
}

void ShowOpenError(Dialogs& dialogs, const QString& caption) {
    dialogs.Message(QStringLiteral("Error opening file"), caption, MsgIcon::None, MsgButtons::Ok);
}

bool DeliverReport(ReportEnv& env, ReportFile& file, const ReportOutput& output,
                   const QString& csvPath, const QString& errorCaption) {
    if (!csvPath.isEmpty()) {
        // The CSV goes to its own file; `file` is not committed in this branch.
        ReportFile csv(csvPath);
        if (!csv.Commit(CsvBytes(output.table))) {
            ShowOpenError(env.dialogs, errorCaption);
            return false;
        }
        return true;
    }
    if (!file.Commit(output.text.toUtf8())) {
        ShowOpenError(env.dialogs, errorCaption);
        return false;
    }
    OpenReport(file.Path(), env.shell);
    return true;
}

}  // namespace telvanto
