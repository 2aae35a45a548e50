/*
 * Supplies the columns of the two job lists and a flat table model whose rows carry their own
 * texts, icon numbers and selected flag. Selection lives in the rows rather than in a Qt selection
 * model, and changes to it are reported through SelectionChanged. Rows are inserted, replaced,
 * removed or reset with the matching notifications. Sorting is split in two: SetSortState only
 * marks the header, while Reorder moves the rows and carries persistent indexes along.
 */
#include "job_list_model.h"

#include <algorithm>

namespace telvanto {

QList<JobColumn> LocalListColumns() {
    // The local list repeats the ten remote columns, then adds Date Created and one column per
    // header field in HeaderFieldNames order, 24 columns in all.
    QList<JobColumn> cols = RemoteListColumns();
    cols.append({QStringLiteral("Date Created"), 125});
    const QStringList headerCaptions = {
        "Account",     "Report Type", "Patient First Name",  "Last Name",
        "Med Rec No.", "Patient No.", "Dictating Physician", "Attending Physician",
        "Visit Date",  "Report Date", "Misc Field 1",        "Misc Fields 2"};
    for (const QString& c : headerCaptions) cols.append({c, 100});
    cols.append({QStringLiteral("Trans. Initials"), 50});
    return cols;
}

QList<JobColumn> RemoteListColumns() {
    return {{"File Name", 165},   {"Status", 60},           {"Job", 60},      {"Type", 50},
            {"Dictator", 75},     {"Transcriptionist", 75}, {"Location", 40}, {"Size", 50, true},
            {"Length", 60, true}, {"Date Modified", 150}};
}

JobListModel::JobListModel(QList<JobColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

int JobListModel::rowCount(const QModelIndex& parent) const {
    // A table without children: any valid parent has no rows, and likewise no columns.
    return parent.isValid() ? 0 : Count();
}

int JobListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant JobListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    const JobRow& row = m_rows[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // The tooltip shows the same text as the cell.
            return row.Text(index.column());
        case Qt::TextAlignmentRole:
            return index.column() < m_columns.size() && m_columns[index.column()].rightAligned
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case SmallIconRole:
            // Icons are answered on the first column only, so a view draws each row's icons once.
            return index.column() == 0 ? QVariant(row.smallIcon) : QVariant();
        case StateIconRole:
            return index.column() == 0 ? QVariant(row.stateIcon) : QVariant();
        case SelectedRole:
            // Answered for every column, because selection belongs to the whole row.
            return row.selected;
        default:
            return {};
    }
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()) return {};
    switch (role) {
        case Qt::DisplayRole:
            return m_columns[section].caption;
        case Qt::TextAlignmentRole:
            return m_columns[section].rightAligned ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case HeaderImageRole:
            // The sorted column gets image 5 when ascending and 6 when descending; every other
            // column gets -1.
            return section == m_sortColumn ? (m_ascending ? 5 : 6) : -1;
        case DefaultWidthRole:
            return m_columns[section].width;
        default:
            return {};
    }
}

int JobListModel::AddRow(JobRow row) {
    const int at = Count();
    beginInsertRows({}, at, at);
    m_rows.append(std::move(row));
    endInsertRows();
    // SelectionChanged is sent only when the added row arrives already selected.
    if (m_rows.back().selected) emit SelectionChanged();
    return at;
}

void JobListModel::AppendRows(QList<JobRow> rows) {
    if (rows.isEmpty()) return;
    const int at = Count();
    // One insertion covers the whole block; for example, 3 rows appended to 10 become rows 10-12.
    beginInsertRows({}, at, at + static_cast<int>(rows.size()) - 1);
    m_rows.append(std::move(rows));
    endInsertRows();
}

void JobListModel::SetRows(QList<JobRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Sent on every reset, because the rows and their selected flags are replaced wholesale.
    emit SelectionChanged();
}

QList<JobRow> JobListModel::TakeRows() {
    beginResetModel();
    QList<JobRow> rows = std::move(m_rows);
    // Leaves the model known to be empty after the move, before views hear of the reset.
    m_rows = {};
    endResetModel();
    emit SelectionChanged();
    return rows;
}

void JobListModel::ReplaceRow(int i, JobRow row) {
    if (i < 0 || i >= Count()) return;
    m_rows[i] = std::move(row);
    // The whole row is marked changed, from column 0 to the last column.
    emit dataChanged(index(i, 0), index(i, columnCount() - 1));
}

void JobListModel::RemoveRow(int i) {
    if (i < 0 || i >= Count()) return;
    beginRemoveRows({}, i, i);
    // Read before removeAt destroys the row, so the signal after removal still knows whether the
    // selection shrank.
    const bool wasSelected = m_rows[i].selected;
    m_rows.removeAt(i);
    endRemoveRows();
    if (wasSelected) emit SelectionChanged();
}

void JobListModel::Clear() {
    SetRows({});
}

int JobListModel::FindCaption(const QString& caption) const {
    // The first row with that caption wins; -1 when none has it.
    for (int i = 0; i < Count(); ++i)
        if (m_rows[i].caption == caption) return i;
    return -1;
}

void JobListModel::SetColumnCaption(int column, const QString& caption) {
    if (column < 0 || column >= m_columns.size()) return;
    m_columns[column].caption = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void JobListModel::SetSelected(int i, bool selected) {
    if (i < 0 || i >= Count() || m_rows[i].selected == selected) return;
    m_rows[i].selected = selected;
    emit SelectionChanged();
}

void JobListModel::SelectAllRows() {
    for (JobRow& r : m_rows) r.selected = true;
    emit SelectionChanged();
}

void JobListModel::ClearSelection() {
    for (JobRow& r : m_rows) r.selected = false;
    emit SelectionChanged();
}

QList<int> JobListModel::SelectedRows() const {
    QList<int> out;
    for (int i = 0; i < Count(); ++i)
        if (m_rows[i].selected) out.append(i);
    return out;
}

int JobListModel::FirstSelected() const {
    for (int i = 0; i < Count(); ++i)
        if (m_rows[i].selected) return i;
    return -1;
}

void JobListModel::SetSortState(int column, bool ascending) {
    m_sortColumn = column;
    m_ascending = ascending;
    // Every section is refreshed, so the image leaves the old sort column as well as appearing on
    // the new one. The rows themselves do not move here.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void JobListModel::Reorder(const QList<int>& order) {
    const int n = Count();
    // order[k] is the old row that moves to position k, so order must be a permutation of 0..n-1.
    if (order.size() != n) return;
    // Where each old row goes.
    QList<int> to(n, -1);
    for (int k = 0; k < n; ++k) {
        const int old = order[k];
        // An out-of-range or repeated entry abandons the reorder before any signal, leaving the
        // rows untouched. For order {2, 0, 1}, to becomes {1, 2, 0}.
        if (old < 0 || old >= n || to[old] >= 0) return;
        to[old] = k;
    }
    // Views must hear this before the rows move, so that they can store their persistent indexes.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QList<JobRow> rows;
    rows.reserve(n);
    for (int old : order) rows.append(std::move(m_rows[old]));
    m_rows = std::move(rows);
    // Persistent indexes still hold the old row numbers here, and each is mapped through to; for
    // example, old row 2 becomes row 0.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) after.append(index(to[i.row()], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace telvanto
