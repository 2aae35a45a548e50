/*
 * Produces the turn-around-time reports in six formats: grouped by transcriptionist, dictator or
 * job type, each as a summary or a detail report. TatReport sorts the local list by the group's
 * column and collects the matching jobs. It then asks the word processor for their documents'
 * creation dates and turns each job into a TatJob with DictationEnd and TurnAroundMinutes.
 * TatReportOutput walks those jobs in order, writing detail lines and a footer whenever the group
 * column's text changes, and builds a parallel table for CSV output. The grouping holds only
 * because the jobs arrive sorted, and SortRestorer puts the list's earlier sort back once
 * collection ends.
 */
#include "tat_report.h"

#include "documents/word_processor.h"
#include "jobs/job_file_name.h"
#include "jobs/job_sort.h"
#include "platform/locale_text.h"
#include "reports/report_text.h"

#include <QTimeZone>

namespace telvanto {

namespace {

enum class Grouping { Transcriptionist, Dictator, JobType };

// Both job-type formats, and any other value, fall to the default and group by job type.
Grouping GroupingOf(TatFormat f) {
    switch (f) {
        case TatFormat::TranscriptionistSummary:
        case TatFormat::TranscriptionistDetail:
            return Grouping::Transcriptionist;
        case TatFormat::DictatorSummary:
        case TatFormat::DictatorDetail:
            return Grouping::Dictator;
        default:
            return Grouping::JobType;
    }
}

// Job-type groups need no id, because their footers print only the group text.
QString GroupId(Grouping g, const QString& name) {
    const JobFileName job(name);
    switch (g) {
        case Grouping::Transcriptionist:
            return job.TransID();
        case Grouping::Dictator:
            return job.DictatorID();
        default:
            return {};
    }
}

// Running totals for the group being written. text is the group column's text that defines the
// group, id is the user id printed in transcriptionist and dictator footers, and tat and minutes
// are sums over its jobs.
struct Group {
    QString text;
    QString id;
    int count = 0;
    double tat = 0;
    double minutes = 0;
};

QString GroupFooter(TatFormat format, const Group& g) {
    const QString minutes = PadField(GroupedNumberText(g.minutes, 2), 10);
    // The average divides by count, so callers pass only groups with at least one job. For
    // example, 150 minutes of TAT over 2 jobs gives 75, printed as "01:15".
    const QString average = HoursMinutesText(g.tat / g.count);
    const Grouping grouping = GroupingOf(format);
    // Summary formats give one line per group. Detail formats end the group's lines with a dash
    // rule under the TAT column, then a totals line and two blank lines.
    if (!TatIsDetail(format)) {
        if (grouping == Grouping::JobType)
            return FixedField(g.text, 6) + QString(41, u' ') + NumberField(g.count, 6) +
                   QString(8, u' ') + minutes + QString(4, u' ') + PadField(average, 15) +
                   QStringLiteral("\r\n");
        return FixedField(g.id, 5) + QString(4, u' ') + FixedField(g.text, 25) + QString(13, u' ') +
               NumberField(g.count, 6) + QString(8, u' ') + minutes + QString(4, u' ') +
               PadField(average, 15) + QStringLiteral("\r\n");
    }
    QString out = QString(81, u' ') + QStringLiteral("--------\r\n");
    if (grouping == Grouping::JobType)
        return out + QStringLiteral("  Job Type:  ") + FixedField(g.text, 6) + QString(10, u' ') +
               QStringLiteral("Jobs: ") + NumberField(g.count, 6, true) + QString(4, u' ') +
               minutes + QStringLiteral(" min         TAT Avg: ") + PadField(average, 12) +
               QStringLiteral("\r\n\r\n\r\n");
    return out + QStringLiteral("  User: ") + FixedField(g.id, 5) + u' ' + FixedField(g.text, 20) +
           QStringLiteral(" Jobs: ") + NumberField(g.count, 6, true) + u' ' + minutes +
           QStringLiteral(" min      TAT Avg: ") + PadField(average, 12) +
           QStringLiteral("\r\n\r\n\r\n");
}

QString TatHeader(TatFormat format, const ReportCriteria& c) {
    QString out = QStringLiteral("\r\n") + CenteredLine(TatTitle(format));
    // Summary headers centre the date lines on the 90-column page, while detail headers indent
    // them by 35 blanks. Each date line appears only when that bound is set.
    if (!TatIsDetail(format)) {
        if (c.after)
            out += CenteredLine(QStringLiteral("Beginning: ") +
                                PadField(ShortDateText(c.after->date()), 10));
        if (c.before)
            out += CenteredLine(QStringLiteral("Ending:    ") +
                                PadField(ShortDateText(c.before->date()), 10));
        return out +
               QStringLiteral(
                   "\r\nUser ID  Transcriptionist                      No. of            "
                   "Length            TAT Avg\r\n"
                   "                                               Files              "
                   "(Min)            (hh:mm)\r\n") +
               Rule(90);
    }
    if (c.after)
        out += QString(35, u' ') + QStringLiteral("Beginning:  ") + ShortDateText(c.after->date()) +
               QStringLiteral("\r\n");
    if (c.before)
        out += QString(35, u' ') + QStringLiteral("Ending:     ") +
               ShortDateText(c.before->date()) + QStringLiteral("\r\n");
    return out +
           QStringLiteral(
               "\r\nJob    Stat Type Dictator      Transcr       Med Rec No.            "
               "Length        TAT Avg\r\n") +
           Rule(90);
}

// The sort of the local list as it was, put back however the report ends.
class SortRestorer {
public:
    // The column and direction are read at construction, before TatReport re-sorts the list. The
    // destructor sorts back with them on every exit from the scope, including an exception.
    explicit SortRestorer(JobListModel& list)
        : m_list(list), m_column(list.SortColumn()), m_ascending(list.Ascending()) {}
    ~SortRestorer() { SortJobList(m_list, m_ascending, m_column); }

private:
    JobListModel& m_list;
    int m_column;
    bool m_ascending;
};

}  // namespace

// A value outside the six formats, such as 0, yields an empty title.
QString TatTitle(TatFormat format) {
    switch (format) {
        case TatFormat::TranscriptionistSummary:
            return QStringLiteral("Turn Around Time by Transcriptionist Summary Report");
        case TatFormat::TranscriptionistDetail:
            return QStringLiteral("Turn Around Time by Transcriptionist Detail Report");
        case TatFormat::DictatorSummary:
            return QStringLiteral("Turn Around Time by Dictator Summary Report");
        case TatFormat::DictatorDetail:
            return QStringLiteral("Turn Around Time by Dictator Detail Report");
        case TatFormat::JobTypeSummary:
            return QStringLiteral("Turn Around Time by Job Type Summary Report");
        case TatFormat::JobTypeDetail:
            return QStringLiteral("Turn Around Time by Job Type Detail Report");
    }
    return {};
}

// These are JobRow column numbers: 5 holds the transcriptionist, 4 the dictator and 3 the job
// type, matching the table columns built below.
int TatGroupColumn(TatFormat format) {
    switch (GroupingOf(format)) {
        case Grouping::Transcriptionist:
            return 5;
        case Grouping::Dictator:
            return 4;
        default:
            return 3;
    }
}

bool TatIsDetail(TatFormat format) {
    return format == TatFormat::TranscriptionistDetail || format == TatFormat::DictatorDetail ||
           format == TatFormat::JobTypeDetail;
}

QDateTime DictationEnd(const QString& name, const QDateTime& fileTime) {
    bool monthOk = false, dayOk = false;
    // The characters at index 2-3 give the month and those at 4-5 give the day. Text that is not a
    // number leaves 0, which no QDate accepts, so the result is a null QDateTime. For example,
    // month "03" and day "15" give 15 March of the file time's year at 23:59:59 in the file time's
    // zone, while "0230" is invalid.
    const int month = name.mid(2, 2).toInt(&monthOk);
    const int day = name.mid(4, 2).toInt(&dayOk);
    const QDate date(fileTime.date().year(), monthOk ? month : 0, dayOk ? day : 0);
    if (!date.isValid()) return {};
    return QDateTime(date, QTime(23, 59, 59), fileTime.timeZone());
}

double TurnAroundMinutes(const QDateTime& dictationEnd, const QDateTime& fileTime,
                         const QDateTime& documentCreated) {
    // The earlier of the two instants starts the clock. The millisecond difference divided by
    // 60000 gives minutes, so 7,200,000 ms is 120. A document created before the start gives a
    // negative value.
    const QDateTime start = qMin(dictationEnd, fileTime);
    return static_cast<double>(start.msecsTo(documentCreated)) / 60000.0;
}

ReportOutput TatReportOutput(TatFormat format, const ReportCriteria& criteria,
                             const QList<TatJob>& jobs) {
    ReportOutput out;
    out.text = TatHeader(format, criteria);
    out.table.columns = QStringList{
        QStringLiteral("File Name"),   QStringLiteral("Job"),      QStringLiteral("Stat"),
        QStringLiteral("Type"),        QStringLiteral("Dictator"), QStringLiteral("Transcr"),
        QStringLiteral("Med Rec No."), QStringLiteral("Length"),   QStringLiteral("TAT (hh:mm)")};
    const int column = TatGroupColumn(format);
    const Grouping grouping = GroupingOf(format);
    const bool detail = TatIsDetail(format);
    Group group;
    int count = 0;
    double tatSum = 0, minutesSum = 0;
    for (const TatJob& job : jobs) {
        const JobRow& row = job.row;
        const QString text = row.Text(column);
        // A footer is written only when the group column's text changes and the current group has
        // jobs. This way the first job starts a group without emitting a footer.
        if (text != group.text && group.count > 0) {
            out.text += GroupFooter(format, group);
            group = Group{};
        }
        group.tat += job.tat;
        group.minutes += job.minutes;
        tatSum += job.tat;
        minutesSum += job.minutes;
        const QString tat = HoursMinutesText(job.tat);
        if (detail)
            out.text += row.Text(2) + u' ' + FixedField(row.caption.left(1), 1) +
                        QStringLiteral("   ") + FixedField(row.Text(3).mid(4, 2), 2) +
                        QStringLiteral("  ") + FixedField(row.Text(4), 12) + QStringLiteral("  ") +
                        FixedField(row.Text(5), 12) + QStringLiteral("  ") +
                        FixedField(row.Text(15).trimmed(), 18) + QStringLiteral("   ") +
                        FixedField(row.Text(8), 8, false) + QStringLiteral("    ") +
                        PadField(tat, 11) + QStringLiteral("\r\n");
        // The table row carries the full caption and the unpadded, uncut fields, including the
        // whole type text rather than just its two characters, in the nine columns named above.
        out.table.rows.append({row.caption, row.Text(2), row.caption.left(1), row.Text(3),
                               row.Text(4), row.Text(5), row.Text(15).trimmed(), row.Text(8), tat});
        group.text = text;
        // The id is taken from each job's name in turn, so the footer shows the id of the group's
        // last job.
        group.id = GroupId(grouping, row.caption);
        ++group.count;
        ++count;
    }
    if (group.count > 0) out.text += GroupFooter(format, group);
    // Totals appear only when at least one job was reported, which also keeps tatSum / count from
    // dividing by zero.
    if (count > 0)
        out.text += QStringLiteral(
                        "\r\nTotal Jobs:  %1       Total Length:  %2 min       Avg TAT (hh:mm):  "
                        "%3 \r\n")
                        .arg(count)
                        .arg(GroupedNumberText(minutesSum))
                        .arg(HoursMinutesText(tatSum / count));
    return out;
}

bool TatReport(ReportEnv& env, TatFormat format, const ReportCriteria& criteria,
               const QString& csvPath) {
    // Without a word processor no creation date can be read, so nothing is done.
    if (!env.words) {
        env.dialogs.Message(WordProcessorMissingMessage(), Dialogs::ProductCaption(),
                            MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    ReportFile file(QStringLiteral("report1.txt"));
    // The temporary file is made only for a text report; with a CSV path it is not opened here.
    if (csvPath.isEmpty() && !file.Open()) {
        ShowOpenError(env.dialogs, QStringLiteral("Error2"));
        return false;
    }
    QList<TatJob> measured;
    // The same normalised criteria drive both the job search and the header's date lines.
    const ReportCriteria normalised = criteria.Normalised();
    {
        SortRestorer restore(env.local);
        // Sorting ascending by the group column first makes the collected jobs come out grouped,
        // which TatReportOutput relies on.
        SortJobList(env.local, true, TatGroupColumn(format));
        ReportBusyScope busy(env);
        const ReportJobs found = CollectReportJobs(env, normalised, true, true, true);
        QStringList paths;
        // The paths keep the jobs' order, and docs is read by the same index further down.
        for (const ReportJob& job : found.jobs) paths.append(job.document);
        std::vector<MeasuredDocument> docs;
        if (!paths.isEmpty()) {
            env.busy.AddBusyLine(QStringLiteral("Reading %1 documents").arg(paths.size()));
            // Lets the busy line appear before the word processor call blocks.
            env.main.ProcessEvents();
            // A creation date needs no layout: packages are read directly, and
            // only documents in other formats go to the word processor, all at once.
            docs = env.words->Measure(paths, LayoutCounts::Skip);
            // index records where each retried document sits in docs, so a successful second
            // measurement replaces that entry. Bounding k by both sizes keeps a shorter answer in
            // range.
            QStringList others;
            std::vector<size_t> index;
            for (size_t k = 0; k < docs.size(); ++k)
                if (!docs[k].statistics) {
                    others.append(docs[k].path);
                    index.push_back(k);
                }
            if (!others.isEmpty()) {
                const std::vector<MeasuredDocument> again =
                    env.words->Measure(others, LayoutCounts::IfAvailable,
                                       [&] { return env.busy.BusyCancelRequested(); });
                for (size_t k = 0; k < index.size() && k < again.size(); ++k)
                    if (again[k].statistics) docs[index[k]] = again[k];
            }
        }
        for (qsizetype k = 0; k < found.jobs.size(); ++k) {
            const ReportJob& job = found.jobs[k];
            const size_t d = static_cast<size_t>(k);
            // A job is kept only when its document has statistics with a creation date and its
            // name yields a dictation date. The d < docs.size() check covers jobs whose documents
            // were never measured.
            const bool dated = d < docs.size() && docs[d].statistics && docs[d].statistics->created;
            const QDateTime end = DictationEnd(job.row.caption, job.modified);
            if (!dated || !end.isValid()) {
                if (env.log)
                    env.log(QStringLiteral("Left out of the report: ") + job.row.caption +
                            (end.isValid() ? QStringLiteral(" (no creation date in its document)")
                                           : QStringLiteral(" (no dictation date in its name)")));
                continue;
            }
            measured.append({job.row, job.minutes,
                             TurnAroundMinutes(end, job.modified, *docs[d].statistics->created)});
        }
    }
    // This runs after the block, so the list is already sorted back when the output is built and
    // delivered.
    const ReportOutput output = TatReportOutput(format, normalised, measured);
    return DeliverReport(env, file, output, csvPath, QStringLiteral("Error2"));
}

}  // namespace telvanto
