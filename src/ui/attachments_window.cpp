/*
 * Builds two Qt dialogs: a small one with a busy bar, shown while dropped files are imported, and
 * a modal window listing the attachments of one job from the local list. The window keeps the
 * job's row and asks the workflow functions for the captions each time it refills. Every menu,
 * toolbar, pop-up and keyboard command goes to a slot that calls one workflow function on the
 * selected caption and refills the list when something changed. Prepare must run before each
 * showing, because it sets the row that JobName and the slots read and rearms the one-time close
 * rule in done. The free functions at the end open these dialogs from the main list.
 */
#include "ui/attachments_window.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace telvanto {

TfrmPause::TfrmPause(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("File Transfer"));
    // Stays above other windows while an import runs.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
    animation = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into Qt's busy indicator, which moves without showing a
    // percentage.
    animation->setRange(0, 0);
    lblFile = new QLabel(QStringLiteral("File:"), this);
    lblText = new QLabel(QStringLiteral("Importing files.  Please wait ..."), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(animation);
    layout->addWidget(lblFile);
    layout->addWidget(lblText);
}

// The import callback calls this with the text for each file in turn.
void TfrmPause::SetFileText(const QString& text) {
    lblFile->setText(text);
}

namespace {

// PlainFile, and any value the switch does not name, falls through to the generic file icon.
QIcon IconFor(AttachmentIcon icon) {
    QStyle* style = QApplication::style();
    switch (icon) {
        case AttachmentIcon::Pending:
            return style->standardIcon(QStyle::SP_FileDialogInfoView);
        case AttachmentIcon::Signed:
            return style->standardIcon(QStyle::SP_DialogApplyButton);
        case AttachmentIcon::Document:
            return style->standardIcon(QStyle::SP_FileDialogDetailedView);
        case AttachmentIcon::PlainFile:
            break;
    }
    return style->standardIcon(QStyle::SP_FileIcon);
}

}  // namespace

// newDoc is held by reference, so it must outlive this window; ctx is kept by value.
TfrmAttachments::TfrmAttachments(WorkflowContext ctx, TfrmNewDoc& newDoc, DocumentServices services,
                                 QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_newDoc(newDoc), m_services(std::move(services)) {
    setObjectName(QStringLiteral("frmAttachments"));
    setAcceptDrops(true);
    // Each action is added to the dialog itself, so its shortcut works in this window even when
    // the action sits in no menu. An empty key or hint leaves that property unset.
    const auto action = [this](const char* name, const QString& text, const QKeySequence& key,
                               const QString& hint) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        if (!hint.isEmpty()) a->setToolTip(hint);
        addAction(a);
        return a;
    };
    actAdd = action("btnAdd", QStringLiteral("&Add External Document"),
                    QKeySequence(Qt::CTRL | Qt::Key_A), QStringLiteral("Add External Document"));
    actNew = action("btnNew", QStringLiteral("Create &New Document"),
                    QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("Create New Document"));
    actEdit = action("btnEdit", QStringLiteral("&Edit Document"),
                     QKeySequence(Qt::CTRL | Qt::Key_E), QStringLiteral("Edit Document"));
    actDelete = action("btnDelete", QStringLiteral("&Delete Document"),
                       QKeySequence(Qt::Key_Delete), QStringLiteral("Delete Document"));
    actPrint = action("btnPrint", QStringLiteral("&Print"), QKeySequence(Qt::CTRL | Qt::Key_P),
                      QStringLiteral("Print Document"));
    actProperties = action("btnProperties", QStringLiteral("P&roperties"),
                           QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("File Properties"));
    actPlay = action("btnPlay", QStringLiteral("Play &Sound File"),
                     QKeySequence(Qt::CTRL | Qt::Key_S), QStringLiteral("Play Sound File"));
    // Show in Folder has no shortcut or hint and is placed only in the list's pop-up menu, not in
    // the menus or the toolbar.
    actShowInFolder = action("pmnuShowInFolder", QStringLiteral("Show in &Folder"), {}, {});
    actSettings =
        action("btnSettings", QStringLiteral("&Settings"), {}, QStringLiteral("Settings"));
    actClose = action("btnClose", QStringLiteral("E&xit"), {}, QStringLiteral("Close Window"));

    auto* menuBar = new QMenuBar(this);
    QMenu* file = menuBar->addMenu(QStringLiteral("&File"));
    file->addActions({actAdd, actNew, actEdit, actDelete, actPrint, actProperties});
    file->addSeparator();
    file->addAction(actClose);
    QMenu* tools = menuBar->addMenu(QStringLiteral("&Tools"));
    tools->addActions({actPlay, actSettings});
    auto* toolBar = new QToolBar(this);
    toolBar->addActions({actAdd, actNew, actEdit, actDelete, actPrint, actProperties, actPlay,
                         actSettings, actClose});

    lstAttachments = new QListWidget(this);
    lstAttachments->setObjectName(QStringLiteral("lstAttachments"));
    // Sorting orders the list by caption, not by the order ListAttachments returns, so code that
    // needs an item again looks it up by its text.
    lstAttachments->setSortingEnabled(true);
    // With the custom policy the list emits customContextMenuRequested, which the pop-up handler
    // below answers.
    lstAttachments->setContextMenuPolicy(Qt::CustomContextMenu);
    StatusBar1 = new QLabel(AttachmentsRestingText(), this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(toolBar);
    layout->addWidget(lstAttachments);
    layout->addWidget(StatusBar1);

    connect(actAdd, &QAction::triggered, this, &TfrmAttachments::btnAddClick);
    connect(actNew, &QAction::triggered, this, &TfrmAttachments::btnNewClick);
    connect(actEdit, &QAction::triggered, this, &TfrmAttachments::btnEditClick);
    connect(actDelete, &QAction::triggered, this, &TfrmAttachments::btnDeleteClick);
    connect(actPrint, &QAction::triggered, this, &TfrmAttachments::btnPrintClick);
    connect(actProperties, &QAction::triggered, this, &TfrmAttachments::btnPropertiesClick);
    connect(actPlay, &QAction::triggered, this, &TfrmAttachments::btnPlayClick);
    connect(actShowInFolder, &QAction::triggered, this, &TfrmAttachments::pmnuShowInFolderClick);
    connect(actSettings, &QAction::triggered, this, &TfrmAttachments::btnSettingsClick);
    // Exit goes through reject, so it reaches done and the close rule like any other way out.
    connect(actClose, &QAction::triggered, this, &QDialog::reject);
    // Double-click or Enter on an item opens it for editing.
    connect(lstAttachments, &QListWidget::itemActivated, this, &TfrmAttachments::btnEditClick);
    // The status bar changes only while a selected item exists; moving to no row keeps the old
    // text.
    connect(lstAttachments, &QListWidget::currentRowChanged, this, [this] {
        if (!Selected().isEmpty()) SetStatus(AttachmentStatusText(Selected()));
    });
    // The pop-up is built on each request and lives on the stack, so its own Play Sound File
    // action, owned by the menu, is deleted with it along with its connection. exec blocks until
    // the menu closes. The position arrives in viewport coordinates, hence the mapping from the
    // viewport.
    connect(lstAttachments, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu popup(this);
        popup.addActions({actAdd, actNew, actEdit, actDelete, actPrint, actProperties});
        auto* play = popup.addAction(QStringLiteral("Play Sound &File"));
        connect(play, &QAction::triggered, this, &TfrmAttachments::btnPlayClick);
        popup.addAction(actShowInFolder);
        popup.addAction(actClose);
        popup.exec(lstAttachments->viewport()->mapToGlobal(at));
    });
}

