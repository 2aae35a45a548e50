/*
 * Builds the plain-text selected-jobs report. SelectedJobsReportText walks the list's selected
 * rows, lays each out in fixed-width fields and adds up an estimated dictation length.
 * SelectedJobsReport first checks that something is selected, then writes the text to
 * "report3.txt" and opens it. Each row's length is its Size column divided by a
 * kilobytes-per-minute rate, and the rate is chosen by the file's extension.
 */
#include "selected_jobs_report.h"

#include "jobs/job_file_name.h"
#include "platform/locale_text.h"
#include "reports/report_text.h"

namespace telvanto {

namespace {

// Kilobytes per minute for a row, chosen by its extension without the dot.
int RateFor(const QString& name, const JobRules& rules) {
    // Extension() keeps the leading dot, which mid(1) drops, and lower-casing makes "WAV" and
    // "wav" the same. Any extension not listed here, or none at all, falls back to the vox rate.
    const QString ext = JobFileName(name).Extension().mid(1).toLower();
    if (ext == u"wav" || ext == u"wa_") return rules.wavSize;
    if (ext == u"dss" || ext == u"ds_" || ext == u"ds2" || ext == u"ds2_") return rules.dssSize;
    if (ext == u"mp3" || ext == u"mp_") return rules.mp3Size;
    return rules.voxSize;
}

// The Size column's number (its text without "KB").
double SizeKB(const JobRow& row) {
    const QString t = row.Text(7);
    // Drops the last two characters, the "KB" suffix, before parsing what is left.
    return ParseFixedNumber(t.left(t.size() - 2));
}

}  // namespace

QString SelectedJobsReportText(const JobListModel& list, const JobRules& rules) {
    QString out = QStringLiteral(
        "\r\nJob    Stat Med Rec No.   Type Dictator    Transcriber  Length   Date / Time\r\n");
    out += Rule(85);
    int count = 0;
    double minutes = 0;
    for (const int i : list.SelectedRows()) {
        const JobRow& row = list.Row(i);
        const QString& name = row.caption;
        // The record column has always shown the name from its 21st
        // character up to its fourth-last.
        const QString record = name.mid(20, qMax<qsizetype>(0, name.size() - 23));
        out += row.Text(2) + u' ' + FixedField(row.Text(1), 1) + u' ' + FixedField(record, 15) +
               u' ' + FixedField(row.Text(3).mid(4, 2), 2) + QStringLiteral("  ") +
               FixedField(row.Text(4), 11) + u' ' + FixedField(row.Text(5), 12) + u' ' +
               FixedField(row.Text(8), 8) + u' ' + FixedField(row.Text(9), 21) +
               QStringLiteral("\r\n");
        ++count;
        const int rate = RateFor(name, rules);
        // A row's minutes are its kilobytes over the rate, so 600 KB at 60 KB per minute adds 10.
        // A zero or negative rate adds nothing, which also avoids dividing by zero.
        if (rate > 0) minutes += SizeKB(row) / rate;
    }
    out += QStringLiteral("\r\n\r\nJobs:  %1     Total length:  %2 min \r\n")
               .arg(count)
               .arg(GroupedNumberText(minutes));
    return out;
}

bool SelectedJobsReport(const JobListModel& list, const JobRules& rules, Dialogs& dialogs,
                        Shell& shell) {
    // A negative first selection means no row is selected, so the user is told and no file is
    // touched.
    if (list.FirstSelected() < 0) {
        dialogs.Message(QStringLiteral("No jobs have been selected."), Dialogs::ProductCaption(),
                        MsgIcon::Information, MsgButtons::Ok);
        return false;
    }
    return !WriteAndOpenReport(QStringLiteral("report3.txt"), SelectedJobsReportText(list, rules),
                               QStringLiteral("Error2"), dialogs, shell)
                .isEmpty();
}

}  // namespace telvanto
