#include "main_window.h"

#include "app/startup.h"
#include "jobs/job_sort.h"
#include "jobs/local_jobs.h"
#include "platform/file_system.h"
#include "transfer/transfer_facade.h"
#include "ui/busy_dialogs.h"
#include "ui/job_list_view.h"
#include "ui/tips_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

// Resources of a static library are registered by name, outside any namespace.
static void InitUiResources() { Q_INIT_RESOURCE(ui); }

namespace telvanto {

namespace {

const QString kWebSite = QStringLiteral("https://www.orrindel.example/");
const QString kSupportPage = QStringLiteral("https://support.orrindel.example/support/index.php?title=Telvanto");

// Keys on a list: Enter transcribes, Delete deletes (local list only).
class ListKeys : public QObject {
public:
    ListKeys(QObject* parent, std::function<void()> enter, std::function<void()> del)
        : QObject(parent), m_enter(std::move(enter)), m_del(std::move(del)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_enter();
                return true;
            }
            if (key == Qt::Key_Delete) {
                m_del();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_enter, m_del;
};

}  // namespace

TfrmMainForm::TfrmMainForm(Services services, QWidget* parent)
    : QMainWindow(parent), m_services(services), m_local(LocalListColumns()), m_remote(RemoteListColumns()),
      m_log(*this, *services.dialogs) {
    InitUiResources();
    setObjectName(QStringLiteral("frmMainForm"));
    setWindowTitle(AppSettings::WindowTitle());
    setMinimumHeight(300);
    m_busy = new TfrmBusy(this);
    m_progress = new TfrmProgress(this);
    BuildActions();
    BuildMenus();
    BuildToolbar();
    BuildLayout();
    resize(m_settings.Width, m_settings.Height);
    m_comFunc = std::make_unique<TfrmComFunc>(m_settings, m_log,
                                              TransferViews{*this, *m_busy, *m_progress, *m_services.dialogs},
                                              m_remote, m_users);
    m_busy->onCancel = [this] { m_comFunc->FtpInterrupt(); };
    m_progress->onCancel = [this] { m_comFunc->FtpInterrupt(); };
    // The keep-alive: a NOOP every minute while connected.
    Timer1 = new QTimer(this);
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, [this] { m_comFunc->Timer1Timer(); });
    Timer1->start();
}

TfrmMainForm::~TfrmMainForm() {
    // The views go before the models they show.
    delete takeCentralWidget();
    m_comFunc.reset();
}

QAction* TfrmMainForm::MakeAction(const QString& name, const QString& caption, void (TfrmMainForm::*handler)(),
                                  bool available, const QKeySequence& shortcut) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    // Commands whose work this version does not offer yet are shown, greyed out.
    a->setEnabled(available);
    connect(a, &QAction::triggered, this, handler);
    m_actions.insert(name, a);
    addAction(a);
    return a;
}

