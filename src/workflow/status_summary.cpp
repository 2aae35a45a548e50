#include "status_summary.h"

#include "jobs/job_sort.h"
#include "platform/locale_text.h"
#include "reports/report_text.h"
#include "reports/selected_jobs_report.h"

#include <QCollator>

#include <algorithm>
#include <numeric>
#include <string_view>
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

// Reads the figures a row's Size and Length columns show, as the summary
// adds them up. A row made from a record shows its kilobytes and its minutes
// (two decimals) in the locale's symbols; their digits, and so their numbers,
// are those of the record's kilobytes and of the minutes written with two
// decimals in the C locale, which are far cheaper to make and read back. That
// holds while the locale reads its own figures back, which is checked once;
// negative and undefined figures (which some locales do not read back), and
// rows given their texts, are read from the texts as they stand.
class ShownFigures {
public:
    ShownFigures() : m_fromRecords(LocaleReadsItsFigures()) {}
    qint64 Kilobytes(const JobRow& row) const {
        const JobRecord* record = row.columns.Record();
        if (m_fromRecords && record && record->Kilobytes() >= 0) return record->Kilobytes();
        return static_cast<qint64>(NumberBefore(row.Text(7), 2));
    }
    float Minutes(const JobRow& row) const {
        const JobRecord* record = row.columns.Record();
        if (m_fromRecords && record && qIsFinite(record->minutes) && record->minutes >= 0)
            return static_cast<float>(Hundredths(QString::number(record->minutes, 'f', 2)));
        return static_cast<float>(NumberBefore(row.Text(8), 3));
    }

private:
    // The number of a C-locale figure with two decimals ("1234.50"): its
    // digits as a whole number of hundredths, divided by 100, is the double
    // nearest to it, as reading the text gives (up to 15 digits, exactly).
    static double Hundredths(const QString& figure) {
        if (figure.size() > 16) return figure.toDouble();
        qint64 hundredths = 0;
        for (const QChar c : figure) {
            if (c == u'.') continue;
            hundredths = hundredths * 10 + (c.unicode() - u'0');
        }
        return static_cast<double>(hundredths) / 100.0;
    }
    static bool LocaleReadsItsFigures() {
        for (const double minutes : {0.0, 1.25, 3.91, 0.125, 1234.5}) {
            if (ParseFixedNumber(FixedNumberText(minutes, 2)) !=
                QString::number(minutes, 'f', 2).toDouble())
                return false;
        }
        for (const double kilobytes : {0.0, 7.0, 1234.0, 987654321.0}) {
            if (ParseFixedNumber(FixedNumberText(kilobytes, 0)) != kilobytes) return false;
        }
        return true;
    }
    bool m_fromRecords;
};

// `rows` (indices into `list`) in the order SortJobList leaves them after
// sorting `list` by `column`: a copy of those rows, each tagged with its
// index in its attachment indicator (which no sort reads), is sorted.
std::vector<int> SortedByJobList(const JobListModel& list, const std::vector<int>& rows, int column,
                                 bool ascending, JobListModel& scratch, int* sortColumn = nullptr,
                                 bool* sortAscending = nullptr) {
    QList<JobRow> tagged;
    tagged.reserve(static_cast<qsizetype>(rows.size()));
    for (const int i : rows) {
        tagged.append(list.Row(i));
        tagged.back().stateIcon = i;
    }
    scratch.SetRows(std::move(tagged));
    SortJobList(scratch, ascending, column);
    if (sortColumn) *sortColumn = scratch.SortColumn();
    if (sortAscending) *sortAscending = scratch.Ascending();
    std::vector<int> order;
    order.reserve(rows.size());
    for (int k = 0; k < scratch.Count(); ++k) order.push_back(scratch.Row(k).stateIcon);
    return order;
}

// One grouping column's texts, each distinct text once, and their ranks in
// the list's ascending column sort. Rows whose texts sort as equal (a
// collation can hold two different texts equal) share a rank, so that
// ordering rows stably by rank is exactly the list's stable sort, while only
// the distinct texts are sorted.
struct ColumnKeys {
    std::vector<int> keyOf;  // row -> distinct text
    QStringList texts;       // distinct text -> text
    std::vector<int> rank;   // distinct text -> rank
    int ranks = 0;
};

