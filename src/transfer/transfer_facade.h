// The transfer facade (class TfrmComFunc): every FTP operation the workflows
// use, over whichever engine the settings choose, with the busy and progress
// dialogs, Cancel and the activity log.
#pragma once

#include "app/activity_log.h"
#include "app/app_settings.h"
#include "jobs/job_list_model.h"
#include "jobs/user_directory.h"
#include "platform/ui_seam.h"
#include "transfer/certificate_trust.h"
#include "transfer/connection_pool.h"
#include "transfer/host_key_trust.h"
#include "transfer/key_pass_phrase.h"
#include "transfer/remote_listing.h"
#include "transfer/transfer_engine.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace telvanto {

class TFtpsClient;
class TUnlFTP;

// A rename that never replaces a file: servers replace an existing target
// on RNTO, and a job's state lives in its name, so a rename onto another
// file would lose that file. (A rename onto its own name replaces nothing.)
enum class RenameResult { Renamed, TargetExists, Failed };
RenameResult RenameUnlessTaken(TransferEngine& e, const QString& oldName, const QString& newName);

// The windows the transfer facade works with.
struct TransferViews {
    MainView& main;
    BusyView& busy;
    ProgressView& progress;
    Dialogs& dialogs;
};

// Every FTP operation of the program, the same over either engine: the
// engine is chosen once per connect from the WinInet setting. The facade
// keeps the busy and progress dialogs and the status bar up to date, logs
// every failure and never throws.
class TfrmComFunc : private EngineHost {
public:
    TfrmComFunc(AppSettings& settings, ActivityLog& log, TransferViews views, JobListModel& remote,
                const UserDirectory& users, QString iniPath = QString());
    ~TfrmComFunc() override;

    // Connects with the engine the settings name and runs `folderAccess`
    // (the connect sequence's next step) while the busy dialog shows; a false
    // result from it makes the logon fail and leaves no connection behind.
    bool FtpLogon(const std::function<bool()>& folderAccess = {});
    bool FtpLogoff();
    bool FtpDownload(const QString& remote, const QString& local);
    bool FtpUpload(const QString& local, const QString& remote);
    // FtpUpload, then the server's size of what it stored against the local
    // file's: true only when the server took every byte. An upload the server
    // answers as done may still have stored less (a data connection cut that
    // it read as the end of the file): that is logged ("Upload failed: ") and
    // false. A server that cannot tell a size confirms no file that is not
    // empty. What the server stored is left as it is: the next upload
    // replaces it.
    bool FtpUploadWhole(const QString& local, const QString& remote);
    bool FtpRename(const QString& oldName, const QString& newName);
    bool FtpDelete(const QString& name);
    bool FtpMakeDir(const QString& folder);
    bool FtpListFolder(const QString& folder);
    bool FtpSetDir(const QString& folder);
    QString FtpCurrentDir();
    bool FtpConnected();
    bool FtpCheckConnection();
    bool FtpInterrupt();
    bool FtpKeepAlive();
    // The keep-alive tick: a NOOP while connected and no operation is running.
    void Timer1Timer();
    // True while an engine operation runs (the window's events run inside it).
    bool Busy() const { return m_depth > 0; }
    // The program is to close: a running operation ends as an interrupted
    // one, and so does every later wait.
    void RequestQuit();
    bool QuitRequested() const { return m_quitRequested; }

    // ---- several connections at once ----
    // One job of a batch on the pool: its steps run in order on one
    // connection, and between them the main thread handles each result.
    class PoolJob {
    public:
        virtual ~PoolJob() = default;
        // Main thread: the next step given how the last one ended (a fresh
        // result before the first), or nothing when the job is over.
        virtual std::optional<EngineStep> Next(StepResult last) = 0;
    };
    // Where a batch takes its jobs from, in order, on the main thread, with
    // `inHand` jobs under way: the next job; nothing when no more job is to
    // start; nothing with `later` set when the next one must wait for a job
    // in hand to end (never while none is).
    using JobSource = std::function<std::unique_ptr<PoolJob>(int inHand, bool& later)>;
    // Runs the jobs over every connection of the pool, as many at once as
    // there are connections, each job on one connection to its end. A
    // connection that a step found lost serves no more job; the batch goes
    // on over the others.
    void FtpRunJobs(const JobSource& source);
    // While a batch runs over the pool: it expects `bytes` more to move (a
    // file about to go). The progress dialog then shows the bytes the batch
    // moved over every connection against those it expects, as one file's
    // bytes are shown when one connection works.
    void AddPoolBytes(qint64 bytes);
    // Lists the folders over the pool and feeds them into the server list in
    // the order given, as FtpListFolder would one after the other. `stop` is
    // asked after each folder; the number of folders listed before it said
    // yes (all when it never did) is returned.
    int FtpListFolders(const QStringList& folders, const std::function<bool()>& stop);
    // The connections a batch works over: the main one, those logged on and
    // those logging on. 1 for the one connection.
    int PoolSize();
    // The extra connections whose logon is still under way.
    int PoolLoggingOn();
    // Starts logging the extra connections on, once per connect, up to the
    // MaxConnections setting, and returns at once: each serves batches from
    // when its logon went through. A server that refuses one (421, 530 "too
    // many") leaves the pool at what it accepted. SFTP keeps one connection.
    void GrowPool();