void TfrmMainForm::BuildActions() {
    using F = TfrmMainForm;
    // Main menu: File.
    MakeAction("mnuTranscribe", "&Transcribe File", &F::mnuTranscribeClick, false, QKeySequence("Ctrl+T"));
    MakeAction("mnuPlayVoiceFile", "&Play Voice File", &F::mnuPlayVoiceFileClick, true, QKeySequence("Ctrl+P"));
    MakeAction("mnuShowInFolder", "&Show in Folder", &F::mnuShowInFolderClick, true);
    MakeAction("mnuNewWordDoc", "Create &New Document", &F::mnuNewWordDocClick, false, QKeySequence("Ctrl+N"));
    MakeAction("mnuViewDocs", "View Attached &Documents", &F::mnuViewDocsClick, false, QKeySequence("Ctrl+D"));
    MakeAction("mnuProperties", "P&roperties", &F::mnuPropertiesClick, false, QKeySequence("Ctrl+R"));
    MakeAction("mnuFind", "&Find", &F::mnuFindClick, true, QKeySequence("Ctrl+F"));
    MakeAction("mnuFindNext", "Find Next", &F::mnuFindNextClick, true, QKeySequence("F3"));
    MakeAction("mnuQuickReport", "&Quick Report", &F::mnuQuickReportClick, false);
    MakeAction("mnuCustomReport", "&Custom Report", &F::mnuCustomReportClick, false, QKeySequence("Ctrl+C"));
    MakeAction("mnuExit", "E&xit", &F::mnuExitClick, true);
    // Connection.
    MakeAction("mnuConnectToFTP", "Connect to &FTP", &F::mnuConnectToFTPClick, false);
    MakeAction("mnuSelectAll", "Select All", &F::mnuSelectAllClick, true, QKeySequence("Ctrl+A"));
    // File Transfer.
    MakeAction("mnuDnldAllNew", "&Download All New Dictations", &F::mnuDnldAllNewClick, false);
    MakeAction("mnuDnldSelFiles", "Download &Selected Dictations", &F::mnuDnldSelFilesClick, false);
    MakeAction("mnuUpldAllNew", "&Upload All New Attachments", &F::mnuUpldAllNewClick, false);
    MakeAction("mnuUpldSelFiles", "Upload Selected &Attachments", &F::mnuUpldSelFilesClick, false);
    // Tools.
    MakeAction("mnuDocManager", "&Document Manager", &F::mnuDocManagerClick, false);
    MakeAction("mnuViewDocFolder", "View Document &Folder", &F::mnuViewDocFolderClick, false);
    MakeAction("mnuStatusSummary", "S&tatus Summary", &F::mnuStatusSummaryClick, false);
    MakeAction("mnuPurgeFiles", "&Purge Files", &F::mnuPurgeFilesClick, false);
    MakeAction("mnuViewLog", "&View Log", &F::mnuViewLogClick, true);
    MakeAction("mnuClearLog", "&Clear Log", &F::mnuClearLogClick, true);
    MakeAction("mnuSettings", "&Settings", &F::mnuSettingsClick, false);
    // Help.
    MakeAction("mnuHelpContents", "&Contents", &F::mnuHelpContentsClick, true);
    MakeAction("mnuOnlineHelp", "&Online Help", &F::mnuOnlineHelpClick, true);
    MakeAction("mnuShowTips", "Show Tips", &F::mnuShowTipsClick, true);
    MakeAction("mnuCheckUpdates", "Check for Updates", &F::mnuCheckUpdatesClick, false);
    MakeAction("mnuAbout", "&About", &F::mnuAboutClick, true);

    // Pop-up of the local list.
    MakeAction("pmnuPlaySound", "&Play Sound File", &F::mnuPlayVoiceFileClick, true);
    MakeAction("pmnuShowInFolder", "&Show in Folder", &F::mnuShowInFolderClick, true);
    MakeAction("pmnuNewWordDoc", "Create &New Document", &F::mnuNewWordDocClick, false);
    MakeAction("pmnuViewDocs", "&View Attached Documents", &F::mnuViewDocsClick, false);
    MakeAction("pmnuProperties", "Properties", &F::mnuPropertiesClick, false);
    MakeAction("pmnuUpldAllNew", "Upload All New Attachments", &F::mnuUpldAllNewClick, false);
    MakeAction("pmnuUpldSelFiles", "Upload Selected Attachments", &F::mnuUpldSelFilesClick, false);
    MakeAction("pmnuAttachExternal", "Attach External Document", &F::pmnuAttachExternalClick, false);
    MakeAction("pmnuMarkQA", "Mark Attachment for QA", &F::pmnuMarkQAClick, false);
    MakeAction("pmnuCompleted", "Co&mpleted", &F::pmnuCompletedClick, false, QKeySequence("Ctrl+M"));
    MakeAction("pmnuDownloaded", "Downloade&d", &F::pmnuDownloadedClick, false);
    MakeAction("pmnuDeleteSelFiles", "Delete Selected Files", &F::pmnuDeleteSelFilesClick, false);
    MakeAction("pmnuLocalReportView", "Report", &F::pmnuLocalReportViewClick, true);
    MakeAction("pmnuLocalListView", "List", &F::pmnuLocalListViewClick, true);
    MakeAction("pmnuReportLocal", "&Report of Local Files", &F::pmnuReportLocalClick, false);
    MakeAction("pmnuRefreshLocal", "Refresh", &F::pmnuRefreshLocalClick, true);
    // Pop-up of the server list.
    MakeAction("pmnuDnldAllNew", "Download New Files", &F::mnuDnldAllNewClick, false);
    MakeAction("pmnuDnldSelFiles", "Download Selected Files", &F::mnuDnldSelFilesClick, false);
    MakeAction("pmnuServerReportView", "Report", &F::pmnuServerReportViewClick, true);
    MakeAction("pmnuServerListView", "List", &F::pmnuServerListViewClick, true);
    MakeAction("pmnuReportFtp", "&Report of FTP Files", &F::pmnuReportFtpClick, false);
    MakeAction("pmnuRefreshServer", "Refresh", &F::pmnuRefreshServerClick, false);
    MakeAction("pmnuChangeStatusNew", "Change Status to New", &F::pmnuChangeStatusNewClick, false);
    MakeAction("pmnuViewAttachments", "View Attachments", &F::pmnuViewAttachmentsClick, true);

    for (const char* group : {"Local", "Server"}) {
        auto* views = new QActionGroup(this);
        for (const char* style : {"ReportView", "ListView"}) {
            QAction* a = m_actions.value(QStringLiteral("pmnu%1%2").arg(group, style));
            a->setCheckable(true);
            views->addAction(a);
        }
        m_actions.value(QStringLiteral("pmnu%1ReportView").arg(group))->setChecked(true);
    }
}

