// The main window's command handlers: each turns a click into a call of the
// workflow, report or dialog that does the work.
#include "main_window.h"

#include "jobs/local_jobs.h"
#include "reports/quick_report.h"
#include "reports/selected_jobs_report.h"
#include "ui/busy_dialogs.h"
#include "ui/report_dialog.h"
#include "ui/status_form.h"
#include "workflow/attachments.h"
#include "workflow/connect.h"
#include "workflow/download.h"
#include "workflow/local_ops.h"
#include "workflow/product_update.h"
#include "workflow/remote_attachments.h"
#include "workflow/status_sync.h"
#include "workflow/upload.h"

#include <QApplication>
#include <QFileDialog>

namespace telvanto {

namespace {

const QString kSupportPage =
    QStringLiteral("https://support.orrindel.example/support/index.php?title=Telvanto");

}  // namespace

// Builds the word processor, the document services and both document dialogs once. The early
// return on m_newDoc makes later calls cost nothing, so any command that uses m_newDoc,
// m_attachments, m_wp or m_docServices must call this first. The word processor's pump runs the Qt
// event loop, so windows keep painting while it waits.
void TfrmMainForm::EnsureDocumentWindows() {
    if (m_newDoc) return;
    DesktopWordProcessorOptions options;
    options.pump = [] { QCoreApplication::processEvents(); };
    m_wp = std::make_unique<DesktopWordProcessor>(*m_services.shell, options);
    m_docServices.wp = m_wp.get();
    // These callbacks lead back into this window: playVoice reuses the play command and
    // openSettings the settings dialog, so a document dialog reaches both without holding the main
    // window.
    m_docServices.playVoice = [this] { mnuPlayVoiceFileClick(); };
    m_docServices.openSettings = [this](SettingsTab tab) { OpenSettings(tab); };
    m_docServices.pickFile = [this](const QString& title, const QString& start) {
        return QFileDialog::getOpenFileName(this, title, start);
    };
    // The attachments dialog is given the new-document dialog, so that dialog has to exist first.
    // Each dialog keeps the context it was built with.
    m_newDoc = new TfrmNewDoc(Context(), m_docServices, this);
    m_attachments = new TfrmAttachments(Context(), *m_newDoc, m_docServices, this);
}

void TfrmMainForm::mnuTranscribeClick() {
    EnsureDocumentWindows();
    TranscribeSelected(*m_newDoc, *m_attachments, Context(), m_docServices);
}

void TfrmMainForm::mnuPlayVoiceFileClick() {
    // A dictation player of the user's comes first; the built-in player
    // takes what would go to the desktop's default application, unless the
    // user chose that application.
    std::function<void(const QString&, const JobRow&)> builtIn;
    // An empty builtIn means PlayVoiceFile has no built-in player to fall back on. It stays empty
    // when the stored player options ask for the desktop's player.
    if (!LoadPlayerOptions(*m_services.store).useDesktopPlayer)
        builtIn = [this](const QString& file, const JobRow& job) {
            // The player window is made on the first play and reused after that; the unique_ptr
            // keeps it until the main window is destroyed.
            if (!m_player) m_player = std::make_unique<PlayerWindow>(*m_services.store, this);
            // The player receives the job's caption and two of its column texts along with the
            // file.
            m_player->OpenJob(file, {job.caption, job.Text(4), job.Text(8)});
        };
    PlayVoiceFile(m_state.local, StandardPlayerPlaces(m_services.programDir), *m_services.dialogs,
                  *m_services.shell, builtIn);
}

void TfrmMainForm::mnuShowInFolderClick() {
    ShowInFolder(m_state.local, m_state.settings.DataFolder, *m_services.dialogs,
                 *m_services.shell);
}

void TfrmMainForm::mnuNewWordDocClick() {
    EnsureDocumentWindows();
    CreateNewDocument(*m_newDoc, Context());
}
void TfrmMainForm::mnuViewDocsClick() {
    EnsureDocumentWindows();
    ViewAttachedDocuments(*m_attachments, Context());
}
void TfrmMainForm::mnuPropertiesClick() {
    EnsureDocumentWindows();
    ShowJobProperties(*m_newDoc, Context());
}

// Find and Find Next pass different final flags to the same finder, so the search state kept in
// m_state.finder is shared between them. While a transfer batch runs, Guard brings the progress
// dialog forward instead.
void TfrmMainForm::mnuFindClick() {
    if (Guard()) return;
    m_state.finder.Run(m_state.local, *m_services.dialogs, false);
}

void TfrmMainForm::mnuFindNextClick() {
    if (Guard()) return;
    m_state.finder.Run(m_state.local, *m_services.dialogs, true);
}

void TfrmMainForm::mnuQuickReportClick() {
    QuickReport(m_state.local, *m_services.dialogs, *m_services.shell);
}
// The report environment needs m_wp, which only exists after EnsureDocumentWindows. Log lines from
// the report go to the application log.
void TfrmMainForm::mnuCustomReportClick() {
    EnsureDocumentWindows();
    ReportEnv env{m_state.local,
                  m_state.Rules(),
                  *this,
                  *m_busy,
                  *m_services.dialogs,
                  *m_services.shell,
                  m_wp.get(),
                  [this](const QString& line) { m_state.Log().LogLine(line); }};
    // The dialog lives on this stack frame and runs modally, so it is destroyed when exec()
    // returns.
    TfrmReport dialog(env, this);
    dialog.exec();
}

// close() goes through closeEvent, just as the close box does.
void TfrmMainForm::mnuExitClick() {
    close();
}

// The menu item passes the toolbar button's checked state to ToggleConnection. This relies on the
// command table having registered an action named ConnectButton.
void TfrmMainForm::mnuConnectToFTPClick() {
    WorkflowContext ctx = Context();
    Connected(telvanto::ToggleConnection(
        ctx, m_state.connect, m_actions.value(QStringLiteral("ConnectButton"))->isChecked()));
}

void TfrmMainForm::ConnectButtonClick() {
    // The button has already changed its state when this runs.
    WorkflowContext ctx = Context();
    // The button's new checked state is the state asked for.
    Connected(telvanto::SetConnection(
        ctx, m_state.connect, m_actions.value(QStringLiteral("ConnectButton"))->isChecked()));
}

// Both outcomes are checked separately. The close is queued, so this handler and the workflow
// below it return before closeEvent runs.
void TfrmMainForm::Connected(ConnectOutcome outcome) {
    // An unreadable permissions file ends the program, the normal way.
    if (outcome == ConnectOutcome::CloseProgram)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // The real server is entered where Settings shows the connection.
    if (outcome == ConnectOutcome::ServerNotSetUp) OpenSettings(SettingsTab::FTP);
}

void TfrmMainForm::mnuSelectAllClick() {
    SelectAll(FocusedList(), Rules(), *this);
}

// Every workflow command builds a fresh context from the current state and hands the workflow a
// named one.
void TfrmMainForm::mnuDnldAllNewClick() {
    WorkflowContext ctx = Context();
    DownloadNewFiles(ctx);
}

void TfrmMainForm::mnuDnldSelFilesClick() {
    WorkflowContext ctx = Context();
    DownloadSelectedFiles(ctx);
}
void TfrmMainForm::mnuUpldAllNewClick() {
    WorkflowContext ctx = Context();
    UploadAllFiles(ctx);
}
void TfrmMainForm::mnuUpldSelFilesClick() {
    WorkflowContext ctx = Context();
    UploadSelectedFiles(ctx);
}
void TfrmMainForm::mnuDocManagerClick() {
    WorkflowContext ctx = Context();
    OpenDocumentManager(ctx, *m_services.store);
}
void TfrmMainForm::mnuViewDocFolderClick() {
    WorkflowContext ctx = Context();
    ViewDocumentFolder(ctx);
}
// The status window is parented to the main window and kept in m_status. Later clicks reuse it,
// and show() with raise() bring it back to the front.
void TfrmMainForm::mnuStatusSummaryClick() {
    // One summary window for the whole run, non-modal; it follows every recomputation.
    if (!m_status) m_status = new TfrmStatus(Context(), StatusSummaryOf(m_state), this);
    m_status->show();
    m_status->raise();
}

// There is no Guard() call here, because PurgeFiles checks for a running transfer on its own.
void TfrmMainForm::mnuPurgeFilesClick() {
    WorkflowContext ctx = Context();
    PurgeFiles(ctx);  // guarded itself
}

void TfrmMainForm::mnuViewLogClick() {
    // The log is opened by its absolute path through the desktop shell.
    m_services.shell->OpenPath(QFileInfo(m_state.Log().Path()).absoluteFilePath());
}

void TfrmMainForm::mnuClearLogClick() {
    // The log is reopened only when ClearLog reports success.
    if (m_state.Log().ClearLog())
        m_services.shell->OpenPath(QFileInfo(m_state.Log().Path()).absoluteFilePath());
}

void TfrmMainForm::mnuSettingsClick() {
    // Settings cannot be opened while a transfer batch runs.
    if (Guard()) return;
    OpenSettings(SettingsTab::FTP);
}

void TfrmMainForm::OpenSettings(SettingsTab tab) {
    // Without a keyring, the dialog gets a SessionOnlySecretStore that lives on this stack frame
    // for the dialog's run.
    SessionOnlySecretStore sessionOnly;
    SettingsServices services{*m_services.store, m_services.programDir, m_services.xdgDataHome,
                              m_services.secrets ? *m_services.secrets : sessionOnly};
    const SettingsOutcome out = RunSettingsDialog(Context(), services, tab, this);
    // An empty hint leaves the connect button's tooltip as it was.
    if (!out.connectHint.isEmpty())
        Action(QStringLiteral("ConnectButton"))->setToolTip(out.connectHint);
    if (out.closeProgram) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfrmMainForm::mnuHelpContentsClick() {
    // The help page ships inside the program; the browser gets a copy of it
    // (the program's own browser when the desktop has none).
    const QString page = PlaceHelpPage(QStringLiteral(":/help/index.html"));
    // PlaceHelpPage returns an empty path when it cannot place the page, and then nothing is
    // opened.
    if (!page.isEmpty()) m_services.shell->ShowReadOnly(page);
}

void TfrmMainForm::mnuOnlineHelpClick() {
    m_services.shell->OpenPath(kSupportPage);
}

void TfrmMainForm::mnuShowTipsClick() {
    ShowTips();
}

void TfrmMainForm::mnuCheckUpdatesClick() {
    WorkflowContext ctx = Context();
    // A verified package went to the desktop's installer: the program closes
    // so that the installer can replace it.
    if (CheckForUpdates(ctx) == UpdateOutcome::Handed)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfrmMainForm::mnuAboutClick() {
    // The version shown is the application version set on QCoreApplication.
    m_services.dialogs->Message(
        QStringLiteral(
            "Telvanto Transcriptionist for Linux\nVersion %1\n\nDictation jobs from your clinic's "
            "server, transcribed and sent back.\n© Orrindel")
            .arg(QCoreApplication::applicationVersion()),
        QStringLiteral("About Telvanto"), MsgIcon::Information, MsgButtons::Ok);
}

void TfrmMainForm::pmnuAttachExternalClick() {
    EnsureDocumentWindows();
    AttachExternal(Context(), m_docServices);
}
void TfrmMainForm::pmnuMarkQAClick() {
    WorkflowContext ctx = Context();
    MarkAttachmentsForQA(ctx);
}
void TfrmMainForm::pmnuCompletedClick() {
    WorkflowContext ctx = Context();
    // The status sent is the action's displayed text, so changing the action's caption changes the
    // status written.
    ChangeStatusTo(ctx, Action(QStringLiteral("pmnuCompleted"))->text());
}
void TfrmMainForm::pmnuDownloadedClick() {
    WorkflowContext ctx = Context();
    ChangeStatusTo(ctx, Action(QStringLiteral("pmnuDownloaded"))->text());
}

void TfrmMainForm::pmnuDeleteSelFilesClick() {
    WorkflowContext ctx = Context();
    // There is no Guard() call here either, because DeleteSelectedFiles checks for a running
    // transfer on its own.
    DeleteSelectedFiles(ctx);  // guarded itself
}

// Each of the four view commands maps to ShowReportStyle with one list and either report style or
// list style.
void TfrmMainForm::pmnuLocalReportViewClick() {
    ShowReportStyle(JobListId::Local, true);
}

void TfrmMainForm::pmnuLocalListViewClick() {
    ShowReportStyle(JobListId::Local, false);
}

void TfrmMainForm::pmnuServerReportViewClick() {
    ShowReportStyle(JobListId::Remote, true);
}

void TfrmMainForm::pmnuServerListViewClick() {
    ShowReportStyle(JobListId::Remote, false);
}

void TfrmMainForm::pmnuReportLocalClick() {
    // The same selected-jobs report serves both lists. Only the model passed differs.
    SelectedJobsReport(m_state.local, Rules(), *m_services.dialogs, *m_services.shell);
}

void TfrmMainForm::pmnuReportFtpClick() {
    SelectedJobsReport(m_state.remote, Rules(), *m_services.dialogs, *m_services.shell);
}

void TfrmMainForm::pmnuRefreshLocalClick() {
    // The local list is reloaded from disk with the current rules, users and type-folder count.
    // The busy dialog is shown while it loads.
    LoadLocalJobs({m_state.local,
                   Rules(),
                   m_state.users,
                   m_state.settings.TypeFolderCount,
                   *this,
                   *m_busy,
                   {}});
}

void TfrmMainForm::pmnuRefreshServerClick() {
    WorkflowContext ctx = Context();
    // Refreshing the server list goes through Connected, so a CloseProgram or ServerNotSetUp
    // outcome is handled just as it is for a connect.
    Connected(RefreshServerList(ctx, m_state.connect));
}
void TfrmMainForm::pmnuChangeStatusNewClick() {
    WorkflowContext ctx = Context();
    ResetJobToNew(ctx);
}
void TfrmMainForm::pmnuViewAttachmentsClick() {
    WorkflowContext ctx = Context();
    ShowRemoteAttachments(ctx);
}

}  // namespace telvanto
