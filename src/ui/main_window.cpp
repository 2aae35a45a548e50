/*
 * Builds and runs the program's main window. The constructor wires the shared application state to
 * this window and its busy and progress dialogs, creates every action from the command table, and
 * hangs those actions on the menus, two pop-ups and the toolbar, after which it lays out the
 * status panels and the two job lists and starts a keep-alive timer and a poller for new jobs.
 * Actions are looked up by name in m_actions, so BuildActions must run before the menus, toolbar
 * and layout. Startup runs once, on the first show; closing waits for any busy transfer, asks the
 * command guard, then saves window state and shuts down once.
 */
#include "main_window.h"

#include "app/command_guard.h"
#include "app/startup.h"
#include "jobs/job_sort.h"
#include "jobs/local_jobs.h"
#include "ui/busy_dialogs.h"
#include "ui/command_table.h"
#include "ui/job_list_view.h"
#include "ui/status_form.h"
#include "ui/tips_dialog.h"
#include "ui/window_fit.h"
#include "workflow/connect.h"
#include "workflow/local_ops.h"
#include "workflow/status_sync.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

// Resources of a static library are registered by name, outside any namespace.
static void InitUiResources() {
    // Must run before any ":/icons/..." path is used, which is why the constructor calls it first.
    Q_INIT_RESOURCE(ui);
}