void TfrmMainForm::BuildMenus() {
    auto add = [this](QMenu* menu, std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (!*n) menu->addSeparator();
            else menu->addAction(m_actions.value(QString::fromLatin1(n)));
        }
    };
    QMenuBar* bar = menuBar();
    add(bar->addMenu(QStringLiteral("&File")),
        {"mnuTranscribe", "mnuPlayVoiceFile", "mnuShowInFolder", "", "mnuNewWordDoc", "mnuViewDocs",
         "mnuProperties", "", "mnuFind", "mnuFindNext", "", "mnuQuickReport", "mnuCustomReport", "", "mnuExit"});
    QMenu* connection = bar->addMenu(QStringLiteral("&Connection"));
    // "Select All" is a hidden item of this menu: kept on the window only, so
    // its shortcut works while no menu shows it (a hidden QAction has none).
    add(connection, {"mnuConnectToFTP"});
    add(bar->addMenu(QStringLiteral("File &Transfer")),
        {"mnuDnldAllNew", "mnuDnldSelFiles", "", "mnuUpldAllNew", "mnuUpldSelFiles"});
    add(bar->addMenu(QStringLiteral("&Tools")),
        {"mnuDocManager", "mnuViewDocFolder", "mnuStatusSummary", "mnuPurgeFiles", "", "mnuViewLog",
         "mnuClearLog", "", "mnuSettings"});
    add(bar->addMenu(QStringLiteral("&Help")),
        {"mnuHelpContents", "mnuOnlineHelp", "mnuShowTips", "mnuCheckUpdates", "", "mnuAbout"});

    m_popup1 = new QMenu(this);
    m_popup1->setObjectName(QStringLiteral("PopupMenu1"));
    add(m_popup1, {"pmnuPlaySound", "pmnuShowInFolder", "", "pmnuNewWordDoc", "pmnuViewDocs", "pmnuProperties",
                   "", "pmnuUpldAllNew", "pmnuUpldSelFiles", "", "pmnuAttachExternal", "pmnuMarkQA"});
    QMenu* status = m_popup1->addMenu(QStringLiteral("Change Status To"));
    add(status, {"pmnuCompleted", "pmnuDownloaded"});
    add(m_popup1, {"pmnuDeleteSelFiles", ""});
    add(m_popup1->addMenu(QStringLiteral("View")), {"pmnuLocalReportView", "pmnuLocalListView"});
    add(m_popup1, {"pmnuReportLocal", "pmnuRefreshLocal"});

    m_popup2 = new QMenu(this);
    m_popup2->setObjectName(QStringLiteral("PopupMenu2"));
    add(m_popup2, {"pmnuDnldAllNew", "pmnuDnldSelFiles", ""});
    add(m_popup2->addMenu(QStringLiteral("View")), {"pmnuServerReportView", "pmnuServerListView"});
    add(m_popup2, {"pmnuReportFtp", "pmnuRefreshServer", "", "pmnuChangeStatusNew", "pmnuViewAttachments"});
}