// m_row must be set first, because the title and FillList both read it through JobName. Resetting
// m_closing lets done run the close rule again for this showing.
void TfrmAttachments::Prepare(int localRow) {
    m_row = localRow;
    m_closing = false;
    setWindowTitle(QStringLiteral("Attachments for ") + JobName());
    FillList();
    SetStatus(AttachmentsRestingText());
}

int TfrmAttachments::ShowFor(int localRow) {
    Prepare(localRow);
    return exec();
}

// Any row outside the local list gives an empty name, including the initial -1 and, for example,
// row 5 when the list holds 3 jobs.
QString TfrmAttachments::JobName() const {
    const JobListModel& local = m_ctx.state.local;
    return m_row >= 0 && m_row < local.Count() ? local.Row(m_row).caption : QString();
}

// clear deletes the old items, so pointers to them do not survive a refill.
void TfrmAttachments::FillList() {
    lstAttachments->clear();
    for (const AttachmentItem& item : ListAttachments(JobName(), m_ctx.state.Rules()))
        lstAttachments->addItem(new QListWidgetItem(IconFor(item.icon), item.caption));
}

// Captions come in displayed, sorted order.
QStringList TfrmAttachments::Captions() const {
    QStringList out;
    for (int i = 0; i < lstAttachments->count(); ++i) out << lstAttachments->item(i)->text();
    return out;
}

QString TfrmAttachments::StatusText() const {
    return StatusBar1->text();
}

