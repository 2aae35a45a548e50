/*
 * Wraps a JobListModel for display: JobIconProxy turns the model's image numbers into cached
 * icons, marks every row draggable and droppable, and encodes only the source list's id in a drag.
 * JobListView shows that proxy through a report table and a names-only list, which share one
 * selection model, and lets a QStackedWidget pick which one is visible. Selection flows both ways:
 * user edits in the views are written into the model with its signals blocked, and the model's
 * selection, reset or layout change is copied back into the views. A shared m_syncing flag keeps
 * each direction from re-entering the other.
 */
#include "job_list_view.h"

#include "jobs/job_file_name.h"
#include "ui/window_fit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace telvanto {

// Each icon is loaded from resources on its first request and then served from a static cache;
// e.g. index 3 loads ":/icons/status3.svg" once. An out-of-range index gives a null icon, so no
// picture is drawn.
QIcon StatusIcon(int index) {
    if (index < 0 || index > 4) return {};
    static QIcon icons[5];
    if (icons[index].isNull())
        icons[index] = QIcon(QStringLiteral(":/icons/status%1.svg").arg(index));
    return icons[index];
}

// Same lazy cache as StatusIcon, for the eight attachment indicators.
QIcon StateIcon(int index) {
    if (index < 0 || index > 7) return {};
    static QIcon icons[8];
    if (icons[index].isNull())
        icons[index] = QIcon(QStringLiteral(":/icons/state%1.svg").arg(index));
    return icons[index];
}

// Only images 5 and 6 carry an arrow; any other value gives a null icon, so the header shows no
// decoration.
QIcon HeaderArrow(int image) {
    if (image == 5) return QIcon(QStringLiteral(":/icons/arrow_up.svg"));
    if (image == 6) return QIcon(QStringLiteral(":/icons/arrow_down.svg"));
    return {};
}

namespace {

// The first column shows the attachment indicator before the status icon,
// as the lists always have.
class JobRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() != 0) return QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The row's background across the whole cell, then the indicator, then
        // the status icon and the name beside it.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        const int box = 16;
        // A negative state draws no indicator, but the 18-pixel offset below still applies, so
        // names line up in every row.
        const int state = index.data(JobListModel::StateIconRole).toInt();
        if (state >= 0) {
            // Centres the 16-pixel box vertically; e.g. a 20-pixel row puts it 2 pixels below the
            // top.
            const QRect r(opt.rect.left() + 1, opt.rect.top() + (opt.rect.height() - box) / 2, box,
                          box);
            StateIcon(state).paint(painter, r);
        }
        // Starts again from the untouched option because the base paint calls initStyleOption
        // itself.
        QStyleOptionViewItem rest = option;
        // 16 for the box plus a 2-pixel gap; sizeHint adds the same 18 so the name is not clipped.
        rest.rect.adjust(box + 2, 0, 0, 0);
        QStyledItemDelegate::paint(painter, rest, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() == 0) s.rwidth() += 18;
        return s;
    }
};

}  // namespace

QVariant JobIconProxy::data(const QModelIndex& index, int role) const {
    if (role == Qt::DecorationRole && index.column() == 0)
        return StatusIcon(QIdentityProxyModel::data(index, JobListModel::SmallIconRole).toInt());
    return QIdentityProxyModel::data(index, role);
}

QVariant JobIconProxy::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DecorationRole && orientation == Qt::Horizontal)
        return HeaderArrow(
            sourceModel()->headerData(section, orientation, JobListModel::HeaderImageRole).toInt());
    return QIdentityProxyModel::headerData(section, orientation, role);
}

// Drop-enabled flags are also given for the invalid root index, which lets a drop land on the
// empty area of a view.
Qt::ItemFlags JobIconProxy::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QIdentityProxyModel::flags(index) & ~Qt::ItemIsEditable;
    return f | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList JobIconProxy::mimeTypes() const {
    return {MimeType()};
}

// The selected indexes are ignored: the payload is only the list id as decimal text, and the
// command run on the drop works from its own notion of which rows to take.
QMimeData* JobIconProxy::mimeData(const QModelIndexList&) const {
    auto* data = new QMimeData;
    data->setData(MimeType(), QByteArray::number(static_cast<int>(m_id)));
    return data;
}

bool JobIconProxy::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                   const QModelIndex&) const {
    // A list takes rows of the other list only.
    return data && data->hasFormat(MimeType()) &&
           data->data(MimeType()).toInt() != static_cast<int>(m_id);
}

bool JobIconProxy::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent) {
    // Checked again because a view may call dropMimeData without asking canDropMimeData first.
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    emit DroppedFromOther();
    return false;  // nothing is inserted into this list by the drop itself
}