void TfrmMainForm::BuildToolbar() {
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(20, 20));
    QStyle* s = style();
    struct Button {
        const char* name;
        const char* hint;
        void (TfrmMainForm::*handler)();
        QStyle::StandardPixmap icon;
        bool available;
    };
    using F = TfrmMainForm;
    // Groups as on the Windows toolbar; null names are separators.
    const Button buttons[] = {
        {"ConnectButton", "Connect to FTP", &F::ConnectButtonClick, QStyle::SP_DriveNetIcon, false},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnDownloadAll", "Download New Files", &F::mnuDnldAllNewClick, QStyle::SP_ArrowDown, false},
        {"btnDownloadSel", "Download Selected Files", &F::mnuDnldSelFilesClick, QStyle::SP_FileDialogToParent, false},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnUploadAll", "Upload All New Attachments", &F::mnuUpldAllNewClick, QStyle::SP_ArrowUp, false},
        {"btnUploadSel", "Upload Selected Attachments", &F::mnuUpldSelFilesClick, QStyle::SP_FileDialogStart, false},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnPagewright", "Document Manager", &F::mnuDocManagerClick, QStyle::SP_DirOpenIcon, false},
        {"btnStatus", "Status Summary", &F::mnuStatusSummaryClick, QStyle::SP_FileDialogInfoView, false},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnTranscribe", "Transcribe", &F::mnuTranscribeClick, QStyle::SP_FileDialogContentsView, false},
        {"btnSondrel", "Play Voice File", &F::mnuPlayVoiceFileClick, QStyle::SP_MediaPlay, true},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnNewWordDoc", "Create New Document", &F::mnuNewWordDocClick, QStyle::SP_FileIcon, false},
        {"btnEditWordDoc", "View Attached Documents", &F::mnuViewDocsClick, QStyle::SP_FileDialogDetailedView, false},
        {"btnProperties", "Properties", &F::mnuPropertiesClick, QStyle::SP_FileDialogListView, false},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"PurgeButton", "Purge Files", &F::mnuPurgeFilesClick, QStyle::SP_TrashIcon, false},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnFind", "Find", &F::mnuFindClick, QStyle::SP_FileDialogContentsView, true},
        {"btnQuickReport", "Quick Report", &F::mnuQuickReportClick, QStyle::SP_FileDialogDetailedView, false},
        {"btnCustomReport", "Custom Report", &F::mnuCustomReportClick, QStyle::SP_FileDialogListView, false},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnSettings", "Settings", &F::mnuSettingsClick, QStyle::SP_ComputerIcon, false},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnTips", "Tips", &F::mnuShowTipsClick, QStyle::SP_DialogYesButton, true},
        {"btnHelp", "Help", &F::mnuHelpContentsClick, QStyle::SP_TitleBarContextHelpButton, true},
        {nullptr, nullptr, nullptr, QStyle::SP_CustomBase, false},
        {"btnAbout", "About", &F::mnuAboutClick, QStyle::SP_MessageBoxInformation, true},
    };
    for (const Button& b : buttons) {
        if (!b.name) {
            ToolBar1->addSeparator();
            continue;
        }
        auto* a = new QAction(s->standardIcon(b.icon), QString::fromLatin1(b.hint), this);
        a->setObjectName(QString::fromLatin1(b.name));
        a->setToolTip(QString::fromLatin1(b.hint));
        a->setEnabled(b.available);
        connect(a, &QAction::triggered, this, b.handler);
        m_actions.insert(a->objectName(), a);
        ToolBar1->addAction(a);
    }
    m_actions.value("ConnectButton")->setCheckable(true);
}

