/*
 * Builds the Status Summary window: a toolbar, one read-only list per summary tab and three
 * status-bar panels, all filled from a StatusSummary held by reference. The form registers Refresh
 * as the summary's OnChanged callback, so each change redraws every tab and panel, and the
 * destructor clears it. Commands pass the current tab and selected row index to free functions
 * that work on the summary; the form keeps no figures of its own.
 */
#include "status_form.h"

#include "ui/job_list_view.h"
#include "ui/window_fit.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace telvanto {

namespace {

// Row images of the summary lists: the status icons, then one picture each
// for job types (7), dictators (8) and transcriptionists (9).
QIcon SummaryImage(SummaryTab tab, int image) {
    // The Status tab takes its icons from StatusIcon; every other tab knows only images 7, 8 and
    // 9, and any other number gets an empty icon, so that row shows no picture.
    if (tab == SummaryTab::Status) return StatusIcon(image);
    QStyle* style = QApplication::style();
    switch (image) {
        case 7:
            return style->standardIcon(QStyle::SP_DirIcon);
        case 8:
            return style->standardIcon(QStyle::SP_MediaVolume);
        case 9:
            return style->standardIcon(QStyle::SP_FileDialogDetailedView);
        default:
            return {};
    }
}

}  // namespace

TfrmStatus::TfrmStatus(WorkflowContext ctx, StatusSummary& summary, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_summary(summary) {
    setObjectName(QStringLiteral("frmStatus"));
    setWindowTitle(QStringLiteral("Status Summary"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* tools = new QToolBar(this);
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle* st = style();
    btnSummaryReport =
        tools->addAction(st->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Summary Report"));
    btnDetailReport = tools->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView),
                                       QStringLiteral("Detail Report"));
    btnHelp =
        tools->addAction(st->standardIcon(QStyle::SP_MessageBoxQuestion), QStringLiteral("Help"));
    btnClose =
        tools->addAction(st->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Close"));
    btnSummaryReport->setObjectName(QStringLiteral("btnSummaryReport"));
    btnDetailReport->setObjectName(QStringLiteral("btnDetailReport"));
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnSummaryReport, &QAction::triggered, this, &TfrmStatus::btnSummaryReportClick);
    connect(btnDetailReport, &QAction::triggered, this, &TfrmStatus::btnDetailReportClick);
    connect(btnHelp, &QAction::triggered, this, &TfrmStatus::btnHelpClick);
    connect(btnClose, &QAction::triggered, this, &TfrmStatus::btnCloseClick);
    layout->addWidget(tools);

    m_popup = new QMenu(this);
    m_popup->addAction(QStringLiteral("Summary Report"), this, &TfrmStatus::btnSummaryReportClick);
    m_popup->addAction(QStringLiteral("Detail Report"), this, &TfrmStatus::btnDetailReportClick);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Tabs are added in enum order, so a tab's index in PageControl1, its slot in ListViews and
    // its SummaryTab value are the same number; CurrentTab depends on this.
    for (int t = 0; t < kSummaryTabCount; ++t) {
        const auto tab = static_cast<SummaryTab>(t);
        auto* list = new QTreeWidget(PageControl1);
        list->setObjectName(QStringLiteral("ListView%1").arg(t + 1));
        list->setRootIsDecorated(false);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The widget never reorders rows itself: the order comes from the summary, and SelectedRow
        // relies on each list row standing at the same index as its entry in the summary's rows.
        list->setSortingEnabled(false);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        const QList<SummaryColumn> columns = SummaryColumns(tab);
        QStringList captions;
        for (const SummaryColumn& c : columns) captions << c.caption;
        list->setHeaderLabels(captions);
        for (int c = 0; c < columns.size(); ++c) {
            // At least wide enough for the caption at the current font.
            const int wanted =
                columns[c].width > 0 ? columns[c].width : list->header()->defaultSectionSize();
            // A column width of 0 or less means the header's default; e.g. wanted 100 with a
            // caption needing 120 pixels gives 120.
            list->setColumnWidth(c, HeaderFitWidth(list->header(), columns[c].caption, wanted));
            if (columns[c].rightAligned)
                list->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
        list->header()->setSectionsClickable(true);
        list->header()->setSortIndicatorShown(false);
        // Header clicks go to the summary's column handler, which may change the order and the
        // header arrows; ListView1ColumnClick then refills only that tab.
        connect(list->header(), &QHeaderView::sectionClicked, this,
                [this, tab](int column) { ListView1ColumnClick(tab, column); });
        connect(list, &QTreeWidget::itemDoubleClicked, this,
                [this, tab] { ListViewDblClick(tab); });
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& p) {
            m_popup->popup(list->viewport()->mapToGlobal(p));
        });
        ListViews[t] = list;
        PageControl1->addTab(list, SummaryTabCaption(tab));
    }
    layout->addWidget(PageControl1, 1);

    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (int p = 0; p < 3; ++p) {
        StatusBar1[p] = new QLabel(bar);
        bar->addWidget(StatusBar1[p], 1);
    }
    layout->addWidget(bar);
    resize(560, 360);

    // From here on every summary change calls Refresh; this first call fills the lists before the
    // window is shown.
    m_summary.OnChanged = [this] { Refresh(); };
    Refresh();
}

TfrmStatus::~TfrmStatus() {
    // The callback captures this; clearing it keeps a later change of the summary from calling
    // into a destroyed window.
    m_summary.OnChanged = nullptr;
}

SummaryTab TfrmStatus::CurrentTab() const {
    // currentIndex is -1 only when the tab widget has no tabs; the max turns that into the first
    // tab.
    return static_cast<SummaryTab>(qMax(0, PageControl1->currentIndex()));
}

int TfrmStatus::SelectedRow(SummaryTab tab) const {
    QTreeWidget* list = ListViews[static_cast<int>(tab)];
    const QList<QTreeWidgetItem*> items = list->selectedItems();
    // With single selection the first selected item is the only one, and its top-level index is
    // the row's index in the summary list.
    return items.isEmpty() ? -1 : list->indexOfTopLevelItem(items.first());
}

void TfrmStatus::FillList(SummaryTab tab) {
    QTreeWidget* list = ListViews[static_cast<int>(tab)];
    const SummaryList& data = m_summary.List(tab);
    const QList<SummaryColumn> columns = SummaryColumns(tab);
    // Clearing deletes the old items, so any selection is lost and SelectedRow returns -1 until
    // the user picks a row again.
    list->clear();
    QList<QTreeWidgetItem*> items;
    for (const SummaryRow& row : data.rows) {
        auto* item = new QTreeWidgetItem;
        for (int c = 0; c < columns.size(); ++c) {
            item->setText(c, row.Text(tab, c));
            if (columns[c].rightAligned)
                item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setIcon(0, SummaryImage(tab, row.image));
        items << item;
    }
    list->addTopLevelItems(items);
    // Each column header shows the arrow image the summary reports for it, so the sort state left
    // by a column click appears here.
    for (int c = 0; c < columns.size(); ++c)
        list->headerItem()->setIcon(c, HeaderArrow(data.HeaderImage(c)));
}

void TfrmStatus::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centres only on the first show; later shows keep the position the window had but still pull
    // it fully onto the screen.
    KeepOnScreen(this, !m_placed);
    m_placed = true;
}

void TfrmStatus::Refresh() {
    for (int t = 0; t < kSummaryTabCount; ++t) FillList(static_cast<SummaryTab>(t));
    for (int p = 0; p < 3; ++p) StatusBar1[p]->setText(m_summary.panels[p]);
}

void TfrmStatus::btnSummaryReportClick() {
    telvanto::WriteSummaryReport(m_ctx, m_summary, CurrentTab());
}

void TfrmStatus::btnDetailReportClick() {
    const SummaryTab tab = CurrentTab();
    // The row is -1 when nothing is selected; WriteDetailReport gets it as is.
    telvanto::WriteDetailReport(m_ctx, m_summary, tab, SelectedRow(tab));
}

void TfrmStatus::btnHelpClick() {
    StatusSummaryHelp(m_ctx);
}

void TfrmStatus::btnCloseClick() {
    close();
}

void TfrmStatus::ListViewDblClick(SummaryTab tab) {
    SummaryDrillDown(m_ctx, m_summary, tab, SelectedRow(tab));
}

void TfrmStatus::ListView1ColumnClick(SummaryTab tab, int column) {
    SummaryColumnClick(m_summary, tab, column);
    FillList(tab);
}

}  // namespace telvanto
