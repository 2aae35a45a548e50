#pragma once

#include "app/activity_log.h"
#include "app/app_settings.h"
#include "app/local_commands.h"
#include "jobs/job_list_model.h"
#include "jobs/user_directory.h"
#include "platform/per_user_store.h"
#include "platform/ui_seam.h"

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
class TfrmComFunc;
class TfrmBusy;
class TfrmProgress;

// The program's window: the server's jobs above, the local jobs below, the
// toolbar, menus and status bars, and the commands behind them.
class TfrmMainForm : public QMainWindow, public MainView {
    Q_OBJECT
public:
    struct Services {
        Dialogs* dialogs = nullptr;
        Shell* shell = nullptr;
        PerUserStore* store = nullptr;
        QString programDir;
        QString xdgDataHome;
    };
    explicit TfrmMainForm(Services services, QWidget* parent = nullptr);
    ~TfrmMainForm() override;

    // MainView
    void ProcessEvents() override;
    void SetMainEnabled(bool enabled) override;
    void SetFtpPanel(int panel, const QString& text) override;
    void SetLocalPanel(int panel, const QString& text) override;
    void SetReportView(JobListId list) override;
    void SetConnectState(bool connected) override;
    void SetTransferPercent(int percent) override;

    // For the program's tests and scripts.
    QAction* Action(const QString& objectName) const { return m_actions.value(objectName); }
    QList<QAction*> Actions() const { return m_actions.values(); }
    QMenu* PopupMenu1() const { return m_popup1; }
    QMenu* PopupMenu2() const { return m_popup2; }
    JobListModel& LocalModel() { return m_local; }
    JobListModel& RemoteModel() { return m_remote; }
    JobListView* ListView1() const { return m_view1; }
    JobListView* ListView2() const { return m_view2; }
    TfrmBusy* Busy() const { return m_busy; }
    TfrmProgress* Progress() const { return m_progress; }
    const AppSettings& Settings() const { return m_settings; }
    TfrmComFunc& ComFunc() { return *m_comFunc; }
    QString LastHandler() const { return m_lastHandler; }
    int GuardRaises() const { return m_guardRaises; }
    QString FtpPanelText(int panel) const;
    QString LocalPanelText(int panel) const;
    bool StartupDone() const { return m_started; }

public slots:
    void RestoreAndRaise();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // Commands, named as the program has always named them.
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

private:
    QAction* MakeAction(const QString& name, const QString& caption, void (TfrmMainForm::*handler)(),
                        bool available, const QKeySequence& shortcut = {});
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
    JobRules Rules() const { return m_settings.ToJobRules(); }
    PlayerPlaces Places() const;
    void Handled(const char* name) { m_lastHandler = QString::fromLatin1(name); }
    void SetRemoteHeight(int height);
    int RemoteHeight() const;

    Services m_services;
    AppSettings m_settings;
    UserDirectory m_users;
    JobListModel m_local;
    JobListModel m_remote;
    ActivityLog m_log;
    JobFinder m_finder;
    QHash<QString, QAction*> m_actions;
    QMenu* m_popup1 = nullptr;
    QMenu* m_popup2 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QLabel* m_ftpPanels[3] = {};
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* m_localPanels[4] = {};
    QLabel* lblLocalFiles = nullptr;
    QSplitter* Splitter1 = nullptr;
    JobListView* m_view1 = nullptr;  // local
    JobListView* m_view2 = nullptr;  // server
    TfrmBusy* m_busy = nullptr;
    TfrmProgress* m_progress = nullptr;
    std::unique_ptr<TfrmComFunc> m_comFunc;
    QTimer* Timer1 = nullptr;
    QString m_lastHandler;
    int m_guardRaises = 0;
    bool m_started = false;
    bool m_shutDown = false;
};

}  // namespace telvanto