void TfrmMainForm::BuildLayout() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The FTP status bar with the hidden progress bar over its left part.
    auto* ftpBar = new QWidget(central);
    ftpBar->setObjectName(QStringLiteral("StatusBarFTP"));
    ftpBar->setFixedHeight(20);
    auto* ftpLayout = new QHBoxLayout(ftpBar);
    ftpLayout->setContentsMargins(0, 0, 0, 0);
    ftpLayout->setSpacing(2);
    const char* ftpTexts[3] = {"FTP Server Files", "Status:  Not Connected", ""};
    const int ftpWidths[3] = {90, 250, 100};
    for (int i = 0; i < 3; ++i) {
        m_ftpPanels[i] = new QLabel(QString::fromLatin1(ftpTexts[i]), ftpBar);
        m_ftpPanels[i]->setFrameShape(QFrame::Panel);
        m_ftpPanels[i]->setFrameShadow(QFrame::Sunken);
        m_ftpPanels[i]->setMinimumWidth(ftpWidths[i]);
        if (i < 2) m_ftpPanels[i]->setFixedWidth(ftpWidths[i]);
        ftpLayout->addWidget(m_ftpPanels[i], i == 2 ? 1 : 0);
    }
    ProgressBar1 = new QProgressBar(ftpBar);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setGeometry(0, 0, 90, 20);
    ProgressBar1->hide();
    layout->addWidget(ftpBar);

    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setHandleWidth(6);
    m_view2 = new JobListView(m_remote, JobListId::Remote, Splitter1);
    m_view2->setObjectName(QStringLiteral("ListView2"));
    m_view2->setMinimumSize(200, 100);
    auto* lower = new QWidget(Splitter1);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 3, 0, 0);
    lowerLayout->setSpacing(2);
    lblLocalFiles = new QLabel(QStringLiteral("Local Files"), lower);
    lblLocalFiles->setObjectName(QStringLiteral("lblLocalFiles"));
    lblLocalFiles->setContentsMargins(8, 0, 0, 0);
    QFont bold = lblLocalFiles->font();
    bold.setBold(true);
    lblLocalFiles->setFont(bold);
    lowerLayout->addWidget(lblLocalFiles);
    m_view1 = new JobListView(m_local, JobListId::Local, lower);
    m_view1->setObjectName(QStringLiteral("ListView1"));
    lowerLayout->addWidget(m_view1, 1);
    Splitter1->addWidget(m_view2);
    Splitter1->addWidget(lower);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    layout->addWidget(Splitter1, 1);
    setCentralWidget(central);

    const char* localTexts[4] = {"Jobs:", "Size:", "Length:", "FTP:"};
    const int localWidths[4] = {170, 120, 150, 50};
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 4; ++i) {
        m_localPanels[i] = new QLabel(QString::fromLatin1(localTexts[i]), this);
        m_localPanels[i]->setMinimumWidth(localWidths[i]);
        statusBar()->addWidget(m_localPanels[i], i == 3 ? 1 : 0);
    }

    // Input on the lists.
    for (JobListView* v : {m_view1, m_view2}) {
        JobListModel& model = v->Model();
        connect(v, &JobListView::Clicked, this, [this, &model] { ShowSelectionTotals(model, Rules(), *this); });
        connect(v, &JobListView::HeaderClicked, this, [&model](int column) { SortByHeaderClick(model, column); });
    }
    connect(m_view1, &JobListView::ContextMenuAt, this, [this](const QPoint& p) { m_popup1->popup(p); });
    connect(m_view2, &JobListView::ContextMenuAt, this, [this](const QPoint& p) { m_popup2->popup(p); });
    connect(m_view1, &JobListView::Activated, this, &TfrmMainForm::mnuTranscribeClick);
    connect(m_view2, &JobListView::Activated, this, &TfrmMainForm::pmnuViewAttachmentsClick);
    // Drops: server rows on the local list download, local rows on the server list upload.
    connect(m_view1->Proxy(), &JobIconProxy::DroppedFromOther, this, [this] {
        m_view1->update();
        m_view2->update();
        mnuDnldSelFilesClick();
    });
    connect(m_view2->Proxy(), &JobIconProxy::DroppedFromOther, this, [this] {
        m_view1->update();
        m_view2->update();
        mnuUpldSelFilesClick();
    });
    auto* keys = new ListKeys(this, [this] { mnuTranscribeClick(); }, [this] { pmnuDeleteSelFilesClick(); });
    m_view1->Report()->installEventFilter(keys);
    m_view1->List()->installEventFilter(keys);
}

// ---- MainView ----

