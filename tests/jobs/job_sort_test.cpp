/*
 * Sorts a JobListModel of hand-made rows and checks the resulting order, the sort state and the
 * header images. Each case resets the rows through SetUp so that it starts from the order b, A, a.
 * The ties show that SortJobList keeps equal rows in their existing order in either direction.
 */
#include "jobs/job_sort.h"
#include "platform/locale_text.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

// Fills only the status, type, size and two date columns. Text indexes run one above these list
// positions, so size is Text(7) and the dates are Text(9) and Text(10).
JobRow Row(const QString& caption, const QString& type, const QString& size, const QDateTime& when,
           const QString& status = "New") {
    JobRow r;
    r.caption = caption;
    r.columns = {status, "", type, "", "", "", size, "", DateTimeText(when), DateTimeText(when)};
    return r;
}

QStringList Captions(const JobListModel& list) {
    QStringList out;
    for (const JobRow& r : list.Rows()) out.append(r.caption);
    return out;
}

class JobSortTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QDate d(2026, 1, 1);
        list.SetRows({
            Row("b.wav", "type10", "900KB", QDateTime(d, QTime(0, 0)), "Downloaded"),
            Row("A.wav", "type2", "50KB", QDateTime(d.addDays(3), QTime(9, 0)), "New"),
            Row("a.wav", "type9", "50KB", QDateTime(d.addDays(-40), QTime(23, 59, 59)),
                "Downloaded"),
        });
    }
    // Built with the remote list's ten columns, so (column + 1) % 10 in the cases below always
    // names another header column.
    JobListModel list{RemoteListColumns()};
};

TEST_F(JobSortTest, EachColumnKind) {
    struct Case {
        int column;
        bool ascending;
        QStringList want;
    } cases[] = {
        {0, true, {"a.wav", "A.wav", "b.wav"}},   // locale collation: case only breaks ties
        {3, true, {"A.wav", "a.wav", "b.wav"}},   // type2 < type9 < type10 by number
        {7, true, {"A.wav", "a.wav", "b.wav"}},   // equal sizes keep their order
        {8, false, {"b.wav", "A.wav", "a.wav"}},  // Length sorts by size too; stable when reversed
        {9, true, {"a.wav", "b.wav", "A.wav"}},   // dates, midnight without its time
        {1, true, {"b.wav", "a.wav", "A.wav"}},   // text column, stable for equal texts
    };
    for (const auto& c : cases) {
        // Resets the rows so each case sorts from b, A, a instead of from the previous case's
        // result.
        SetUp();
        SortJobList(list, c.ascending, c.column);
        EXPECT_EQ(Captions(list), c.want) << "column " << c.column;
        EXPECT_EQ(list.SortColumn(), c.column);
        // The sorted column shows image 5 when ascending and 6 when descending. Any other column,
        // here the next one, shows none (-1).
        EXPECT_EQ(list.headerData(c.column, Qt::Horizontal, JobListModel::HeaderImageRole).toInt(),
                  c.ascending ? 5 : 6);
        EXPECT_EQ(
            list.headerData((c.column + 1) % 10, Qt::Horizontal, JobListModel::HeaderImageRole)
                .toInt(),
            -1);
    }
}

TEST_F(JobSortTest, HeaderClicksToggleTheDirection) {
    list.SetSortState(9, false);
    // Clicking a column other than the current one sorts it ascending, even though the earlier
    // state was descending. A second click on the same column reverses the direction.
    SortByHeaderClick(list, 0);
    EXPECT_TRUE(list.Ascending());
    EXPECT_EQ(Captions(list).first(), "a.wav");
    SortByHeaderClick(list, 0);
    EXPECT_FALSE(list.Ascending());
    EXPECT_EQ(Captions(list).first(), "b.wav");
}

TEST_F(JobSortTest, SelectionTravelsWithItsRow) {
    // b.wav is first before sorting and third after an ascending caption sort, so the selection
    // must follow the row to index 2.
    list.SetSelected(0, true);  // b.wav
    SortJobList(list, true, 0);
    EXPECT_EQ(list.SelectedRows(), QList<int>{2});
}

}  // namespace
}  // namespace telvanto