ColumnKeys RankColumn(const JobListModel& list, int column, JobListModel& scratch) {
    ColumnKeys keys;
    const int count = list.Count();
    std::vector<QString> text(count);
    for (int i = 0; i < count; ++i) text[i] = list.Row(i).Text(column);
    // Equal texts are found by sorting (plain text order), not hashing: Qt's
    // seeded string hash costs a good part of a microsecond a text on the
    // platforms measured.
    // Many rows share one text's storage (a folder name, a user's name), which
    // settles their comparison at once.
    std::vector<std::u16string_view> view(count);
    for (int i = 0; i < count; ++i)
        view[i] = std::u16string_view(reinterpret_cast<const char16_t*>(text[i].constData()),
                                      static_cast<size_t>(text[i].size()));
    auto less = [&view](int a, int b) {
        const std::u16string_view x = view[a], y = view[b];
        return x.data() != y.data() && x < y;
    };
    std::vector<int> byText(count);
    std::iota(byText.begin(), byText.end(), 0);
    std::sort(byText.begin(), byText.end(), less);
    keys.keyOf.resize(count);
    std::vector<int> representative;
    for (int k = 0; k < count; ++k) {
        const int i = byText[k];
        if (k == 0 || less(byText[k - 1], i)) {
            representative.push_back(i);
            keys.texts.append(text[i]);
        }
        keys.keyOf[i] = static_cast<int>(representative.size()) - 1;
    }
    // Sorted once in that order and once in the reverse: a stable sort
    // keeps equal texts in their given order, so the two results list the
    // same texts up to a place exactly when that place ends a run of equal
    // ones.
    std::vector<int> reversed(representative.rbegin(), representative.rend());
    const std::vector<int> forward = SortedByJobList(list, representative, column, true, scratch);
    const std::vector<int> backward = SortedByJobList(list, reversed, column, true, scratch);
    const int m = static_cast<int>(representative.size());
    keys.rank.resize(m);
    std::vector<int> seen(m, 0);  // 1: met in forward only, 2: in backward only, 3: both
    int open = 0;
    int run = 0;
    for (int k = 0; k < m; ++k) {
        const int a = keys.keyOf[forward[k]];
        const int b = keys.keyOf[backward[k]];
        open += seen[a] == 0 ? 1 : -1;
        seen[a] |= 1;
        open += seen[b] == 0 ? 1 : -1;
        seen[b] |= 2;
        keys.rank[a] = run;
        if (open == 0) ++run;
    }
    keys.ranks = run;
    return keys;
}

// Orders `chain` (row indices) stably by the rows' ranks.
void StableOrderByRank(std::vector<int>& chain, const ColumnKeys& keys) {
    std::vector<int> start(keys.ranks + 1, 0);
    for (const int i : chain) ++start[keys.rank[keys.keyOf[i]] + 1];
    for (int r = 0; r < keys.ranks; ++r) start[r + 1] += start[r];
    std::vector<int> sorted(chain.size());
    for (const int i : chain) sorted[start[keys.rank[keys.keyOf[i]]]++] = i;
    chain = std::move(sorted);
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
    // grouping adds them up again.
    const ShownFigures shown;
    std::vector<float> minutes(count);
    qint64 sizeSum = 0;
    float minuteSum = 0;  // single precision, as the figures have always been added
    for (int j = 0; j < count; ++j) {
        const JobRow& row = remote.Row(j);
        sizeSum += shown.Kilobytes(row);
        minutes[j] = shown.Minutes(row);
        minuteSum += minutes[j];
    }
    summary.panels[0] = QStringLiteral("Total Records:  ") + GroupedNumberText(count);
    // The Size column is in KB already: its sum is the KB figure.
    summary.panels[1] =
        QStringLiteral("Total Size:  ") + GroupedNumberText(sizeSum) + QStringLiteral("KB");
    summary.panels[2] = QStringLiteral("Total Minutes:  ") + GroupedNumberText(minuteSum);
    if (count == 0) {
        if (summary.OnChanged) summary.OnChanged();
        return;
    }
    const double divisor = minuteSum == 0 ? 1.0 : static_cast<double>(minuteSum);

    // The groupings follow the rows through the same chain of stable sorts
    // as always, by rank of their group texts (RankColumn sorts only the
    // distinct texts); the list itself is sorted once, at the end, from the
    // order the chain leaves, so the windows showing it see one change.
    std::vector<int> chain(count);
    std::iota(chain.begin(), chain.end(), 0);
    JobListModel scratch(remote.Columns());
    for (int t = 0; t < kSummaryTabCount; ++t) {
        const auto tab = static_cast<SummaryTab>(t);
        const int column = SummaryGroupColumn(tab);
        const ColumnKeys keys = RankColumn(remote, column, scratch);
        StableOrderByRank(chain, keys);
        SummaryList& list = summary.List(tab);
        for (int first = 0; first < count;) {
            const int key = keys.keyOf[chain[first]];
            int end = first;
            float groupMinutes = 0;
            while (end < count && keys.keyOf[chain[end]] == key)
                groupMinutes += minutes[chain[end++]];
            const JobRow& head = remote.Row(chain[first]);
            const QString& text = keys.texts[key];
            SummaryRow row;
            switch (tab) {
                case SummaryTab::Status:
                    row.caption = head.caption.left(2);
                    row.image = head.smallIcon;
                    break;
                case SummaryTab::JobType:
                    row.caption = text;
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
                    row.caption = text;
                    break;
            }
            if (SummaryHasName(tab)) row.name = text;
            row.jobs = end - first;
            row.minutes = static_cast<int>(groupMinutes);
            row.percent = static_cast<int>(static_cast<double>(groupMinutes) * 100.0 / divisor);
            list.rows.append(row);
            first = end;
        }
        SortSummaryList(list, tab, list.sortColumn, list.ascending);
    }
    int sortColumn = 0;
    bool sortAscending = true;
    const std::vector<int> order =
        SortedByJobList(remote, chain, remote.SortColumn(), remote.Ascending(), scratch,
                        &sortColumn, &sortAscending);
    remote.Reorder(QList<int>(order.begin(), order.end()));
    remote.SetSortState(sortColumn, sortAscending);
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

bool WriteSummaryReport(WorkflowContext& ctx, const StatusSummary& summary, SummaryTab tab) {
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

void WriteDetailReport(WorkflowContext& ctx, const StatusSummary& summary, SummaryTab tab,
                       int row) {
    if (!RequireConnection(
            ctx, ConnectionCheck::Known,
            QStringLiteral(
                "You must be connected to the FTP site in order to create the detail report."),
            Dialogs::ProductCaption(), MsgIcon::Warning))
        return;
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