    // The remote attachment list of this connect and the template names.
    QList<RemoteAttachmentEntry>& RemoteAttachmentList() { return m_attachments; }
    QStringList& TemplateImportList() { return m_templates; }

    qint64 TransferSize() const { return m_transferSize; }
    TFtpsClient& ftpsClient1();
    TUnlFTP& UnlFTP();
    const TransferEngine& Engine() const { return *m_engine; }
    // Why the engine's last logon failed; kind None when it did not (a
    // failed folder access is told by the connect sequence itself).
    const LogonFailure& LastLogonFailure() const { return m_logonFailure; }
    // The keyring that keeps the pass phrase of an SFTP key file; without
    // one it is kept for the session.
    void SetSecretStore(SecretStore* store) { m_secrets = store; }
    // Tests fix the clock of the listing.
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    // Names a listing refused (they would become local paths).
    const QStringList& RefusedNames() const { return m_refused; }

private:
    // EngineHost
    void Log(const QString& line) override;
    void Conversation(const QString& line) override;
    void ConnectionEvent(const QString& text) override;
    void BusyLine(const QString& line) override { m_views.busy.AddBusyLine(line); }
    bool BusyVisible() const override { return m_views.busy.BusyVisible(); }
    void StatusPanel(const QString& text) override { m_views.main.SetFtpPanel(1, text); }
    void FolderPanel(const QString& text) override { m_views.main.SetFtpPanel(2, text); }
    void Progress(qint64 bytes) override;
    void ProcessEvents() override;
    void Listed(const QString& name, const QDateTime& date, qint64 size) override;
    QDateTime ListingNow() override { return m_listNow.isValid() ? m_listNow : m_now(); }
    bool TrustCertificate(const TFtpsSSLServerAuthenticationEventParams& p) override;

    void Trace(const QString& line);
    void LoggedOut();
    // The protection of the new connection: status bar and log, once.
    void ShowProtection();
    // The extra connections: what they reported goes to the screen and the
    // log; every one runs `step` and those it fails leave; all of them leave.
    void FlushPool();
    void RunOnPool(const EngineStep& step);
    // Hands `step` to every connection whose logon went through and waits
    // until all of them are idle again; returns those connections.
    std::vector<PoolConnection*> RunOnReady(const EngineStep& step, bool quiet);
    // Takes the logons that ended: a connection whose logon failed leaves.
    void ReapPool();
    void ClosePool(bool logoff);
    void WaitForPool();
    StepResult RunOnPrimary(const EngineStep& step);
    // What every connection moved, the main one's pool steps included.
    qint64 PoolBytesMoved() const;
    void ShowPoolProgress();
    // The listing of one folder into the server list: before and after the
    // engine lists it.
    void BeginListing(const QString& folder, const QDateTime& now = {});
    void EndListing();
    // The engine the settings choose: SFTP by the Protocol setting, else one
    // of the FTP engines by the WinInet setting.
    TransferEngine* ChosenEngine();
    // Runs one engine operation, marked as running for the keep-alive.
    template <class F>
    auto Run(F&& f) {
        ++m_depth;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_depth};
        return f(*m_engine);
    }

    AppSettings& m_settings;
    ActivityLog& m_log;
    TransferViews m_views;
    JobListModel& m_remote;
    const UserDirectory& m_users;
    CertificateTrust m_trust;
    HostKeyTrust m_hostKeys;
    KeyPassPhrases m_keyPhrases;
    SecretStore* m_secrets = nullptr;
    QString m_iniPath;
    // Every engine lives as long as the facade; one of them serves a connect.
    std::array<std::unique_ptr<TransferEngine>, 3> m_engines;
    TransferEngine* m_engine = nullptr;
    int m_depth = 0;
    bool m_quitRequested = false;
    qint64 m_transferSize = 0;
    QList<RemoteAttachmentEntry> m_attachments;
    QStringList m_templates;
    QStringList m_refused;
    QDateTime m_batchStart;
    QDateTime m_listNow;
    std::unique_ptr<RemoteListingBuilder> m_listing;  // the folder being listed
    // Where the main connection's entries go while it runs a pool step.
    std::vector<ListedEntry>* m_stepListed = nullptr;
    // A pool step runs on the main connection: several files move at once,
    // and the byte count of one of them would say nothing of the batch.
    bool m_poolStep = false;
    // The main connection's bytes in pool steps: of the steps before the
    // running one, and of the running one.
    qint64 m_primaryDone = 0;
    qint64 m_primaryLast = 0;
    // The batch on the pool: what had moved when it began, what it expects
    // and what the dialog shows (-1: nothing yet).
    qint64 m_poolBase = 0;
    qint64 m_poolExpected = 0;
    qint64 m_poolShown = -1;
    PoolSignal m_poolSignal;
    std::vector<std::unique_ptr<PoolConnection>> m_pool;
    bool m_poolGrown = false;
    bool m_poolDirSet = false;     // a folder was set: the pool's connections go there too
    QString m_trustedFingerprint;  // accepted on the main connection this connect
    QString m_listingFolder;
    std::function<QDateTime()> m_now;
    QString m_lastEngineLine;  // the engine's last log line
    LogonFailure m_logonFailure;
};

}  // namespace telvanto