void TfrmMainForm::ProcessEvents() { QCoreApplication::processEvents(); }

void TfrmMainForm::SetMainEnabled(bool enabled) {
    centralWidget()->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
    ToolBar1->setEnabled(enabled);
}

void TfrmMainForm::SetFtpPanel(int panel, const QString& text) {
    if (panel >= 0 && panel < 3) m_ftpPanels[panel]->setText(text);
}

void TfrmMainForm::SetLocalPanel(int panel, const QString& text) {
    if (panel >= 0 && panel < 4) m_localPanels[panel]->setText(text);
}

QString TfrmMainForm::FtpPanelText(int panel) const { return panel >= 0 && panel < 3 ? m_ftpPanels[panel]->text() : QString(); }
QString TfrmMainForm::LocalPanelText(int panel) const {
    return panel >= 0 && panel < 4 ? m_localPanels[panel]->text() : QString();
}

void TfrmMainForm::SetReportView(JobListId list) { ShowReportStyle(list, true); }

void TfrmMainForm::SetConnectState(bool connected) {
    m_actions.value("ConnectButton")->setChecked(connected);
    m_actions.value("mnuConnectToFTP")->setText(connected ? QStringLiteral("Disconnect from &FTP")
                                                          : QStringLiteral("Connect to &FTP"));
}

void TfrmMainForm::SetTransferPercent(int percent) {
    ProgressBar1->setValue(percent);
    m_progress->ProgressBar1->setValue(percent);
}

void TfrmMainForm::ShowReportStyle(JobListId list, bool report) {
    const bool local = list == JobListId::Local;
    (local ? m_view1 : m_view2)->SetReportStyle(report);
    m_actions.value(QStringLiteral("pmnu%1%2").arg(local ? "Local" : "Server", report ? "ReportView" : "ListView"))
        ->setChecked(true);
}

// ---- start and stop ----

void TfrmMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_started) return;
    m_started = true;
    RunStartupSteps();
}

void TfrmMainForm::RunStartupSteps() {
    // Centred on the screen at first show.
    if (QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    StartupContext ctx{{*m_services.store, m_services.programDir, m_services.xdgDataHome},
                       m_settings,
                       m_local,
                       m_users,
                       *this,
                       *m_busy,
                       *m_services.dialogs};
    RunStartup(ctx);
    m_remote.SetSortState(m_settings.CurSort2, m_settings.Ascending2 != 0);
    ApplyWindowSettings();
    if (m_settings.ShowTips != 0) ShowTips();
}

void TfrmMainForm::ApplyWindowSettings() {
    resize(m_settings.Width, m_settings.Height);
    SetRemoteHeight(m_settings.Splitter);
    m_view1->Report()->setColumnWidth(0, m_settings.List1Col1Width);
    m_view2->Report()->setColumnWidth(0, m_settings.List2Col1Width);
    m_actions.value("ConnectButton")->setToolTip(QStringLiteral("Connect to ") + m_settings.Host);
}

int TfrmMainForm::RemoteHeight() const { return m_view2->height(); }

void TfrmMainForm::SetRemoteHeight(int height) {
    const int total = Splitter1->height() > 0 ? Splitter1->height() : height + 200;
    height = std::max(100, height);
    Splitter1->setSizes({height, std::max(1, total - height - Splitter1->handleWidth())});
}

void TfrmMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The server list never keeps more than the window height less 200 pixels.
    const int limit = height() - 200;
    if (m_view2 && m_view2->height() > limit) SetRemoteHeight(limit);
}

void TfrmMainForm::closeEvent(QCloseEvent* event) {
    if (Guard()) {
        event->ignore();
        return;
    }
    // (Not connected: this version has no connection to end.)
    if (!m_shutDown) {
        m_shutDown = true;
        m_settings.CurSort1 = m_local.SortColumn();
        m_settings.Ascending1 = m_local.Ascending() ? 1 : 0;
        m_settings.CurSort2 = m_remote.SortColumn();
        m_settings.Ascending2 = m_remote.Ascending() ? 1 : 0;
        m_settings.Height = height();
        m_settings.Width = width();
        m_settings.Splitter = RemoteHeight();
        m_settings.List1Col1Width = m_view1->Report()->columnWidth(0);
        m_settings.List2Col1Width = m_view2->Report()->columnWidth(0);
        if (m_started) RunShutdown(m_settings, m_log, *m_busy);
    }
    event->accept();
}

