#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

// One row of a job list: the file name as caption, the texts of columns
// 1..n (columns()[0] is column 1), the status icon and the attachment
// indicator (image indices, -1 for none).
struct JobRow {
    QString caption;
    QStringList columns;
    int smallIcon = -1;
    int stateIcon = -1;
    bool selected = false;
    // Seconds since the epoch of the two date columns (9 and 10) as their texts
    // show them, kept by whoever made the texts so sorting need not read them
    // back; unset rows are read back from the text.
    std::optional<qint64> dateKeys[2];

    QString Text(int column) const {
        if (column == 0) return caption;
        return column - 1 < columns.size() ? columns[column - 1] : QString();
    }
};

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
    // Reorders the rows; `order[k]` is the old index of the row that goes to place k.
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
