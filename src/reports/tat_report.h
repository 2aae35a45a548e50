#pragma once

#include "reports/report_jobs.h"

#include <QDateTime>
#include <QList>

namespace telvanto {

// The six turn-around-time reports, in the order of "Report Format:" after
// "Standard" (so the dialog's list position is the value).
enum class TatFormat {
    TranscriptionistSummary = 1,
    TranscriptionistDetail,
    DictatorSummary,
    DictatorDetail,
    JobTypeSummary,
    JobTypeDetail,
};

QString TatTitle(TatFormat format);
// The local list's column the jobs are sorted and grouped by.
int TatGroupColumn(TatFormat format);
bool TatIsDetail(TatFormat format);

// The end of a job's dictation: 11:59:59 PM of the day whose month and day
// are name positions 3-4 and 5-6, in the year of `fileTime`. Invalid when
// they do not make a date.
QDateTime DictationEnd(const QString& name, const QDateTime& fileTime);

// One job measured: the row, its minutes of dictation and its turn-around
// time in minutes (from the earlier of the dictation's end and the file time
// to the creation of its document; negative when the document is older).
struct TatJob {
    JobRow row;
    double minutes = 0;
    double tat = 0;
};
double TurnAroundMinutes(const QDateTime& dictationEnd, const QDateTime& fileTime,
                         const QDateTime& documentCreated);

// The report's text for jobs in the list's order (sorted by the group column).
ReportOutput TatReportOutput(TatFormat format, const ReportCriteria& criteria,
                             const QList<TatJob>& jobs);

// "Create" with a turn-around-time format: sorts the local list by the
// group column, measures every matching job that has a document (the
// documents' creation dates read by one request to the word processor),
// writes "report1.txt", opens it and sorts the list back as it was. The busy
// dialog's Cancel ends the search; the jobs found so far are reported.
// With `csvPath`, the jobs go to that CSV file instead and nothing is
// opened. False when nothing was written.
bool TatReport(ReportEnv& env, TatFormat format, const ReportCriteria& criteria,
               const QString& csvPath = {});

}  // namespace telvanto