namespace telvanto {

namespace {

const QString kWebSite = QStringLiteral("https://www.orrindel.example/");

// Keys on a list: Enter transcribes, Delete deletes (local list only).
class ListKeys : public QObject {
public:
    ListKeys(QObject* parent, std::function<void()> enter, std::function<void()> del)
        : QObject(parent), m_enter(std::move(enter)), m_del(std::move(del)) {}
    // The key press is consumed only for Enter, Return and Delete; any other event goes on to the
    // watched view.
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

TfrmMainForm::TfrmMainForm(AppState& state, Services services, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_services(services) {
    InitUiResources();
    setObjectName(QStringLiteral("frmMainForm"));
    setWindowTitle(AppSettings::WindowTitle());
    setWindowIcon(QIcon::fromTheme(QStringLiteral("example.orrindel.Telvanto"),
                                   QIcon(QStringLiteral(":/icons/telvanto.svg"))));
    setMinimumHeight(300);
    m_busy = new TfrmBusy(this);
    m_progress = new TfrmProgress(this);
    m_state.AttachViews(*this, *m_busy, *m_progress, *m_services.dialogs);
    m_state.Transfer().SetSecretStore(m_services.secrets);
    BuildActions();
    BuildMenus();
    BuildToolbar();
    BuildLayout();
    // The stored size is capped at 16384 in each direction here; ApplyWindowSettings later bounds
    // it to the screen.
    resize(QSize(m_state.settings.Width, m_state.settings.Height).boundedTo(QSize(16384, 16384)));
    // The last step of every connect.
    m_state.connect.syncAndSummarize = [](WorkflowContext& ctx) { SyncAndSummarize(ctx); };
    // A password typed at Connect may be kept in the keyring.
    m_state.connect.secrets = m_services.secrets;
    // Both dialogs' cancel buttons interrupt the same running transfer.
    m_busy->onCancel = [this] { m_state.Transfer().FtpInterrupt(); };
    m_progress->onCancel = [this] { m_state.Transfer().FtpInterrupt(); };
    // The keep-alive: a NOOP every minute while connected.
    Timer1 = new QTimer(this);
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, [this] { m_state.Transfer().Timer1Timer(); });
    Timer1->start();
    // New jobs dictated while connected show up without a reconnect.
    m_pollContext = std::make_unique<WorkflowContext>(Context());
    m_notifier = std::make_unique<DesktopJobNotifier>();
    m_poller = std::make_unique<NewJobPoller>(*m_pollContext, m_state.connect, *m_notifier);
    // A poll rebuilds the server list: never while a command runs or asks.
    m_poller->SetInUseCheck(
        [this] { return m_commandsRunning > 0 || QApplication::activeModalWidget() != nullptr; });
    bool ok = false;
    // The value must parse as an integer: "90" gives 90, "5000" is clamped to 1440, and "abc" or
    // an absent key gives the default.
    const int minutes =
        m_services.store->ReadString(QStringLiteral("Notifications"), QStringLiteral("PollMinutes"))
            .toInt(&ok);
    m_poller->SetIntervalMinutes(ok ? std::clamp(minutes, 0, 24 * 60)
                                    : NewJobPoller::kDefaultMinutes);
}

TfrmMainForm::~TfrmMainForm() {
    m_poller.reset();
    // The poller and player go first so that nothing they run can reach the views or the state
    // after the views are deleted.
    m_player.reset();
    // The views go before the models they show; nothing speaks to this
    // window once it is gone.
    delete takeCentralWidget();
    m_state.DetachViews();
}

WorkflowContext TfrmMainForm::Context() {
    return {m_state, *this, *m_busy, *m_progress, *m_services.dialogs, *m_services.shell};
}

QList<QAction*> TfrmMainForm::Actions() const {
    QList<QAction*> unique;
    // An action can be stored under up to three names, its menu, pop-up and button names, so
    // duplicates are dropped; the order is that of the hash.
    for (QAction* a : m_actions)
        if (!unique.contains(a)) unique.append(a);
    return unique;
}

void TfrmMainForm::BuildActions() {
    int count = 0;
    const CommandEntry* commands = Commands(&count);
    for (int i = 0; i < count; ++i) {
        const CommandEntry& c = commands[i];
        auto* a = new QAction(QString::fromLatin1(c.caption), this);
        a->setObjectName(QString::fromLatin1(c.name));
        if (c.shortcut) {
            a->setShortcut(QKeySequence(QString::fromLatin1(c.shortcut)));
            a->setShortcutContext(Qt::WindowShortcut);
        }
        // Commands whose work this version does not offer yet are shown, greyed out.
        a->setEnabled(c.available);
        if (c.buttonName) {
            a->setIcon(style()->standardIcon(c.icon));
            a->setIconVisibleInMenu(false);
            a->setToolTip(QString::fromLatin1(c.buttonHint));
            // With the key below, one action can sit under three names; every lookup by any of
            // them returns the same action.
            m_actions.insert(QString::fromLatin1(c.buttonName), a);
        }
        if (c.popupName) {
            m_actions.insert(QString::fromLatin1(c.popupName), a);
            // The main-menu caption is remembered so that it can be put back after a pop-up has
            // shown the other caption.
            m_menuCaptions.insert(a, a->text());
            m_popupCaptions.insert(a, QString::fromLatin1(c.popupCaption));
        }
        const auto handler = c.handler;
        connect(a, &QAction::triggered, this, [this, handler] {
            // Background work waits while a command runs (see the poller).
            ++m_commandsRunning;
            (this->*handler)();
            --m_commandsRunning;
        });
        m_actions.insert(a->objectName(), a);
        addAction(a);  // shortcuts work while no menu shows the action
    }
    // m_actions.value yields nullptr for a missing name, so the command table must define this and
    // the view names used below.
    m_actions.value(QStringLiteral("ConnectButton"))->setCheckable(true);

    for (const char* group : {"Local", "Server"}) {
        auto* views = new QActionGroup(this);
        // Each list's report and list-view items are made mutually exclusive; report is checked to
        // match the report view that JobListView shows first.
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
            // An empty string marks a separator.
            if (!*n)
                menu->addSeparator();
            else
                menu->addAction(m_actions.value(QString::fromLatin1(n)));
        }
    };
    QMenuBar* bar = menuBar();
    add(bar->addMenu(QStringLiteral("&File")),
        {"mnuTranscribe", "mnuPlayVoiceFile", "mnuShowInFolder", "", "mnuNewWordDoc", "mnuViewDocs",
         "mnuProperties", "", "mnuFind", "mnuFindNext", "", "mnuQuickReport", "mnuCustomReport", "",
         "mnuExit"});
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

