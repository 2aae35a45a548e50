/*
 * Sorts a job list by one column. SortJobList builds one key per row up front: collation keys for
 * text columns, and doubles for Type, Size, Length and the dates. It then stable-sorts a list of
 * row indices and hands that permutation to Reorder before recording the new sort state.
 */
#include "job_sort.h"

#include "platform/locale_text.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace telvanto {

namespace {

enum class KeyKind { Text, Number, Date };

KeyKind KindOf(int column) {
    switch (column) {
        case 3:
        case 7:
        case 8:
            return KeyKind::Number;
        case 9:
        case 10:
            return KeyKind::Date;
        default:
            return KeyKind::Text;
    }
}

}  // namespace

void SortJobList(JobListModel& list, bool ascending, int column) {
    const int n = list.Count();
    // A column outside the list falls back to column 0, the caption.
    if (column < 0 || column >= list.columnCount()) column = 0;
    const KeyKind kind = KindOf(column);

    // Keys are made once per row, not once per comparison, and only for the
    // sorted column; rows made from a record give numbers without texts.
    std::vector<double> numbers;
    std::vector<std::optional<QCollatorSortKey>> texts;
    if (kind == KeyKind::Text) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseSensitive);
        texts.reserve(n);
        for (int i = 0; i < n; ++i) texts.emplace_back(collator.sortKey(list.Row(i).Text(column)));
    } else {
        numbers.resize(n);
        for (int i = 0; i < n; ++i) {
            const JobRow& r = list.Row(i);
            if (kind == KeyKind::Date) {
                if (const std::optional<qint64> key = r.DateKey(column)) {
                    numbers[i] = static_cast<double>(*key);
                } else {
                    const QDateTime dt = ParseDateTimeText(r.Text(column));
                    // A date that has no key and does not parse gets -1e300, so it comes before
                    // every real date when ascending.
                    numbers[i] = dt.isValid() ? static_cast<double>(dt.toSecsSinceEpoch()) : -1e300;
                }
            } else if (column == 3) {
                // Reads the digits after "type": "type3" gives 3 and "type12" gives 12, while text
                // with no number there gives 0.
                numbers[i] = r.Text(3).mid(4, 2).toInt();
            } else {
                numbers[i] = r.SizeKilobytes();
            }
        }
    }
    auto less = [&](int a, int b) -> bool {
        if (kind == KeyKind::Text) return texts[a]->compare(*texts[b]) < 0;
        // Sizes less than one kilobyte apart compare equal. For example, 2.6 and 2.1 differ by
        // 0.5, which truncates to 0, so the stable sort keeps their current order.
        if (column == 7 || column == 8)  // the difference, truncated to a whole number
            return static_cast<long long>(numbers[a] - numbers[b]) < 0;
        return numbers[a] < numbers[b];
    };
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    if (ascending)
        std::stable_sort(order.begin(), order.end(), less);
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
    list.Reorder(order);
    list.SetSortState(column, ascending);
}

void SortByHeaderClick(JobListModel& list, int column) {
    // The direction flips on every click, whichever column was sorted before.
    SortJobList(list, !list.Ascending(), column);
}

}  // namespace telvanto
