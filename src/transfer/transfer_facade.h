#pragma once

#include "app/activity_log.h"
#include "app/app_settings.h"
#include "ftps/ftps_client.h"
#include "jobs/job_list_model.h"
#include "jobs/user_directory.h"
#include "platform/ui_seam.h"
#include "transfer/unl_ftp.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace telvanto {

// A file of a server job folder that is not a voice file.
struct RemoteAttachmentEntry {
    QString name;
    int jobType = 0;
};

// The windows the transfer facade works with.
struct TransferViews {
    MainView& main;
    BusyView& busy;
    ProgressView& progress;
    Dialogs& dialogs;
};

// Every FTP operation of the program: the same calls over the FTPS component
// or the libcurl engine (when WinInet is set), with the busy and progress
// dialogs, the log lines and no exceptions.
class TfrmComFunc {
public:
    TfrmComFunc(AppSettings& settings, ActivityLog& log, TransferViews views, JobListModel& remote,
                const UserDirectory& users, QString iniPath = AppSettings::FileName());
    ~TfrmComFunc();

    // The folder-access step of the connect workflow, run after the engine's logon.
    std::function<bool()> folderAccess;

    bool FtpLogon();
    bool FtpLogoff();
    bool FtpDownload(const QString& remote, const QString& local);
    bool FtpUpload(const QString& local, const QString& remote);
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
    // The keep-alive tick: a NOOP while connected.
    void Timer1Timer();

    // The remote attachment list of this connect and the template names.
    QList<RemoteAttachmentEntry>& RemoteAttachmentList() { return m_attachments; }
    QStringList& TemplateImportList() { return m_templates; }
    // "View Attachments" on the server list.
    void ShowRemoteAttachments();

    qint64 TransferSize() const { return m_transferSize; }
    TFtpsClient& ftpsClient1() { return *m_ftps; }
    TUnlFTP& UnlFTP() { return *m_unl; }
    // Tests fix the clock of the listing.
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    // Names a listing refused (they would become local paths).
    const QStringList& RefusedNames() const { return m_refused; }

private:
    bool UseWinInet() const { return m_settings.WinInet; }
    void Trace(const QString& line);
    // Runs a component call; an exception becomes `failure` + its message in
    // the log (no line when `failure` is empty) and a false result.
    bool Guarded(const QString& failure, const std::function<void()>& call);
    void LoggedOut();
    void Progress(qint64 bytes);
    void ListedEntry(const QString& folder, const QString& name, QDateTime date, qint64 size, bool winInet);
    int RemoteStateIcon(const JobRow& row) const;
    void WireComponent();
    void WireEngine();
    bool AcceptCertificate(TFtpsSSLServerAuthenticationEventParams& p);

    AppSettings& m_settings;
    ActivityLog& m_log;
    TransferViews m_views;
    JobListModel& m_remote;
    const UserDirectory& m_users;
    QString m_iniPath;
    std::unique_ptr<TFtpsClient> m_ftps;
    std::unique_ptr<TUnlFTP> m_unl;
    qint64 m_transferSize = 0;
    QList<RemoteAttachmentEntry> m_attachments;
    QStringList m_templates;
    QStringList m_refused;
    QDateTime m_batchStart;
    int m_folderRows = 0;
    // What one listing works with, made once per folder.
    JobRules m_rules;
    QString m_voiceExts;
    QString m_docExts;
    QDateTime m_listNow;
    QList<JobRow> m_newRows;  // rows of the folder being listed, added at its end
    std::string m_lastTimeText;
    QDateTime m_lastTime;
    bool m_lastTimeValid = false;
    QString m_entryFolder, m_entryFolderName;
    int m_entryJobType = 0;
    QString m_dateText;
    qint64 m_dateTextSecs = 0;
    bool m_dateTextValid = false;
    bool m_loggedUnsafe = false;  // one log line per listing
    QString m_listingFolder;
    std::function<QDateTime()> m_now;
};

}  // namespace telvanto