JobListView::JobListView(JobListModel& model, JobListId id, QWidget* parent)
    : QStackedWidget(parent),
      m_model(model),
      m_proxy(new JobIconProxy(id, this)),
      m_report(new QTreeView(this)),
      m_list(new QListView(this)) {
    m_proxy->setSourceModel(&model);
    // Both views get identical model, selection, drag and menu settings; they differ only in the
    // layout set up after the loop.
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(m_report), static_cast<QAbstractItemView*>(m_list)}) {
        v->setModel(m_proxy);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setDragEnabled(true);
        v->setAcceptDrops(true);
        v->setDropIndicatorShown(false);
        v->setDragDropMode(QAbstractItemView::DragDrop);
        v->setIconSize(QSize(16, 16));
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        v->setItemDelegate(new JobRowDelegate(v));
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& p) { emit ContextMenuAt(v->viewport()->mapToGlobal(p)); });
        connect(v, &QAbstractItemView::clicked, this, [this] { emit Clicked(); });
        connect(v, &QAbstractItemView::doubleClicked, this, [this] { emit Activated(); });
    }
    // Sharing the report's selection model keeps the selection across a style switch and lets the
    // sync code watch a single model.
    m_list->setSelectionModel(m_report->selectionModel());
    m_list->setViewMode(QListView::ListMode);
    m_list->setFlow(QListView::TopToBottom);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_report->setRootIsDecorated(false);
    m_report->setUniformRowHeights(true);
    m_report->setAllColumnsShowFocus(true);
    m_report->setSortingEnabled(false);
    QHeaderView* header = m_report->header();
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // The first widths show every caption whole at the current font, and the
    // status column every status word.
    const QFontMetrics metrics(m_report->font());
    int statusWords = 0;
    // Measures the status word for every head letter A to Z with either mark, 52 strings, and
    // keeps the widest plus 12 pixels of padding.
    for (char flag = 'A'; flag <= 'Z'; ++flag)
        for (char mark : {' ', '~'}) {
            const QString head = QString(QChar::fromLatin1(flag)) + QChar::fromLatin1(mark);
            statusWords = std::max(statusWords, metrics.horizontalAdvance(StatusText(head)) + 12);
        }
    for (int c = 0; c < model.columnCount(); ++c) {
        const QString caption = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        int width = model.headerData(c, Qt::Horizontal, JobListModel::DefaultWidthRole).toInt();
        if (caption == QStringLiteral("Status")) width = std::max(width, statusWords);
        m_report->setColumnWidth(c, HeaderFitWidth(header, caption, width));
    }
    connect(header, &QHeaderView::sectionClicked, this, [this](int c) { emit HeaderClicked(c); });
    addWidget(m_report);
    addWidget(m_list);
    setCurrentWidget(m_report);

    connect(m_report->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { SyncToModel(); });
    connect(&model, &JobListModel::SelectionChanged, this, [this] { SyncFromModel(); });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { SyncFromModel(); });
    connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { SyncFromModel(); });
}

void JobListView::SetReportStyle(bool report) {
    setCurrentWidget(report ? static_cast<QWidget*>(m_report) : m_list);
}

// Rows reported beyond the model's Count are dropped; e.g. Count 5 with rows 1 and 3 selected
// gives {false, true, false, true, false}.
void JobListView::SyncToModel() {
    if (m_syncing) return;
    m_syncing = true;
    const QModelIndexList rows = m_report->selectionModel()->selectedRows();
    QList<bool> selected(m_model.Count(), false);
    for (const QModelIndex& i : rows)
        if (i.row() < selected.size()) selected[i.row()] = true;
    // Blocks the model's SelectionChanged while every row is written, so SyncFromModel does not
    // run once per row.
    const QSignalBlocker block(&m_model);
    for (int r = 0; r < m_model.Count(); ++r) m_model.SetSelected(r, selected[r]);
    m_syncing = false;
    // Emitted only here, after the model is written, so listeners read the finished selection.
    emit SelectionEdited();
}

void JobListView::SyncFromModel() {
    // Set while selecting below; the selectionChanged that select causes then returns early from
    // SyncToModel, so a change made by the program never raises SelectionEdited.
    if (m_syncing) return;
    m_syncing = true;
    QItemSelection selection;
    for (int r : m_model.SelectedRows())
        selection.select(m_proxy->index(r, 0), m_proxy->index(r, m_proxy->columnCount() - 1));
    m_report->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Scrolls only when something is selected; the target is the first index of the selection.
    if (!selection.isEmpty()) m_report->scrollTo(selection.indexes().first());
    m_syncing = false;
}

}  // namespace telvanto