    // A command shared by a main menu and a pop-up shows each menu's caption.
    auto captions = [this](QMenu* menu, const QHash<QAction*, QString>& table) {
        // The table is copied when the connection is made, so BuildActions must have filled
        // m_menuCaptions before this point.
        connect(menu, &QMenu::aboutToShow, this, [table] {
            for (auto it = table.begin(); it != table.end(); ++it) it.key()->setText(it.value());
        });
    };
    // Each main menu, when it opens, puts back the main captions of every shared action, not only
    // its own.
    for (QAction* m : bar->actions())
        if (m->menu()) captions(m->menu(), m_menuCaptions);

    m_popup1 = new QMenu(this);
    m_popup1->setObjectName(QStringLiteral("PopupMenu1"));
    add(m_popup1, {"pmnuPlaySound", "pmnuShowInFolder", "", "pmnuNewWordDoc", "pmnuViewDocs",
                   "pmnuProperties", "", "pmnuUpldAllNew", "pmnuUpldSelFiles", "",
                   "pmnuAttachExternal", "pmnuMarkQA"});
    QMenu* status = m_popup1->addMenu(QStringLiteral("Change Status To"));
    add(status, {"pmnuCompleted", "pmnuDownloaded"});
    add(m_popup1, {"pmnuDeleteSelFiles", ""});
    add(m_popup1->addMenu(QStringLiteral("View")), {"pmnuLocalReportView", "pmnuLocalListView"});
    add(m_popup1, {"pmnuReportLocal", "pmnuRefreshLocal"});

