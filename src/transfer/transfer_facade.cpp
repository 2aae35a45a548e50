// The transfer facade (class TfrmComFunc): see transfer_facade.h.
#include "transfer_facade.h"

#include "ftps/ftps_client.h"
#include "ftps/socket_layer.h"
#include "transfer/component_engine.h"
#include "transfer/curl_engine.h"
#include "transfer/sftp_engine.h"

#include <QDir>

#include <QFileInfo>

namespace telvanto {

// The members are built in declaration order, so m_trust gets iniPath before m_iniPath moves it
// away; declaring m_iniPath first would hand m_trust an empty string.
TfrmComFunc::TfrmComFunc(AppSettings& settings, ActivityLog& log, TransferViews views,
                         JobListModel& remote, const UserDirectory& users, QString iniPath)
    : m_settings(settings),
      m_log(log),
      m_views(views),
      m_remote(remote),
      m_users(users),
      m_trust(views.dialogs, iniPath),
      m_hostKeys(views.dialogs),
      m_keyPhrases(views.dialogs),
      m_iniPath(std::move(iniPath)),
      m_now([] { return QDateTime::currentDateTime(); }) {
    // The engine table, indexed by the setting that chooses between them.
    EngineHost& host = *this;
    // The table's slots are the EngineKind values 0, 1 and 2, which is why ChosenEngine can index
    // it with the WinInet setting as 1 or 0.
    m_engines[static_cast<int>(EngineKind::Component)] = std::make_unique<ComponentEngine>(host);
    m_engines[static_cast<int>(EngineKind::WinInet)] = std::make_unique<CurlEngine>(host);
    // The SFTP engine starts with no known-hosts files; ChosenEngine gives it both paths each time
    // it is chosen, so it never connects with these empty ones.
    m_engines[static_cast<int>(EngineKind::Sftp)] =
        std::make_unique<SftpEngine>(host, m_hostKeys, KnownHostsFiles{}, &m_keyPhrases);
    // Choosing at construction means m_engine is never null, so FtpConnected, FtpInterrupt and
    // RequestQuit work before the first logon.
    m_engine = ChosenEngine();
    // The component's waits let the window run, so Cancel works; a request
    // to close the program ends the wait.
    CWsock::SetPumpHook([this] {
        // The hook runs the facade's ProcessEvents, so a component wait also flushes the pool's
        // reports and progress; returning false once RequestQuit set the flag ends that wait.
        ProcessEvents();
        return !m_quitRequested;
    });
}

// The pool goes without a logoff, and the pump hook, which captures this, is cleared so no later
// wait calls into a destroyed facade.
TfrmComFunc::~TfrmComFunc() {
    ClosePool(false);
    CWsock::SetPumpHook(nullptr);
}

TFtpsClient& TfrmComFunc::ftpsClient1() {
    // The cast holds because slot Component is filled with a ComponentEngine in the constructor
    // and never replaced.
    return static_cast<ComponentEngine&>(*m_engines[static_cast<int>(EngineKind::Component)])
        .Client();
}

TUnlFTP& TfrmComFunc::UnlFTP() {
    return static_cast<CurlEngine&>(*m_engines[static_cast<int>(EngineKind::WinInet)]).Engine();
}

TransferEngine* TfrmComFunc::ChosenEngine() {
    // WinInet true picks slot 1 (the libcurl engine), false slot 0 (the component); both are plain
    // FTP.
    if (!m_settings.UsesSftp()) return m_engines[m_settings.WinInet ? 1 : 0].get();
    auto& sftp = static_cast<SftpEngine&>(*m_engines[static_cast<int>(EngineKind::Sftp)]);
    // Host keys are checked against the user's own known hosts and ours in
    // the data folder, beside the settings file.
    const QString ini = m_iniPath.isEmpty() ? AppSettings::FileName() : m_iniPath;
    sftp.SetKnownHosts({QDir::homePath() + QStringLiteral("/.ssh/known_hosts"),
                        QFileInfo(ini).absolutePath() + QStringLiteral("/known_hosts")});
    // Set on every choice, so a SecretStore given after construction takes effect at the next
    // connect.
    m_keyPhrases.SetStore(m_secrets, m_settings.DataFolder);
    return &sftp;
}

// ---- what the engines report ----

void TfrmComFunc::Log(const QString& line) {
    // Kept so that a failed logon can report the engine's own last words as its reason.
    m_lastEngineLine = line;
    m_log.LogLine(line);
}

void TfrmComFunc::Conversation(const QString& line) {
    m_views.busy.AddBusyLine(line);
    m_views.main.SetFtpPanel(1, line);
}

void TfrmComFunc::ConnectionEvent(const QString& text) {
    m_views.main.SetFtpPanel(1, text);
    m_log.LogLine(text);
}

void TfrmComFunc::Progress(qint64 bytes) {
    // In a pool step several files move at once, so the main connection's count is only stored for
    // PoolBytesMoved and not shown as one file's progress.
    if (m_poolStep) {
        m_primaryLast = bytes;
        return;
    }
    // A size of 0 (unknown) shows no percentage; 250 bytes of 1000 give 25.
    if (m_transferSize != 0)
        m_views.main.SetTransferPercent(static_cast<int>(bytes * 100 / m_transferSize));
    m_views.progress.SetProgressLabel(
        QStringLiteral("Bytes Tranferred:  %1 of %2").arg(bytes).arg(m_transferSize));
}

void TfrmComFunc::ProcessEvents() {
    m_views.main.ProcessEvents();
    // Every engine's block callback passes here, so pool reports reach the screen while the main
    // connection works.
    FlushPool();
    ShowPoolProgress();
}

bool TfrmComFunc::TrustCertificate(const TFtpsSSLServerAuthenticationEventParams& p) {
    // A refused certificate fails the logon; the status text is logged for whoever reads the log.
    if (!m_trust.Judge(p, m_settings.Host)) {
        // The status code is kept for whoever looks it up.
        Log(QStringLiteral("Certificate not trusted: ") + QString::fromStdString(p.Status));
        return false;
    }
    // The pool's connections take this very certificate without a question.
    if (!p.Accept) m_trustedFingerprint = QString::fromStdString(p.Fingerprint);
    return true;
}

void TfrmComFunc::Trace(const QString& line) {
    if (m_settings.Debug) m_log.LogLine(line);
}

// ---- connection ----

void TfrmComFunc::LoggedOut() {
    // Every trust decision and the server list belong to one connect, so all are forgotten with
    // it.
    ClosePool(false);
    m_trust.Forget();
    m_hostKeys.Forget();
    m_remote.Clear();
    m_log.LogLine(QStringLiteral("Logged out."));
    m_views.main.SetFtpPanel(2, QStringLiteral("Not connected"));
    m_views.main.SetProtectionPanel(QString());
    m_views.main.SetConnectState(false);
}

void TfrmComFunc::ShowProtection() {
    const QString protection = m_engine->Protection();
    m_views.main.SetProtectionPanel(ProtectionText(protection));
    m_log.LogLine(QStringLiteral("Connection protection: ") +
                  (protection.isEmpty() ? QStringLiteral("not encrypted") : protection));
}

bool TfrmComFunc::FtpLogon(const std::function<bool()>& folderAccess) {
    Trace(QStringLiteral("* FtpLogon"));
    m_views.main.SetFtpPanel(2, QStringLiteral("Connecting ..."));
    m_views.busy.ShowBusy();
    m_views.busy.ClearBusyText();
    m_views.main.SetMainEnabled(false);
    m_views.main.ProcessEvents();
    // The engine is chosen here, once, and serves until the next connect.
    m_engine = ChosenEngine();
    ClosePool(false);
    m_poolGrown = false;
    m_poolDirSet = false;
    m_trustedFingerprint.clear();
    m_trust.Forget();
    m_hostKeys.Forget();
    m_logonFailure = {};
    m_lastEngineLine.clear();
    const EngineLogon logon{m_settings.Host,    m_settings.UserName,    m_settings.Password,
                            m_settings.FTPPort, m_settings.PassiveMode, m_settings.KeyFile};
    if (m_engine->ShowsConnectedWhileConnecting()) m_views.main.SetConnectState(true);
    // Run counts the logon as a running operation, so a Timer1Timer tick inside its event pump
    // sends no keep-alive.
    bool ok = Run([&](TransferEngine& e) { return e.Logon(logon); });
    if (ok) {
        m_views.main.SetConnectState(true);
        ShowProtection();
        ok = !folderAccess || folderAccess();
    } else {
        const LogonFailureKind kind = m_engine->LastLogonFailure();
        // A failed logon is never recorded as None: an engine that gave no kind becomes Other,
        // with its last log line as the message.
        m_logonFailure = {kind == LogonFailureKind::None ? LogonFailureKind::Other : kind,
                          m_lastEngineLine};
    }
    // Reached also when the logon worked but folderAccess failed: the engine drops the connection
    // and the state is reset as after a logoff.
    if (!ok) {
        // Disconnected means disconnected, whichever engine and step failed.
        Run([](TransferEngine& e) {
            e.Drop();
            return true;
        });
        LoggedOut();
    }
    m_views.busy.HideBusy();
    m_views.main.SetMainEnabled(true);
    return ok;
}

bool TfrmComFunc::FtpLogoff() {
    Trace(QStringLiteral("* FtpLogoff"));
    m_views.busy.ShowBusy();
    m_views.main.SetMainEnabled(false);
    m_views.main.ProcessEvents();
    m_views.busy.AddBusyLine(QStringLiteral("Please wait.  Disconnecting ..."));
    m_views.main.SetFtpPanel(2, QStringLiteral("Disconnecting ..."));
    ClosePool(true);
    // Only a successful logoff resets the state; after a failed one the connected state and pool
    // settings stay as they were.
    const bool ok = Run([](TransferEngine& e) { return e.Logoff(); });
    if (ok) LoggedOut();
    m_views.busy.HideBusy();
    m_views.main.SetMainEnabled(true);
    return ok;
}

// ---- transfers and file operations ----

bool TfrmComFunc::FtpDownload(const QString& remote, const QString& local) {
    return Run([&](TransferEngine& e) {
        // The size is asked inside Run, on the same engine as the download; 0 (unknown) leaves the
        // progress without a percentage.
        m_transferSize = e.RemoteSize(remote);
        m_views.progress.SetProgressLabel(
            QStringLiteral("Bytes Tranferred:  0 of %1").arg(m_transferSize));
        return e.Download(remote, local);
    });
}

bool TfrmComFunc::FtpUpload(const QString& local, const QString& remote) {
    // The upload's expected size is the local file's, read before the engine opens it.
    m_transferSize = QFileInfo(local).size();
    m_views.progress.SetProgressLabel(
        QStringLiteral("Bytes Transferred:  0 of %1").arg(m_transferSize));
    return Run([&](TransferEngine& e) { return e.Upload(local, remote); });
}

bool TfrmComFunc::FtpUploadWhole(const QString& local, const QString& remote) {
    if (!FtpUpload(local, remote)) return false;
    const qint64 sent = m_transferSize;
    // With 1000 bytes sent and 600 reported, the upload counts as failed; a server that cannot
    // tell reports 0, which only an empty file matches.
    const qint64 stored = Run([&](TransferEngine& e) { return e.RemoteSize(remote); });
    if (stored == sent) return true;
    m_log.LogLine(QStringLiteral("Upload failed: %1: the server reports %2 of %3 bytes")
                      .arg(remote)
                      .arg(stored)
                      .arg(sent));
    return false;
}

RenameResult RenameUnlessTaken(TransferEngine& e, const QString& oldName, const QString& newName) {
    // A rename to its own name skips the check, since it replaces nothing; otherwise an existing
    // target stops it before RNTO is sent.
    if (newName != oldName && e.RemoteFileExists(newName)) return RenameResult::TargetExists;
    return e.Rename(oldName, newName) ? RenameResult::Renamed : RenameResult::Failed;
}

bool TfrmComFunc::FtpRename(const QString& oldName, const QString& newName) {
    Trace(QStringLiteral("* FtpRename: ") + oldName);
    const RenameResult r =
        Run([&](TransferEngine& e) { return RenameUnlessTaken(e, oldName, newName); });
    // Only the taken target is logged here; a failed rename was already logged by the engine.
    if (r == RenameResult::TargetExists)
        m_log.LogLine(QStringLiteral("Rename failed: ") + newName + QStringLiteral(" exists"));
    return r == RenameResult::Renamed;
}

bool TfrmComFunc::FtpDelete(const QString& name) {
    Trace(QStringLiteral("* FtpDelete: ") + name);
    return Run([&](TransferEngine& e) { return e.Delete(name); });
}

bool TfrmComFunc::FtpMakeDir(const QString& folder) {
    Trace(QStringLiteral("* FtpMakeDir: ") + folder);
    return Run([&](TransferEngine& e) { return e.MakeDir(folder); });
}

bool TfrmComFunc::FtpSetDir(const QString& folder) {
    if (!Run([&](TransferEngine& e) { return e.SetDir(folder); })) return false;
    // Set even with no pool yet, so connections that log on later go to this folder too.
    m_poolDirSet = true;
    if (m_pool.empty()) return true;
    // The pool's connections work in the same folder, named as the server
    // names it (a relative name would mean another folder to them).
    const QString dir = FtpCurrentDir();
    RunOnPool([dir](TransferEngine& e) { return e.SetDir(dir); });
    return true;
}

QString TfrmComFunc::FtpCurrentDir() {
    return Run([](TransferEngine& e) { return e.CurrentDir(); });
}

bool TfrmComFunc::FtpConnected() {
    return m_engine->Connected();
}

bool TfrmComFunc::FtpCheckConnection() {
    return Run([](TransferEngine& e) { return e.CheckConnection(); });
}

bool TfrmComFunc::FtpInterrupt() {
    Trace(QStringLiteral("* FtpInterrupt"));
    // Runs inside a transfer (from a Cancel button): it only raises a flag,
    // on every connection.
    for (const auto& c : m_pool) c->Interrupt();
    return m_engine->Interrupt();
}

bool TfrmComFunc::FtpKeepAlive() {
    return Run([](TransferEngine& e) { return e.KeepAlive(); });
}

void TfrmComFunc::RequestQuit() {
    m_quitRequested = true;
    for (const auto& c : m_pool) c->Quit();
    m_engine->Interrupt();
}

void TfrmComFunc::Timer1Timer() {
    // The timer fires inside the pump of a running transfer too: a command
    // sent then would cut that transfer short, and a transfer needs no NOOP.
    if (Busy()) return;
    if (!FtpConnected()) return;
    FtpKeepAlive();
    // Raising m_depth makes a nested tick during the pool's NOOPs return at Busy.
    ++m_depth;  // the pool's NOOPs are one operation
    RunOnPool([](TransferEngine& e) { return e.KeepAlive(); });
    --m_depth;
}

// ---- listing ----

bool TfrmComFunc::FtpListFolder(const QString& folder) {
    BeginListing(folder);
    const bool ok = Run([&](TransferEngine& e) { return e.List(folder, m_settings.Host); });
    EndListing();
    return ok;
}

void TfrmComFunc::BeginListing(const QString& folder, const QDateTime& now) {
    m_listingFolder = folder;
    m_views.busy.AddBusyLine(QStringLiteral("Loading folder ") + folder);
    m_views.busy.SetBusyPanel(0, QStringLiteral("Folder:  ") + folder);
    // The first listing since the busy dialog was shown starts the batch.
    if (!m_batchStart.isValid() || m_views.busy.BusyPanelText(2).isEmpty()) m_batchStart = m_now();
    // A caller's date fixes the clock for the whole listing, so every entry of the folder is
    // judged against the same moment.
    m_listNow = now.isValid() ? now : m_now();
    m_listing = std::make_unique<RemoteListingBuilder>(
        folder, ListingRules::From(m_settings, m_engine->Kind(), m_listNow), m_users);
}

void TfrmComFunc::EndListing() {
    RemoteListingBuilder& built = *m_listing;
    // Only the first refused name is logged; all of them are kept in m_refused.
    if (!built.Refused().isEmpty())
        m_log.LogLine(QStringLiteral("Unsafe file name skipped in ") + built.FolderName() +
                      QStringLiteral(": ") + built.Refused().first());
    m_refused += built.Refused();
    m_attachments += built.Attachments();
    m_templates += built.Templates();
    // The rows before this index belong to folders listed earlier and keep their icons.
    const int firstNew = m_remote.Count();
    m_remote.AppendRows(std::move(built.Rows()));
    m_listing.reset();
    m_listNow = {};
    // The indicators of this folder's rows, now that its files are known (an
    // attachment belongs to the rows of its own folder only, so the rows of
    // folders listed before keep theirs).
    if (!m_attachments.isEmpty()) {
        const JobRules rules = m_settings.ToJobRules();
        for (int r = firstNew; r < m_remote.Count(); ++r) {
            const int icon = RemoteStateIcon(m_remote.Row(r), m_attachments, rules);
            // Rows whose icon did not change are not replaced, so the model sees no needless
            // updates.
            if (icon == m_remote.Row(r).stateIcon) continue;
            JobRow row = m_remote.Row(r);
            row.stateIcon = icon;
            m_remote.ReplaceRow(r, std::move(row));
        }
    }
    m_views.busy.SetBusyPanel(1, QStringLiteral("Files:  %1").arg(m_remote.Count()));
    // Seconds run from the batch start, not this folder's, so the panel shows the whole batch.
    m_views.busy.SetBusyPanel(2, QStringLiteral("Seconds:  %1").arg(m_batchStart.secsTo(m_now())));
    m_views.main.ProcessEvents();
}

void TfrmComFunc::Listed(const QString& name, const QDateTime& date, qint64 size) {
    // Entries of a pool step are only collected here; the main thread feeds them into a listing
    // later.
    if (m_stepListed) {  // a step of the pool: the entries wait for the main thread
        m_stepListed->push_back({name, date, size});
        return;
    }
    // Ignored unless BeginListing is under way, as when an engine lists outside FtpListFolder.
    if (!m_listing) return;  // an entry outside a listing
    if (m_listing->Add(name, date, size) != ListedAs::Row) return;
    const int rows = static_cast<int>(m_listing->Rows().size());
    // With the libcurl engine and the busy dialog shown, rows 100, 200 and so on replace the last
    // busy line instead of adding one per row.
    if (m_engine->CountsListedRows() && m_views.busy.BusyVisible() && rows % 100 == 0)
        m_views.busy.ReplaceLastBusyLine(QStringLiteral("Please wait.  Loading folder %1, file %2")
                                             .arg(m_listingFolder)
                                             .arg(rows));
}

}  // namespace telvanto
