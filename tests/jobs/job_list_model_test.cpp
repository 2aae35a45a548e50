/*
 * Tests for JobListModel, a table model over JobRow values, run under a QAbstractItemModelTester
 * that rechecks every change signal. The fixture sends Qt's messages to Collect for each test and
 * fails in TearDown if the tester complained. Its order matters: the tester is destroyed before
 * the previous handler is restored.
 */
#include "jobs/job_list_model.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace telvanto {
namespace {

JobRow Row(const QString& caption) {
    // Column 0 shows the caption and column 1 "New"; the other fields are fixed values.
    return JobRow{caption, {"New", caption.left(1)}, 1, -1, false, {}};
}

QStringList Captions(const JobListModel& list) {
    QStringList out;
    for (const JobRow& r : list.Rows()) out.append(r.caption);
    return out;
}

// The model tester reports what it finds wrong as warnings of its category.
QStringList g_testerComplaints;
// Keeps only non-debug messages from the tester's categories; the previous handler is not called,
// so all other output is dropped during a test.
void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && context.category &&
        QByteArray(context.category).startsWith("qt.modeltest"))
        g_testerComplaints.append(message);
}

class JobListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_testerComplaints.clear();
        m_previous = qInstallMessageHandler(Collect);
        // Checks every change the model reports against what it then answers.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            &list, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        // The tester goes first, while Collect is still installed.
        m_tester.reset();
        qInstallMessageHandler(m_previous);
        EXPECT_TRUE(g_testerComplaints.isEmpty()) << g_testerComplaints.join(u'\n').toStdString();
    }
    JobListModel list{RemoteListColumns()};

private:
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(JobListModelTest, ReorderMovesPersistentIndexesWithoutAReset) {
    list.SetRows({Row("a"), Row("b"), Row("c"), Row("d")});
    // An index outside column 0 checks that the column survives the move.
    const QPersistentModelIndex b(list.index(1, 2));
    const QPersistentModelIndex d(list.index(3, 0));
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy about(&list, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&list, &QAbstractItemModel::layoutChanged);

    // Each entry names the old row for that new position, so new row 0 takes old row 3.
    list.Reorder({3, 1, 0, 2});  // d, b, a, c
    EXPECT_EQ(Captions(list), (QStringList{"d", "b", "a", "c"}));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // Old row 1 maps to new row 1, so b stays put.
    EXPECT_EQ(b.row(), 1);
    EXPECT_EQ(b.column(), 2);
    EXPECT_EQ(d.row(), 0);
    EXPECT_EQ(d.data().toString(), "d");
}

TEST_F(JobListModelTest, AnOrderThatIsNoPermutationChangesNothing) {
    list.SetRows({Row("a"), Row("b"), Row("c")});
    QSignalSpy about(&list, &QAbstractItemModel::layoutAboutToBeChanged);
    // Each list is no permutation of 0-2 (too short, a duplicate, out of range, negative, too
    // long), so the rows stay as they were and no layout signal is sent.
    for (const QList<int>& bad : {QList<int>{0, 1}, QList<int>{0, 0, 1}, QList<int>{0, 1, 3},
                                  QList<int>{-1, 1, 2}, QList<int>{0, 1, 2, 3}}) {
        list.Reorder(bad);
        EXPECT_EQ(Captions(list), (QStringList{"a", "b", "c"}));
    }
    EXPECT_EQ(about.count(), 0);
}

TEST_F(JobListModelTest, RowChangesAreReportedToViews) {
    list.AddRow(Row("a"));
    list.AppendRows({Row("b"), Row("c")});
    list.ReplaceRow(1, Row("B"));
    list.RemoveRow(0);
    // An index past the end is ignored.
    list.RemoveRow(7);  // no such row
    EXPECT_EQ(Captions(list), (QStringList{"B", "c"}));
    EXPECT_EQ(list.data(list.index(0, 0), Qt::DisplayRole).toString(), "B");
    EXPECT_EQ(list.data(list.index(0, 1), Qt::DisplayRole).toString(), "New");
    // An index in column 9 yields an empty string.
    EXPECT_EQ(list.data(list.index(0, 9), Qt::DisplayRole).toString(), "");
    list.Clear();
    EXPECT_EQ(list.rowCount(), 0);
}

}  // namespace
}  // namespace telvanto
