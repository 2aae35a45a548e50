#pragma once

#include "jobs/job_row.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

namespace telvanto {

// Column layout of one list: captions and default widths.
struct JobColumn {
    QString caption;
    int width;
    bool rightAligned = false;
};
QList<JobColumn> LocalListColumns();   // the 24 columns of the local list
QList<JobColumn> RemoteListColumns();  // the first ten

// A job list: its rows, selection, sort state and totals. The windows show
// it through Qt's model interface; icons travel as image indices (roles
// below) and the windows supply the pictures.
class JobListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        SmallIconRole = Qt::UserRole + 1,  // int image index, -1 none
        StateIconRole,                     // int image index, -1 none
        SelectedRole,                      // bool
        HeaderImageRole,                   // header: 5 ascending, 6 descending, -1 none
        DefaultWidthRole,                  // header: default width in pixels
    };

    JobListModel(QList<JobColumn> columns, QObject* parent = nullptr);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int Count() const { return static_cast<int>(m_rows.size()); }
    const JobRow& Row(int i) const { return m_rows[i]; }
    const QList<JobRow>& Rows() const { return m_rows; }
    int AddRow(JobRow row);
    // Many rows at once (one insertion for the views).
    void AppendRows(QList<JobRow> rows);
    void SetRows(QList<JobRow> rows);
    // Removes every row and hands them over (one reset for the views).
    QList<JobRow> TakeRows();
    void ReplaceRow(int i, JobRow row);
    void RemoveRow(int i);
    void Clear();
    int FindCaption(const QString& caption) const;

    void SetColumnCaption(int column, const QString& caption);
    const QList<JobColumn>& Columns() const { return m_columns; }

    // Selection lives with the rows so that the logic can read and set it
    // without a window; the windows mirror it.
    void SetSelected(int i, bool selected);
    void SelectAllRows();
    void ClearSelection();
    QList<int> SelectedRows() const;
    int FirstSelected() const;

    int SortColumn() const { return m_sortColumn; }
    bool Ascending() const { return m_ascending; }
    void SetSortState(int column, bool ascending);
    // Reorders the rows; `order[k]` is the old index of the row that goes to
    // place k. The views keep their selection and current row (a layout
    // change that moves persistent indexes, not a reset). An `order` that is
    // not a permutation of the rows changes nothing.
    void Reorder(const QList<int>& order);

    struct Totals {
        int hidden = 0;
        double kilobytes = 0;
        double minutes = 0;
    };
    Totals& MutableTotals() { return m_totals; }
    const Totals& GetTotals() const { return m_totals; }

signals:
    void SelectionChanged();

private:
    QList<JobColumn> m_columns;
    QList<JobRow> m_rows;
    int m_sortColumn = 9;
    bool m_ascending = false;
    Totals m_totals;
};

}  // namespace telvanto