void TfrmMainForm::RestoreAndRaise() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

bool TfrmMainForm::Guard() {
    if (!m_progress->isVisible()) return false;
    m_progress->raise();
    m_progress->activateWindow();
    ++m_guardRaises;
    return true;
}

JobListModel* TfrmMainForm::FocusedList() {
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == m_view1) return &m_local;
        if (w == m_view2) return &m_remote;
    }
    return nullptr;
}

PlayerPlaces TfrmMainForm::Places() const {
    return {PerUserStore::ReadOther(QStringLiteral("Sondrel"), QString(), QStringLiteral("InstallDir")),
            QStringLiteral("/opt/Orrindel/Sondrel4"), QDir::currentPath(), m_services.programDir};
}

void TfrmMainForm::ShowTips() {
    auto* tips = new TfrmTips(m_settings.ShowTips, AppSettings::FileName(), kWebSite, this);
    tips->setAttribute(Qt::WA_DeleteOnClose);
    connect(tips, &QDialog::finished, this, [this, tips] {
        m_settings.ShowTips = tips->chkShowTips->isChecked() ? 1 : 0;
    });
    tips->open();
}

// ---- commands ----

void TfrmMainForm::mnuTranscribeClick() { Handled("mnuTranscribeClick"); }

void TfrmMainForm::mnuPlayVoiceFileClick() {
    Handled("mnuPlayVoiceFileClick");
    PlayVoiceFile(m_local, Places(), *m_services.dialogs, *m_services.shell);
}

void TfrmMainForm::mnuShowInFolderClick() {
    Handled("mnuShowInFolderClick");
    ShowInFolder(m_local, m_settings.DataFolder, *m_services.dialogs, *m_services.shell);
}

void TfrmMainForm::mnuNewWordDocClick() { Handled("mnuNewWordDocClick"); }
void TfrmMainForm::mnuViewDocsClick() { Handled("mnuViewDocsClick"); }
void TfrmMainForm::mnuPropertiesClick() { Handled("mnuPropertiesClick"); }

void TfrmMainForm::mnuFindClick() {
    Handled("mnuFindClick");
    if (Guard()) return;
    m_finder.Run(m_local, *m_services.dialogs, false);
}

void TfrmMainForm::mnuFindNextClick() {
    Handled("mnuFindNextClick");
    if (Guard()) return;
    m_finder.Run(m_local, *m_services.dialogs, true);
}

void TfrmMainForm::mnuQuickReportClick() { Handled("mnuQuickReportClick"); }
void TfrmMainForm::mnuCustomReportClick() { Handled("mnuCustomReportClick"); }

void TfrmMainForm::mnuExitClick() {
    Handled("mnuExitClick");
    close();
}

void TfrmMainForm::mnuConnectToFTPClick() {
    Handled("mnuConnectToFTPClick");
    if (Guard()) return;
    QAction* button = m_actions.value("ConnectButton");
    button->setChecked(!button->isChecked());
    ConnectButtonClick();
}

void TfrmMainForm::ConnectButtonClick() { Handled("ConnectButtonClick"); }

void TfrmMainForm::mnuSelectAllClick() {
    Handled("mnuSelectAllClick");
    SelectAll(FocusedList(), Rules(), *this);
}

void TfrmMainForm::mnuDnldAllNewClick() { Handled("mnuDnldAllNewClick"); }
void TfrmMainForm::mnuDnldSelFilesClick() { Handled("mnuDnldSelFilesClick"); }
void TfrmMainForm::mnuUpldAllNewClick() { Handled("mnuUpldAllNewClick"); }
void TfrmMainForm::mnuUpldSelFilesClick() { Handled("mnuUpldSelFilesClick"); }
void TfrmMainForm::mnuDocManagerClick() { Handled("mnuDocManagerClick"); }
void TfrmMainForm::mnuViewDocFolderClick() { Handled("mnuViewDocFolderClick"); }
void TfrmMainForm::mnuStatusSummaryClick() { Handled("mnuStatusSummaryClick"); }

