/*
 * Builds the custom job report, both as fixed-width text with CRLF line ends and as a table of the
 * same rows. CustomReport opens the text file unless a CSV path is given, then collects the
 * matching jobs. In statistics mode it also has the word processor measure each job's document,
 * keeping one stats entry per job at the job's own position. CustomReportOutput then lays out
 * either the plain listing or the statistics listing with totals, and DeliverReport hands the
 * result on.
 */
#include "custom_report.h"

#include "documents/word_processor.h"
#include "platform/locale_text.h"
#include "reports/report_text.h"

namespace telvanto {

namespace {

// Gives last name, comma, first name; with an empty last name only the Text(13) part is kept,
// without the comma.
QString PatientName(const JobRow& row) {
    const QString last = row.Text(14).trimmed();
    return last + (last.isEmpty() ? QString() : QStringLiteral(", ")) + row.Text(13);
}

// Writes a Beginning or an Ending line only for a bound that is set, each indented by indent
// spaces.
QString DateLines(const ReportCriteria& c, int indent) {
    QString out;
    if (c.after)
        out += QString(indent, u' ') + QStringLiteral("Beginning:  ") +
               ShortDateText(c.after->date()) + QStringLiteral("\r\n");
    if (c.before)
        out += QString(indent, u' ') + QStringLiteral("Ending:     ") +
               ShortDateText(c.before->date()) + QStringLiteral("\r\n");
    return out;
}

// A count in its column, or blanks where it is not known.
QString Count(const std::optional<qint64>& value, int width) {
    return value ? NumberField(*value, width) : QString(width, u' ');
}

QString CountText(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

}  // namespace

ReportOutput CustomReportOutput(const CustomReportOptions& options, const QList<ReportJob>& jobs,
                                const std::vector<CustomStatistics>& stats) {
    const ReportCriteria& criteria = options.criteria;
    ReportOutput out;
    QString body;
    double minutes = 0;
    if (!options.statistics) {
        out.text = QStringLiteral("\r\n") + CenteredLine(QStringLiteral("Custom Report")) +
                   DateLines(criteria, 34) +
                   QStringLiteral(
                       "\r\nFile Name            Report Type      Patient Name     "
                       "Len(min)  File Date    \r\n") +
                   Rule(90);
        out.table.columns = QStringList{QStringLiteral("File Name"), QStringLiteral("Report Type"),
                                        QStringLiteral("Patient Name"), QStringLiteral("Len(min)"),
                                        QStringLiteral("File Date")};
        for (const ReportJob& job : jobs) {
            const JobRow& row = job.row;
            // Drops the last three characters of Text(8), or the whole text when it is shorter
            // than three.
            const QString length = row.Text(8).chopped(qMin<qsizetype>(3, row.Text(8).size()));
            out.text += FixedField(row.caption, 20) + u' ' + FixedField(row.Text(12), 16) + u' ' +
                        FixedField(PatientName(row), 18) + u' ' + FixedField(length, 6, false) +
                        QStringLiteral("  ") + row.Text(9) + QStringLiteral("\r\n");
            out.table.rows.append(
                {row.caption, row.Text(12), PatientName(row), length, row.Text(9)});
            minutes += job.minutes;
        }
    } else {
        // Totals of pages and lines only when every counted document gave them.
        std::optional<qint64> totals[5] = {0, 0, 0, 0, 0};
        // Set when any row lacks pages or lines; it adds the "not available" note above the
        // header.
        bool layoutMissing = false;
        for (size_t k = 0; k < static_cast<size_t>(jobs.size()); ++k) {
            const ReportJob& job = jobs[static_cast<qsizetype>(k)];
            const JobRow& row = job.row;
            // A job past the end of stats gets a default entry; binding that temporary to a const
            // reference keeps it alive for the whole iteration.
            const CustomStatistics& s = k < stats.size() ? stats[k] : CustomStatistics{};
            std::optional<qint64> c[5];
            // An unreadable document leaves all five counts unknown, so its row shows blanks in
            // every count column.
            if (s.unreadable) {
                layoutMissing = true;
            } else if (!s.counts) {
                // No document: nothing to count.
                for (auto& v : c) v = 0;
            } else {
                c[0] = s.counts->pages;
                c[1] = s.counts->paragraphs;
                c[2] = s.counts->lines;
                c[3] = s.counts->words;
                c[4] =
                    options.includeSpaces ? s.counts->charactersWithSpaces : s.counts->characters;
                // A measured document without pages or lines still shows its other counts, but the
                // note is printed.
                if (!c[0] || !c[2]) layoutMissing = true;
            }
            for (int i = 0; i < 5; ++i) {
                if (!c[i]) {
                    // Pages and lines missing anywhere make their sum unknown;
                    // an unreadable document adds nothing to the others.
                    if (i == 0 || i == 2) totals[i].reset();
                    continue;
                }
                // A total that was reset is skipped here, so it stays unknown for the rest of the
                // loop: pages 2, unknown and 3 give a blank total, while words 100, unknown and 50
                // give 150.
                if (totals[i]) *totals[i] += *c[i];
            }
            body += FixedField(row.caption, 20) + u' ' + FixedField(row.Text(12), 16) + u' ' +
                    FixedField(PatientName(row), 18) + u' ' + Count(c[0], 3) + u' ' +
                    Count(c[1], 6) + u' ' + Count(c[2], 6) + u' ' + Count(c[3], 8) + u' ' +
                    Count(c[4], 8) + QStringLiteral("  ") + row.Text(9) + QStringLiteral("\r\n");
            out.table.rows.append({row.caption, row.Text(12), PatientName(row), CountText(c[0]),
                                   CountText(c[1]), CountText(c[2]), CountText(c[3]),
                                   CountText(c[4]), row.Text(9)});
            minutes += job.minutes;
        }
        out.text = QStringLiteral("\r\n") + QString(51, u' ') +
                   QStringLiteral("Custom Report\r\n") + DateLines(criteria, 47);
        if (layoutMissing)
            out.text += QString(47, u' ') + QStringLiteral("Pages and lines: not available\r\n");
        // The totals line lines up with the rows: the label and three blank fields take
        // 26+1+7+1+10+1+10+1 = 57 characters, the same width as file name, report type and patient
        // name with their separators.
        out.text += QStringLiteral(
                        "\r\nFile Name            Report Type      Patient Name       Pgs  Paras  "
                        "Lines    Words    Chars  File Date    \r\n") +
                    Rule(116) + body + Rule(116) + FixedField(QStringLiteral("Totals: "), 26) +
                    u' ' + FixedField(QStringLiteral(" "), 7) + u' ' +
                    FixedField(QStringLiteral(" "), 10) + u' ' +
                    FixedField(QStringLiteral(" "), 10) + u' ' + Count(totals[0], 3) + u' ' +
                    Count(totals[1], 6) + u' ' + Count(totals[2], 6) + u' ' + Count(totals[3], 8) +
                    u' ' + Count(totals[4], 8) + QStringLiteral("   \r\n");
        out.table.columns =
            QStringList{QStringLiteral("File Name"),    QStringLiteral("Report Type"),
                        QStringLiteral("Patient Name"), QStringLiteral("Pgs"),
                        QStringLiteral("Paras"),        QStringLiteral("Lines"),
                        QStringLiteral("Words"),        QStringLiteral("Chars"),
                        QStringLiteral("File Date")};
    }
    // Both layouts end with the job count and the minutes summed over all jobs.
    out.text += QStringLiteral("\r\nTotal Jobs:  %1       Total Length:  %2 min\r\n")
                    .arg(jobs.size())
                    .arg(GroupedNumberText(minutes));
    return out;
}

bool CustomReport(ReportEnv& env, const CustomReportOptions& options, const QString& csvPath) {
    ReportFile file(QStringLiteral("report1.txt"));
    // A CSV export does not need the text file, so the open failure matters only for the text
    // report.
    if (csvPath.isEmpty() && !file.Open()) {
        ShowOpenError(env.dialogs, QStringLiteral("Error2"));
        return false;
    }
    // Statistics need the word processor; without it the report stops before any job is collected.
    if (options.statistics && !env.words) {
        env.dialogs.Message(WordProcessorMissingMessage(), Dialogs::ProductCaption(),
                            MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    const ReportCriteria criteria = options.criteria.Normalised();
    ReportBusyScope busy(env);
    const ReportJobs found = CollectReportJobs(env, criteria, false, options.statistics, false);
    std::vector<CustomStatistics> stats(static_cast<size_t>(found.jobs.size()));
    if (options.statistics) {
        QStringList paths;
        // index maps each measured document back to its job: documents at jobs 0 and 2 give paths
        // [d0, d2] and index [0, 2], so measured[1] lands in stats[2].
        std::vector<size_t> index;
        for (size_t k = 0; k < stats.size(); ++k) {
            const QString& doc = found.jobs[static_cast<qsizetype>(k)].document;
            if (doc.isEmpty()) continue;
            paths.append(doc);
            index.push_back(k);
        }
        if (!paths.isEmpty()) {
            env.busy.AddBusyLine(QStringLiteral("Counting %1 documents").arg(paths.size()));
            env.main.ProcessEvents();
            // The callback passes the busy display's cancel request on, so the user can stop the
            // measuring.
            const std::vector<MeasuredDocument> measured = env.words->Measure(
                paths, LayoutCounts::IfAvailable, [&] { return env.busy.BusyCancelRequested(); });
            // Bounded by both sizes, so if fewer results come back, the jobs past them keep their
            // default entry.
            for (size_t k = 0; k < index.size() && k < measured.size(); ++k) {
                CustomStatistics& s = stats[index[k]];
                s.counts = measured[k].statistics;
                // A measured document that returned no statistics is marked unreadable, and its
                // path and error are logged when a log is set.
                if (!s.counts) {
                    s.unreadable = true;
                    if (env.log)
                        env.log(QStringLiteral("Not counted: ") + measured[k].path +
                                QStringLiteral(" (") + measured[k].error + u')');
                }
            }
        }
    }
    // The busy display ends before the report is laid out and delivered.
    busy.End();
    const ReportOutput output = CustomReportOutput(options, found.jobs, stats);
    return DeliverReport(env, file, output, csvPath, QStringLiteral("Error2"));
}

}  // namespace telvanto
