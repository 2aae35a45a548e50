#pragma once

#include "app/local_commands.h"
#include "app/secret_store.h"
#include "documents/word_processor.h"
#include "platform/per_user_store.h"
#include "platform/ui_seam.h"
#include "ui/attachments_window.h"
#include "ui/new_doc_dialog.h"
#include "ui/player_window.h"
#include "ui/settings_dialog.h"
#include "workflow/connect.h"
#include "workflow/new_job_poll.h"
#include "workflow/workflow_context.h"

#include <QHash>
#include <QMainWindow>

#include <memory>

class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QTimer;
class QToolBar;

namespace telvanto {

class JobListView;
class TfrmBusy;
class TfrmProgress;
class TfrmStatus;

// The program's window: the server's jobs above, the local jobs below, the
// toolbar, menus and status bars. It holds widgets only: the application's
// state is main()'s, and each command hands its work to the logic.
class TfrmMainForm : public QMainWindow, public MainView {
    Q_OBJECT
public:
    struct Services {
        Dialogs* dialogs = nullptr;
        Shell* shell = nullptr;
        PerUserStore* store = nullptr;
        QString programDir;
        QString xdgDataHome;
        // The keyring for the passwords; none: they are kept for the session.
        SecretStore* secrets = nullptr;
    };
    TfrmMainForm(AppState& state, Services services, QWidget* parent = nullptr);
    ~TfrmMainForm() override;

    // MainView
    void ProcessEvents() override;
    void SetMainEnabled(bool enabled) override;
    void SetFtpPanel(int panel, const QString& text) override;
    void SetLocalPanel(int panel, const QString& text) override;
    void SetReportView(JobListId list) override;
    void SetConnectState(bool connected) override;
    void SetProtectionPanel(const QString& text) override;
    void SetTransferPercent(int percent) override;

    // For the program's tests and scripts.
    QAction* Action(const QString& objectName) const { return m_actions.value(objectName); }
    // Each command once (aliases left out).
    QList<QAction*> Actions() const;
    QMenu* PopupMenu1() const { return m_popup1; }
    QMenu* PopupMenu2() const { return m_popup2; }
    JobListModel& LocalModel() { return m_state.local; }
    JobListModel& RemoteModel() { return m_state.remote; }
    JobListView* ListView1() const { return m_view1; }
    JobListView* ListView2() const { return m_view2; }
    TfrmBusy* Busy() const { return m_busy; }
    TfrmProgress* Progress() const { return m_progress; }
    const AppSettings& Settings() const { return m_state.settings; }
    QString FtpPanelText(int panel) const;
    QString LocalPanelText(int panel) const;
    bool StartupDone() const { return m_started; }

public slots:
    void RestoreAndRaise();
    // Closes the program as the close box does, ending a running transfer
    // first (a logout, a service manager, Ctrl+C in a terminal).
    void QuitRequested();

    // Commands, named as the program has always named them (the command
    // table in command_table.cpp binds them to their actions).
    void mnuTranscribeClick();
    void mnuPlayVoiceFileClick();
    void mnuShowInFolderClick();
    void mnuNewWordDocClick();
    void mnuViewDocsClick();
    void mnuPropertiesClick();
    void mnuFindClick();
    void mnuFindNextClick();
    void mnuQuickReportClick();
    void mnuCustomReportClick();
    void mnuExitClick();
    void mnuConnectToFTPClick();
    void ConnectButtonClick();
    void mnuSelectAllClick();
    void mnuDnldAllNewClick();
    void mnuDnldSelFilesClick();
    void mnuUpldAllNewClick();
    void mnuUpldSelFilesClick();
    void mnuDocManagerClick();
    void mnuViewDocFolderClick();
    void mnuStatusSummaryClick();
    void mnuPurgeFilesClick();
    void mnuViewLogClick();
    void mnuClearLogClick();
    void mnuSettingsClick();
    void mnuHelpContentsClick();
    void mnuOnlineHelpClick();
    void mnuShowTipsClick();
    void mnuCheckUpdatesClick();
    void mnuAboutClick();
    void pmnuAttachExternalClick();
    void pmnuMarkQAClick();
    void pmnuCompletedClick();
    void pmnuDownloadedClick();
    void pmnuDeleteSelFilesClick();
    void pmnuLocalReportViewClick();
    void pmnuLocalListViewClick();
    void pmnuServerReportViewClick();
    void pmnuServerListViewClick();
    void pmnuReportLocalClick();
    void pmnuReportFtpClick();
    void pmnuRefreshLocalClick();
    void pmnuRefreshServerClick();
    void pmnuChangeStatusNewClick();
    void pmnuViewAttachmentsClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolbar();
    void BuildLayout();
    void RunStartupSteps();
    void ApplyWindowSettings();
    void ShowTips();
    void ShowReportStyle(JobListId list, bool report);
    // True (and the progress dialog brought forward) while a transfer batch runs.
    bool Guard();
    JobListModel* FocusedList();
    JobRules Rules() const { return m_state.Rules(); }
    WorkflowContext Context();
    void Connected(ConnectOutcome outcome);
    void SetRemoteHeight(int height);
    int RemoteHeight() const;

    AppState& m_state;
    Services m_services;
    // Every command's action by its name and by its aliases.
    QHash<QString, QAction*> m_actions;
    // Captions a command shows in the pop-up menus, where they differ.
    QHash<QAction*, QString> m_popupCaptions;
    QHash<QAction*, QString> m_menuCaptions;
    QMenu* m_popup1 = nullptr;
    QMenu* m_popup2 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QLabel* m_ftpPanels[3] = {};
    QLabel* m_protectionPanel = nullptr;  // how the connection is protected
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* m_localPanels[4] = {};
    QLabel* lblLocalFiles = nullptr;
    QSplitter* Splitter1 = nullptr;
    JobListView* m_view1 = nullptr;  // local
    JobListView* m_view2 = nullptr;  // server
    TfrmBusy* m_busy = nullptr;
    TfrmProgress* m_progress = nullptr;
    TfrmStatus* m_status = nullptr;
    // The word processor and the document windows, made on first use.
    void EnsureDocumentWindows();
    void OpenSettings(SettingsTab tab);
    std::unique_ptr<DesktopWordProcessor> m_wp;
    DocumentServices m_docServices;
    TfrmNewDoc* m_newDoc = nullptr;
    TfrmAttachments* m_attachments = nullptr;
    // The built-in player, made on first use.
    std::unique_ptr<PlayerWindow> m_player;
    // New jobs on the server while connected: the poller's lasting context.
    std::unique_ptr<WorkflowContext> m_pollContext;
    std::unique_ptr<DesktopJobNotifier> m_notifier;
    std::unique_ptr<NewJobPoller> m_poller;
    QTimer* Timer1 = nullptr;
    bool m_started = false;
    int m_commandsRunning = 0;
    bool m_shutDown = false;
    bool m_quitting = false;
};

}  // namespace telvanto