void TfrmMainForm::mnuPurgeFilesClick() {
    Handled("mnuPurgeFilesClick");
    if (Guard()) return;
}

void TfrmMainForm::mnuViewLogClick() {
    Handled("mnuViewLogClick");
    m_services.shell->OpenPath(QFileInfo(m_log.Path()).absoluteFilePath());
}

void TfrmMainForm::mnuClearLogClick() {
    Handled("mnuClearLogClick");
    if (m_log.ClearLog()) m_services.shell->OpenPath(QFileInfo(m_log.Path()).absoluteFilePath());
}

void TfrmMainForm::mnuSettingsClick() {
    Handled("mnuSettingsClick");
    if (Guard()) return;
}

void TfrmMainForm::mnuHelpContentsClick() {
    Handled("mnuHelpContentsClick");
    // The help page ships inside the program; the browser gets a copy of it.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(dir);
    const QString page = dir + QStringLiteral("/telvanto-help.html");
    QFile::remove(page);
    QFile::copy(QStringLiteral(":/help/index.html"), page);
    QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner);
    m_services.shell->OpenPath(page);
}

void TfrmMainForm::mnuOnlineHelpClick() {
    Handled("mnuOnlineHelpClick");
    m_services.shell->OpenPath(kSupportPage);
}

void TfrmMainForm::mnuShowTipsClick() {
    Handled("mnuShowTipsClick");
    ShowTips();
}

void TfrmMainForm::mnuCheckUpdatesClick() { Handled("mnuCheckUpdatesClick"); }

void TfrmMainForm::mnuAboutClick() {
    Handled("mnuAboutClick");
    m_services.dialogs->Message(
        QStringLiteral("Telvanto Transcriptionist for Linux\nVersion %1\n\nDictation jobs from your clinic's "
                       "server, transcribed and sent back.\n© Orrindel")
            .arg(QCoreApplication::applicationVersion()),
        QStringLiteral("About Telvanto"), MsgIcon::Information, MsgButtons::Ok);
}

void TfrmMainForm::pmnuAttachExternalClick() { Handled("pmnuAttachExternalClick"); }
void TfrmMainForm::pmnuMarkQAClick() { Handled("pmnuMarkQAClick"); }
void TfrmMainForm::pmnuCompletedClick() { Handled("pmnuCompletedClick"); }
void TfrmMainForm::pmnuDownloadedClick() { Handled("pmnuDownloadedClick"); }

void TfrmMainForm::pmnuDeleteSelFilesClick() {
    Handled("pmnuDeleteSelFilesClick");
    if (Guard()) return;
}

void TfrmMainForm::pmnuLocalReportViewClick() {
    Handled("pmnuLocalReportViewClick");
    ShowReportStyle(JobListId::Local, true);
}

void TfrmMainForm::pmnuLocalListViewClick() {
    Handled("pmnuLocalListViewClick");
    ShowReportStyle(JobListId::Local, false);
}

void TfrmMainForm::pmnuServerReportViewClick() {
    Handled("pmnuServerReportViewClick");
    ShowReportStyle(JobListId::Remote, true);
}

void TfrmMainForm::pmnuServerListViewClick() {
    Handled("pmnuServerListViewClick");
    ShowReportStyle(JobListId::Remote, false);
}

void TfrmMainForm::pmnuReportLocalClick() { Handled("pmnuReportLocalClick"); }
void TfrmMainForm::pmnuReportFtpClick() { Handled("pmnuReportFtpClick"); }

void TfrmMainForm::pmnuRefreshLocalClick() {
    Handled("pmnuRefreshLocalClick");
    LoadLocalJobs({m_local, Rules(), m_users, m_settings.TypeFolderCount, *this, *m_busy, {}});
}

void TfrmMainForm::pmnuRefreshServerClick() { Handled("pmnuRefreshServerClick"); }
void TfrmMainForm::pmnuChangeStatusNewClick() { Handled("pmnuChangeStatusNewClick"); }
void TfrmMainForm::pmnuViewAttachmentsClick() {
    Handled("pmnuViewAttachmentsClick");
    m_comFunc->ShowRemoteAttachments();
}

}  // namespace telvanto