    m_popup2 = new QMenu(this);
    m_popup2->setObjectName(QStringLiteral("PopupMenu2"));
    add(m_popup2, {"pmnuDnldAllNew", "pmnuDnldSelFiles", ""});
    add(m_popup2->addMenu(QStringLiteral("View")), {"pmnuServerReportView", "pmnuServerListView"});
    add(m_popup2,
        {"pmnuReportFtp", "pmnuRefreshServer", "", "pmnuChangeStatusNew", "pmnuViewAttachments"});
    // Every shared action takes its pop-up caption while either pop-up shows and reverts on hide.
    for (QMenu* popup : {m_popup1, m_popup2}) {
        captions(popup, m_popupCaptions);
        // Back to the main menu's captions once the pop-up is gone.
        connect(popup, &QMenu::aboutToHide, this, [this] {
            for (auto it = m_menuCaptions.begin(); it != m_menuCaptions.end(); ++it)
                it.key()->setText(it.value());
        });
    }
}

void TfrmMainForm::BuildToolbar() {
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setIconSize(QSize(20, 20));
    int count = 0;
    const char* const* buttons = ToolbarLayout(&count);
    for (int i = 0; i < count; ++i) {
        // A null entry of the layout is a separator.
        if (!buttons[i])
            ToolBar1->addSeparator();
        else
            ToolBar1->addAction(m_actions.value(QString::fromLatin1(buttons[i])));
    }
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
    // The third panel gets stretch 1, so it takes the bar's spare width; the first is fixed.
    const char* ftpTexts[3] = {"FTP Server Files", "Status:  Not Connected", ""};
    const int ftpWidths[3] = {90, 250, 100};
    for (int i = 0; i < 3; ++i) {
        m_ftpPanels[i] = new QLabel(QString::fromLatin1(ftpTexts[i]), ftpBar);
        m_ftpPanels[i]->setFrameShape(QFrame::Panel);
        m_ftpPanels[i]->setFrameShadow(QFrame::Sunken);
        // The widths were chosen for another system's font: a panel is at
        // least as wide as its text, and the connection panel grows with
        // what it says (the folders granted, the host).
        const int textWidth =
            m_ftpPanels[i]->fontMetrics().horizontalAdvance(m_ftpPanels[i]->text()) + 12;
        // E.g. if "FTP Server Files" measures 95 pixels, 95 + 12 = 107 exceeds 90, so the first
        // panel is 107 wide.
        m_ftpPanels[i]->setMinimumWidth(std::max(ftpWidths[i], textWidth));
        if (i == 0) m_ftpPanels[i]->setFixedWidth(std::max(ftpWidths[i], textWidth));
        ftpLayout->addWidget(m_ftpPanels[i], i == 2 ? 1 : 0);
    }
    m_protectionPanel = new QLabel(ftpBar);
    m_protectionPanel->setObjectName(QStringLiteral("StatusBarProtection"));
    m_protectionPanel->setFrameShape(QFrame::Panel);
    m_protectionPanel->setFrameShadow(QFrame::Sunken);
    m_protectionPanel->hide();  // shown while connected
    ftpLayout->addWidget(m_protectionPanel);
    // Not placed in the layout: the fixed geometry lays it over the first panel's left 90 pixels
    // while shown.
    ProgressBar1 = new QProgressBar(ftpBar);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setGeometry(0, 0, 90, 20);
    ProgressBar1->hide();
    layout->addWidget(ftpBar);

    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    Splitter1->setHandleWidth(6);
    // The server list sits above the local list; stretch factors give extra height to the lower
    // part.
    m_view2 = new JobListView(m_state.remote, JobListId::Remote, Splitter1);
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
    m_view1 = new JobListView(m_state.local, JobListId::Local, lower);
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
    // The last panel gets stretch 1 and takes the rest of the status bar.
    for (int i = 0; i < 4; ++i) {
        m_localPanels[i] = new QLabel(QString::fromLatin1(localTexts[i]), this);
        m_localPanels[i]->setMinimumWidth(localWidths[i]);
        statusBar()->addWidget(m_localPanels[i], i == 3 ? 1 : 0);
    }

    // Input on the lists.
    for (JobListView* v : {m_view1, m_view2}) {
        JobListModel& model = v->Model();
        // The totals follow the selection however it changed, not clicks on rows.
        connect(v, &JobListView::SelectionEdited, this,
                [this, &model] { ShowSelectionTotals(model, Rules(), *this); });
        connect(v, &JobListView::HeaderClicked, this,
                [&model](int column) { SortByHeaderClick(model, column); });
    }
    connect(m_view1, &JobListView::ContextMenuAt, this,
            [this](const QPoint& p) { m_popup1->popup(p); });
    connect(m_view2, &JobListView::ContextMenuAt, this,
            [this](const QPoint& p) { m_popup2->popup(p); });
    connect(m_view1, &JobListView::Activated, this, &TfrmMainForm::mnuTranscribeClick);
    connect(m_view2, &JobListView::Activated, this, &TfrmMainForm::pmnuViewAttachmentsClick);
    // Drops: server rows on the local list download, local rows on the server list upload.
    connect(m_view1->Proxy(), &JobIconProxy::DroppedFromOther, this, [this] {
        m_view1->update();
        m_view2->update();
        // The drop carries no rows; repainting both views clears drag traces, then the
        // selected-files command decides what moves.
        mnuDnldSelFilesClick();
    });
    connect(m_view2->Proxy(), &JobIconProxy::DroppedFromOther, this, [this] {
        m_view1->update();
        m_view2->update();
        mnuUpldSelFilesClick();
    });
    auto* keys = new ListKeys(
        this, [this] { mnuTranscribeClick(); }, [this] { pmnuDeleteSelFilesClick(); });
    // Installed on the local views only, so Delete never reaches the server list through this
    // filter.
    m_view1->Report()->installEventFilter(keys);
    m_view1->List()->installEventFilter(keys);
}

// ---- MainView ----

void TfrmMainForm::ProcessEvents() {
    QCoreApplication::processEvents();
}

void TfrmMainForm::SetMainEnabled(bool enabled) {
    // The window itself stays enabled; only its central area, menu bar and toolbar are blocked.
    centralWidget()->setEnabled(enabled);
    menuBar()->setEnabled(enabled);
    ToolBar1->setEnabled(enabled);
}

void TfrmMainForm::SetFtpPanel(int panel, const QString& text) {
    // Panel numbers outside 0 to 2 are ignored; the two panel getters return an empty string for
    // them.
    if (panel >= 0 && panel < 3) m_ftpPanels[panel]->setText(text);
}

void TfrmMainForm::SetProtectionPanel(const QString& text) {
    if (!m_protectionPanel) return;
    m_protectionPanel->setText(text);
    // An empty text hides the panel, so it takes no room while disconnected.
    m_protectionPanel->setVisible(!text.isEmpty());
}

void TfrmMainForm::SetLocalPanel(int panel, const QString& text) {
    if (panel >= 0 && panel < 4) m_localPanels[panel]->setText(text);
}

QString TfrmMainForm::FtpPanelText(int panel) const {
    return panel >= 0 && panel < 3 ? m_ftpPanels[panel]->text() : QString();
}
QString TfrmMainForm::LocalPanelText(int panel) const {
    return panel >= 0 && panel < 4 ? m_localPanels[panel]->text() : QString();
}

void TfrmMainForm::SetReportView(JobListId list) {
    ShowReportStyle(list, true);
}

void TfrmMainForm::SetConnectState(bool connected) {
    m_actions.value("ConnectButton")->setChecked(connected);
    m_actions.value("mnuConnectToFTP")
        ->setText(connected ? QStringLiteral("Disconnect from &FTP")
                            : QStringLiteral("Connect to &FTP"));
}

void TfrmMainForm::SetTransferPercent(int percent) {
    ProgressBar1->setValue(percent);
    // Keeps the bar on the status line and the progress dialog's bar at the same value.
    m_progress->ProgressBar1->setValue(percent);
}

void TfrmMainForm::ShowReportStyle(JobListId list, bool report) {
    const bool local = list == JobListId::Local;
    (local ? m_view1 : m_view2)->SetReportStyle(report);
    // Checks the matching pop-up item so the View submenu agrees with the view shown; e.g. the
    // server list in list style checks "pmnuServerListView".
    m_actions
        .value(QStringLiteral("pmnu%1%2")
                   .arg(local ? "Local" : "Server", report ? "ReportView" : "ListView"))
        ->setChecked(true);
}

// ---- start and stop ----

void TfrmMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The flag makes startup run once, on the first show, when the window exists on screen for any
    // dialogs it opens.
    if (m_started) return;
    m_started = true;
    RunStartupSteps();
}

void TfrmMainForm::RunStartupSteps() {
    StartupContext ctx{{*m_services.store, m_services.programDir, m_services.xdgDataHome},
                       m_state.settings,
                       m_state.local,
                       m_state.users,
                       *this,
                       *m_busy,
                       *m_services.dialogs};
    ctx.secrets = m_services.secrets;
    ctx.log = &m_state.Log();
    ctx.archiveOldFiles = [](const AppSettings& s) {
        ArchiveOldFiles(s, QDateTime::currentDateTime());
    };
    if (!RunStartup(ctx)) {
        // No usable data folder: the program closes without touching any.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // Any stored Ascending2 value other than 0 counts as ascending.
    m_state.remote.SetSortState(m_state.settings.CurSort2, m_state.settings.Ascending2 != 0);
    if (!ServerIsSetUp(m_state.settings)) SetFtpPanel(2, NoServerText());
    ApplyWindowSettings();
    // Centred, at the size the settings keep, wholly on the screen.
    KeepOnScreen(this, true);
    if (m_state.settings.ShowTips != 0) ShowTips();
}

void TfrmMainForm::ApplyWindowSettings() {
    // A stored size larger than the screen would make a window nobody can use.
    QSize size(m_state.settings.Width, m_state.settings.Height);
    if (QScreen* screen = this->screen()) size = size.boundedTo(screen->availableGeometry().size());
    // The result is at least 200 by 300 even if the stored size or screen is smaller.
    resize(size.expandedTo(QSize(200, 300)));
    SetRemoteHeight(m_state.settings.Splitter);
    m_view1->Report()->setColumnWidth(0, m_state.settings.List1Col1Width);
    m_view2->Report()->setColumnWidth(0, m_state.settings.List2Col1Width);
    m_actions.value("ConnectButton")
        ->setToolTip(QStringLiteral("Connect to ") + m_state.settings.Host);
}

int TfrmMainForm::RemoteHeight() const {
    return m_view2->height();
}

void TfrmMainForm::SetRemoteHeight(int height) {
    // Before layout the splitter reports height 0, so the total is taken as the requested height
    // plus 200.
    const int total = Splitter1->height() > 0 ? Splitter1->height() : height + 200;
    height = std::max(100, height);
    // E.g. a requested 50 in a 600-pixel splitter with a 6-pixel handle becomes sizes {100, 494}.
    Splitter1->setSizes({height, std::max(1, total - height - Splitter1->handleWidth())});
}

void TfrmMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The server list never keeps more than the window height less 200 pixels.
    const int limit = height() - 200;
    // m_view2 is null for any resize before BuildLayout has created it.
    if (m_view2 && m_view2->height() > limit) SetRemoteHeight(limit);
}

void TfrmMainForm::QuitRequested() {
    m_quitting = true;
    close();
}

void TfrmMainForm::closeEvent(QCloseEvent* event) {
    TfrmComFunc& transfer = m_state.Transfer();
    if (transfer.Busy()) {
        // Closing inside a wait of the engine: the wait ends as interrupted,
        // and the close comes back once the operation has unwound.
        m_quitting = true;
        transfer.RequestQuit();
        event->ignore();
        // Retried every 50 ms until the engine is no longer busy; m_quitting then skips the guard.
        QTimer::singleShot(50, this, &QWidget::close);
        return;
    }
    // A true result from the guard keeps the window open; a quit already requested skips the
    // question.
    if (!m_quitting && Guard()) {
        event->ignore();
        return;
    }
    // Saving and shutdown run at most once, even if close is called again afterwards.
    if (!m_shutDown) {
        m_shutDown = true;
        m_state.CaptureWindowState({width(), height(), RemoteHeight(),
                                    m_view1->Report()->columnWidth(0),
                                    m_view2->Report()->columnWidth(0)});
        // The player lets go of its copy before "Voice" is emptied.
        if (m_player) m_player->CloseJob();
        // Without a completed start there is nothing to shut down.
        if (m_started) RunShutdown(m_state.settings, m_state.Log(), *m_busy);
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
    return CommandGuard(*m_progress);
}

JobListModel* TfrmMainForm::FocusedList() {
    // Walks up from the focused widget, so focus on a header or viewport still counts; null if
    // focus is outside both lists.
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w == m_view1) return &m_state.local;
        if (w == m_view2) return &m_state.remote;
    }
    return nullptr;
}

void TfrmMainForm::ShowTips() {
    auto* tips = new TfrmTips(m_state.settings.ShowTips, AppSettings::FileName(), kWebSite, this);
    tips->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted before WA_DeleteOnClose deletes the dialog, so reading its checkbox here
    // is in time.
    connect(tips, &QDialog::finished, this,
            [this, tips] { m_state.settings.ShowTips = tips->chkShowTips->isChecked() ? 1 : 0; });
    // open() shows it window-modal and returns at once; the choice is stored only when the dialog
    // finishes.
    tips->open();
}

}  // namespace telvanto
