#include "status_summary.h"

#include "jobs/job_sort.h"
#include "platform/locale_text.h"
#include "reports/report_text.h"
#include "reports/selected_jobs_report.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <vector>

namespace telvanto {

QString SummaryTabCaption(SummaryTab tab) {
    switch (tab) {
        case SummaryTab::Status:
            return QStringLiteral("Status");
        case SummaryTab::JobType:
            return QStringLiteral("Job Type");
        case SummaryTab::Dictator:
            return QStringLiteral("Dictator");
        case SummaryTab::Transcriptionist:
            return QStringLiteral("Transcriptionist");
        case SummaryTab::Location:
            return QStringLiteral("Location");
    }
    return {};
}

int SummaryGroupColumn(SummaryTab tab) {
    switch (tab) {
        case SummaryTab::Status:
            return 1;
        case SummaryTab::JobType:
            return 3;
        case SummaryTab::Dictator:
            return 4;
        case SummaryTab::Transcriptionist:
            return 5;
        case SummaryTab::Location:
            return 6;
    }
    return 1;
}

bool SummaryHasName(SummaryTab tab) {
    return tab == SummaryTab::Status || tab == SummaryTab::Dictator ||
           tab == SummaryTab::Transcriptionist;
}

QList<SummaryColumn> SummaryColumns(SummaryTab tab) {
    switch (tab) {
        case SummaryTab::Status:
            return {{"Flag", 60, false},
                    {"Status", 120, false},
                    {"Number of Jobs", 90, true},
                    {"Minutes", 0, true},
                    {"Percentage", 100, true}};
        case SummaryTab::JobType:
            return {{"Job Type", 85, false},
                    {"Number of Jobs", 90, true},
                    {"Minutes", 0, true},
                    {"Percentage", 80, true}};
        case SummaryTab::Dictator:
        case SummaryTab::Transcriptionist:
            return {{"User ID", 85, false},
                    {SummaryTabCaption(tab), 115, false},
                    {"Number of Jobs", 0, true},
                    {"Minutes", 0, true},
                    {"Percentage", 0, true}};
        case SummaryTab::Location:
            return {{"Location", 85, false},
                    {"Number of Jobs", 0, true},
                    {"Minutes", 0, true},
                    {"Percentage", 0, true}};
    }
    return {};
}

QString SummaryRow::Text(SummaryTab tab, int column) const {
    if (column == 0) return caption;
    if (SummaryHasName(tab)) {
        if (column == 1) return name;
        --column;
    }
    switch (column) {
        case 1:
            return QString::number(jobs);
        case 2:
            return QString::number(minutes);
        case 3:
            return QString::number(percent);
        default:
            return {};
    }
}

int SummaryList::HeaderImage(int column) const {
    if (!arrowShown || column != sortColumn) return -1;
    return ascending ? 5 : 6;
}

StatusSummary::StatusSummary() {
    List(SummaryTab::Status).ascending = false;
    panels = {QStringLiteral("Total Records: 0"), QStringLiteral("Total Size: 0"),
              QStringLiteral("Total Minutes: 0")};
}

namespace {

// The number before a column's unit ("234KB", "3.91min").
double NumberBefore(const QString& text, int unitLength) {
    return ParseFixedNumber(text.left(text.size() - unitLength));
}

}  // namespace

void SortSummaryList(SummaryList& list, SummaryTab tab, int column, bool ascending) {
    const int n = static_cast<int>(list.rows.size());
    const int columns = static_cast<int>(SummaryColumns(tab).size());
    if (column < 0 || column >= columns) column = 0;
    const int textColumns = SummaryHasName(tab) ? 2 : 1;
    const bool numeric = column >= textColumns || tab == SummaryTab::JobType;
    std::vector<long long> numbers(n);
    std::vector<QCollatorSortKey> texts;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    for (int i = 0; i < n; ++i) {
        const QString text = list.rows[i].Text(tab, column);
        if (!numeric)
            texts.push_back(collator.sortKey(text));
        else if (column == 0)
            numbers[i] = text.mid(4, 2).toInt();  // "type12" by its number
        else
            numbers[i] = text.toLongLong();
    }
    auto less = [&](int a, int b) {
        return numeric ? numbers[a] < numbers[b] : texts[a].compare(texts[b]) < 0;
    };
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    if (ascending)
        std::stable_sort(order.begin(), order.end(), less);
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
    QList<SummaryRow> sorted;
    sorted.reserve(n);
    for (const int i : order) sorted.append(list.rows[i]);
    list.rows = std::move(sorted);
}

void SummaryColumnClick(StatusSummary& summary, SummaryTab tab, int column) {
    SummaryList& list = summary.List(tab);
    const bool ascending = !list.ascending;
    SortSummaryList(list, tab, column, ascending);
    list.sortColumn = column;
    list.ascending = ascending;
    list.arrowShown = true;
}

void RecomputeSummary(StatusSummary& summary, JobListModel& remote) {
    for (SummaryList& list : summary.lists) list.rows.clear();
    const int count = remote.Count();
    // Each row's minutes are read once, as its Length column shows them: every
    // grouping adds them up again, and making and reading the text back is
    // most of the work for a server of many jobs.
    std::vector<float> minutes(count);
    qint64 sizeSum = 0;
    float minuteSum = 0;  // single precision, as the figures have always been added
    for (int j = 0; j < count; ++j) {
        const JobRow& row = remote.Row(j);
        sizeSum += static_cast<qint64>(row.SizeKilobytes());
        minutes[j] = static_cast<float>(NumberBefore(row.Text(8), 3));
        minuteSum += minutes[j];
    }
    summary.panels[0] = QStringLiteral("Total Records:  ") + GroupedNumberText(count);
    summary.panels[1] = QStringLiteral("Total Size:  ") + GroupedNumberText(sizeSum / 1024.0) +
                        QStringLiteral("KB");
    summary.panels[2] = QStringLiteral("Total Minutes:  ") + GroupedNumberText(minuteSum);
    if (count == 0) {
        if (summary.OnChanged) summary.OnChanged();
        return;
    }
    const double divisor = minuteSum == 0 ? 1.0 : static_cast<double>(minuteSum);

    // The groupings sort a copy of the rows, each tagged with its place in the
    // list (in its attachment indicator, which no sort reads); the list itself
    // is reordered once, at the end, into the order the same chain of sorts
    // leaves the copy in. The windows showing the list see one change, not six.
    QList<JobRow> tagged = remote.Rows();
    for (int j = 0; j < count; ++j) tagged[j].stateIcon = j;
    JobListModel scratch(remote.Columns());
    scratch.SetRows(std::move(tagged));
    auto place = [&scratch](int k) { return scratch.Row(k).stateIcon; };

    for (int t = 0; t < kSummaryTabCount; ++t) {
        const auto tab = static_cast<SummaryTab>(t);
        const int column = SummaryGroupColumn(tab);
        SortJobList(scratch, true, column);
        SummaryList& list = summary.List(tab);
        QString key = scratch.Row(0).Text(column);
        for (int first = 0; first < count;) {
            int end = first;
            float groupMinutes = 0;
            QString next;
            while (end < count) {
                groupMinutes += minutes[place(end++)];
                if (end == count) break;
                next = scratch.Row(end).Text(column);
                if (next != key) break;
            }
            const JobRow& head = remote.Row(place(first));
            SummaryRow row;
            switch (tab) {
                case SummaryTab::Status:
                    row.caption = head.caption.left(2);
                    row.image = head.smallIcon;
                    break;
                case SummaryTab::JobType:
                    row.caption = key;
                    row.image = 7;
                    break;
                case SummaryTab::Dictator:
                    row.caption = head.caption.mid(11, 5);
                    row.image = 8;
                    break;
                case SummaryTab::Transcriptionist:
                    row.caption = head.caption.mid(16, 5);
                    row.image = 9;
                    break;
                case SummaryTab::Location:
                    row.caption = key;
                    break;
            }
            if (SummaryHasName(tab)) row.name = key;
            row.jobs = end - first;
            row.minutes = static_cast<int>(groupMinutes);
            row.percent = static_cast<int>(static_cast<double>(groupMinutes) * 100.0 / divisor);
            list.rows.append(row);
            first = end;
            key = std::move(next);
        }
        SortSummaryList(list, tab, list.sortColumn, list.ascending);
    }
    SortJobList(scratch, remote.Ascending(), remote.SortColumn());
    QList<int> order(count);
    for (int k = 0; k < count; ++k) order[k] = place(k);
    remote.Reorder(order);
    remote.SetSortState(scratch.SortColumn(), scratch.Ascending());
    if (summary.OnChanged) summary.OnChanged();
}

QString SummaryReportText(const StatusSummary& summary, SummaryTab tab) {
    static const char* const kHeaders[kSummaryTabCount] = {
        "Flag       Status           Number of Jobs     Minutes  Percentage",
        "Job Type          Number of Jobs          Minutes       Percentage",
        "User ID    Dictator         Number of Jobs     Minutes  Percentage",
        "User ID    Transcriptionist Number of Jobs     Minutes  Percentage",
        "Location          Number of Jobs          Minutes       Percentage",
    };
    QString out = QStringLiteral("\r\n") + QLatin1String(kHeaders[static_cast<int>(tab)]) +
                  QStringLiteral("\r\n") + Rule(66);
    for (const SummaryRow& r : summary.List(tab).rows) {
        const QString jobs = QString::number(r.jobs);
        const QString minutes = QString::number(r.minutes);
        const QString percent = QString::number(r.percent);
        if (SummaryHasName(tab))
            out += FixedField(r.caption, 10) + u' ' + FixedField(r.name, 18) + u' ' +
                   FixedField(jobs, 12, false) + u' ' + FixedField(minutes, 11, false) + u' ' +
                   FixedField(percent, 11, false);
        else
            out += FixedField(r.caption, 19) + u' ' + FixedField(jobs, 12, false) + u' ' +
                   FixedField(minutes, 16, false) + u' ' + FixedField(percent, 16, false);
        out += QStringLiteral("\r\n");
    }
    out += QStringLiteral("\r\n\r\n") + summary.panels[0] + QStringLiteral("    ") +
           summary.panels[2] + QStringLiteral("\r\n");
    return out;
}

bool btnSummaryReportClick(WorkflowContext& ctx, const StatusSummary& summary, SummaryTab tab) {
    return !WriteAndOpenReport(QStringLiteral("status_summary.txt"),
                               SummaryReportText(summary, tab), QStringLiteral("Error2"),
                               ctx.dialogs, ctx.shell)
                .isEmpty();
}

void SummaryDrillDown(WorkflowContext& ctx, const StatusSummary& summary, SummaryTab tab, int row) {
    const SummaryList& list = summary.List(tab);
    if (row < 0 || row >= list.rows.size()) {
        ctx.dialogs.Message(QStringLiteral("No jobs have been selected."),
                            Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    const SummaryRow& group = list.rows[row];
    const QString key = SummaryHasName(tab) ? group.name : group.caption;
    const int column = SummaryGroupColumn(tab);
    JobListModel& remote = ctx.state.remote;
    for (int j = 0; j < remote.Count(); ++j)
        remote.SetSelected(j, remote.Row(j).Text(column) == key);
    SelectedJobsReport(remote, ctx.state.Rules(), ctx.dialogs, ctx.shell);
    if (tab == SummaryTab::Status) remote.ClearSelection();
}

void btnDetailReportClick(WorkflowContext& ctx, const StatusSummary& summary, SummaryTab tab,
                          int row) {
    if (!ctx.state.Transfer().FtpConnected()) {
        ctx.dialogs.Message(
            QStringLiteral(
                "You must be connected to the FTP site in order to create the detail report."),
            Dialogs::ProductCaption(), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    SummaryDrillDown(ctx, summary, tab, row);
}

void StatusSummaryHelp(WorkflowContext& ctx) {
    ctx.dialogs.Message(
        QStringLiteral(
            "The Status Summary window displays a summary view of files on the FTP server.  "
            "Telvanto must be connected to the FTP site to display the status summary.  Columns "
            "can be sorted by clicking on the column header.  Detail reports can be run by "
            "clicking on items in the list or by clicking on the Detail Report button in the "
            "tool bar.  Summary reports can be run by clicking on the Summary Report button in "
            "the tool bar."),
        QStringLiteral("What is the Status Summary window?"), MsgIcon::Information, MsgButtons::Ok);
}

}  // namespace telvanto