// A current item that has been deselected, e.g. by Ctrl-click, counts as no selection and gives an
// empty string.
QString TfrmAttachments::Selected() const {
    const QListWidgetItem* item = lstAttachments->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void TfrmAttachments::SetStatus(const QString& text) {
    StatusBar1->setText(text);
}

// Nothing happens when the job may not take attachments or no file picker was supplied. The list
// is refilled only when AddAttachment reports that a file was added.
void TfrmAttachments::btnAddClick() {
    if (!MayAttach(m_ctx, JobName()) || !m_services.pickFile) return;
    const QString picked =
        m_services.pickFile(QStringLiteral("Attach File"), m_ctx.state.settings.DocumentDir);
    if (AddAttachment(m_ctx, JobName(), picked)) FillList();
}

// The list is refilled after the new-document dialog returns, whether or not a document was
// created.
void TfrmAttachments::btnNewClick() {
    m_newDoc.ShowFor(m_row, NewDocMode::Create);
    FillList();
}

// The status callback lets EditAttachment report into this window's status bar. When it returns a
// new caption, the refill loses the selection, so the item is found again by its exact text and
// made current. An empty or unchanged result leaves the list alone.
void TfrmAttachments::btnEditClick() {
    if (!m_services.wp) return;
    const QString current = Selected();
    const QString edited = EditAttachment(m_ctx, *m_services.wp, JobName(), current,
                                          [this](const QString& t) { SetStatus(t); });
    if (!edited.isEmpty() && edited != current) {
        FillList();
        const auto found = lstAttachments->findItems(edited, Qt::MatchExactly);
        if (!found.isEmpty()) lstAttachments->setCurrentItem(found.first());
    }
}

// CloseWindow closes through reject, which runs the close rule in done.
void TfrmAttachments::btnDeleteClick() {
    switch (DeleteAttachment(m_ctx, Selected())) {
        case DeleteOutcome::CloseWindow:
            reject();
            break;
        case DeleteOutcome::Deleted:
            FillList();
            break;
        case DeleteOutcome::Nothing:
            break;
    }
}

void TfrmAttachments::btnPrintClick() {
    if (m_services.wp) PrintAttachment(m_ctx, *m_services.wp, Selected());
}

// Unlike New, Properties does not refill the list afterwards.
void TfrmAttachments::btnPropertiesClick() {
    m_newDoc.ShowFor(m_row, NewDocMode::Properties);
}

void TfrmAttachments::btnPlayClick() {
    if (m_services.playVoice) m_services.playVoice();
}

void TfrmAttachments::pmnuShowInFolderClick() {
    ShowAttachmentInFolder(m_ctx, Selected());
}

void TfrmAttachments::btnSettingsClick() {
    ChooseTextEditor(m_ctx.dialogs);
}

// The captions are taken before QDialog::done hides the window, while the list still holds them.
void TfrmAttachments::done(int r) {
    // Every way of closing passes here once: the review rule runs then.
    if (!m_closing) {
        m_closing = true;
        CloseAttachments(m_ctx, m_row, Captions());
    }
    QDialog::done(r);
}

// Accepting here is what lets Qt deliver the later move and drop events. Only drags carrying URLs
// are taken.
void TfrmAttachments::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmAttachments::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Only local file URLs are kept. If none remain, the drop is left unaccepted and the source sees
// it refused.
void TfrmAttachments::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    ImportFiles(paths);
}

// The window is brought forward first, because a drop comes from another application and the
// confirmation should appear over this one. The pause dialog lives in its own block, so it is
// destroyed before the list is refilled and the count is reported. It is shown modelessly, and the
// callback puts each file's text into it.
void TfrmAttachments::ImportFiles(const QStringList& paths) {
    activateWindow();
    raise();
    if (!ConfirmImport(m_ctx, JobName())) return;
    int count = 0;
    {
        TfrmPause pause(this);
        pause.show();
        count = ImportDroppedFiles(m_ctx, JobName(), paths,
                                   [&pause](const QString& t) { pause.SetFileText(t); });
    }
    FillList();
    m_ctx.dialogs.Message(ImportedMessage(count), Dialogs::ProductCaption(), MsgIcon::None,
                          MsgButtons::Ok);
}

// A negative row from FirstSelected means no job is selected, and an information message is shown
// instead of the window.
void ViewAttachedDocuments(TfrmAttachments& window, WorkflowContext ctx) {
    const int row = ctx.state.local.FirstSelected();
    if (row < 0) {
        ctx.dialogs.Message(QStringLiteral("No jobs have been selected."),
                            Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    window.ShowFor(row);
}

// A negative plan row stops everything. The voice file plays first when the plan asks for it, or
// when playing is all the plan wants, but only if a player was supplied. AfterNewDocument runs
// once the new-document dialog returns.
void TranscribeSelected(TfrmNewDoc& newDoc, TfrmAttachments& attachments, WorkflowContext ctx,
                        const DocumentServices& services) {
    const TranscribePlan plan = PlanTranscribe(ctx);
    if (plan.row < 0) return;
    if ((plan.playFirst || plan.open == TranscribePlan::Open::PlayOnly) && services.playVoice)
        services.playVoice();
    switch (plan.open) {
        case TranscribePlan::Open::NewDocument:
            newDoc.ShowFor(plan.row, NewDocMode::Create);
            AfterNewDocument(ctx, plan.row);
            break;
        case TranscribePlan::Open::Attachments:
            attachments.ShowFor(plan.row);
            break;
        case TranscribePlan::Open::Properties:
            newDoc.ShowFor(plan.row, NewDocMode::Properties);
            break;
        case TranscribePlan::Open::Nothing:
        case TranscribePlan::Open::PlayOnly:
            break;
    }
}

// Without a file picker the command does nothing.
void AttachExternal(WorkflowContext ctx, const DocumentServices& services) {
    if (!services.pickFile) return;
    AttachExternalDocument(ctx, services.pickFile);
}

}  // namespace telvanto
