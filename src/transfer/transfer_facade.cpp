#include "transfer_facade.h"

#include "jobs/job_file_name.h"
#include "platform/ini_profile.h"
#include "platform/locale_text.h"
#include "transfer/listing_dates.h"

#include <QFileInfo>
#include <QHash>

namespace telvanto {

namespace {

QString Message(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }
std::string Std(const QString& s) { return s.toStdString(); }

// A name that would become a local path somewhere else than meant.
bool UnsafeName(const QString& name) {
    if (name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String(".."))) return true;
    for (QChar c : name)
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    return false;
}

QString Normalised(const QString& fingerprint) {
    QString out;
    for (QChar c : fingerprint)
        if (c.isLetterOrNumber()) out += c.toUpper();
    return out;
}

}  // namespace

TfrmComFunc::TfrmComFunc(AppSettings& settings, ActivityLog& log, TransferViews views, JobListModel& remote,
                         const UserDirectory& users, QString iniPath)
    : m_settings(settings), m_log(log), m_views(views), m_remote(remote), m_users(users),
      m_iniPath(std::move(iniPath)), m_ftps(std::make_unique<TFtpsClient>()), m_unl(std::make_unique<TUnlFTP>()),
      m_now([] { return QDateTime::currentDateTime(); }) {
    // Design-time values of the component.
    m_ftps->SetPassive(true);
    m_ftps->SetOverwrite(true);
    m_ftps->SetTransferMode(TFtpsTransferModes::tmBinary);
    m_ftps->SetSSLStartMode(TSSLStartMode::sslNone);
    m_ftps->SetSSLCertStore("MY");
    m_ftps->SetFirewallPort(80);
    WireComponent();
    WireEngine();
    // The engine's waits let the window run, so Cancel works.
    CWsock::SetPumpHook([this] {
        m_views.main.ProcessEvents();
        return true;
    });
}

TfrmComFunc::~TfrmComFunc() { CWsock::SetPumpHook(nullptr); }

void TfrmComFunc::WireComponent() {
    TFtpsClient& c = *m_ftps;
    c.OnError = [this](TFtpsClient&, TFtpsErrorEventParams& p) {
        const QString text = QString::fromStdString(p.Description);
        if (!text.contains(QLatin1String("certificate:"))) m_log.LogLine(text);
    };
    c.OnPITrail = [this](TFtpsClient&, TFtpsPITrailEventParams& p) {
        const QString text = QString::fromStdString(p.Text);
        // No password and no keep-alive ever reaches the screen.
        if (text.contains(QLatin1String("PASS")) || text.contains(QLatin1String("NOOP"))) return;
        m_views.busy.AddBusyLine(text);
        m_views.main.SetFtpPanel(1, text);
    };
    c.OnConnectionStatus = [this](TFtpsClient&, TFtpsConnectionStatusEventParams& p) {
        const QString text = QString::fromStdString(p.Event);
        m_views.main.SetFtpPanel(1, text);
        m_log.LogLine(text);
    };
    c.OnSSLServerAuthentication = [this](TFtpsClient&, TFtpsSSLServerAuthenticationEventParams& p) {
        p.Accept = AcceptCertificate(p);
    };
    c.OnSSLStatus = [this](TFtpsClient&, TFtpsSSLStatusEventParams& p) {
        m_views.busy.AddBusyLine(QString::fromStdString(p.Text));
    };
    c.OnTransfer = [this](TFtpsClient& sender, TFtpsTransferEventParams& p) {
        Progress(p.Bytes);
        sender.DoEvents();
    };
    c.OnDirList = [this](TFtpsClient& sender, TFtpsDirListEventParams& p) {
        // Listings repeat the same time text many times over: it is read once.
        if (p.Time != m_lastTimeText || !m_lastTimeValid) {
            m_lastTimeText = p.Time;
            m_lastTime = ListingDate(QString::fromStdString(p.Time), m_listNow.isValid() ? m_listNow : m_now());
            m_lastTimeValid = true;
        }
        Q_UNUSED(sender);
        ListedEntry(m_listingFolder, QString::fromStdString(p.Name), m_lastTime, p.Size, false);
    };
}

void TfrmComFunc::WireEngine() {
    TUnlFTP& e = *m_unl;
    e.PumpMessages = [this] { m_views.main.ProcessEvents(); };
    e.OnStatus = [this](TUnlFTP&, int, const QString&, const QString& text) {
        if (text.contains(QLatin1String("enc")) || text.contains(QLatin1String("tmp"))) return;
        if (m_views.busy.BusyVisible()) m_views.busy.AddBusyLine(text);
        m_views.main.SetFtpPanel(1, text);
    };
    e.OnLoginComplete = [this](TUnlFTP&) {
        if (m_views.busy.BusyVisible()) m_views.busy.AddBusyLine(QStringLiteral("Login complete"));
    };
    e.OnError = [this](TUnlFTP&, const QString& text) { m_log.LogLine(text); };
    e.OnProgress = [this](TUnlFTP&, qint64, qint64 total) {
        Progress(total);
        m_views.main.ProcessEvents();
    };
    e.OnFile = [this](TUnlFTP& sender, const TFindData& f) {
        ListedEntry(sender.CurrentPath, f.fileName, f.lastWrite, f.sizeLow, true);
    };
}

bool TfrmComFunc::AcceptCertificate(TFtpsSSLServerAuthenticationEventParams& p) {
    if (p.Accept) return true;  // passed the checks
    // A certificate the user has chosen to trust, by its fingerprint.
    const QString key = QStringLiteral("TrustedCert_") + m_settings.Host;
    const QString fingerprint = Normalised(QString::fromStdString(p.Fingerprint));
    const QString trusted = IniProfile::ReadString(m_iniPath, AppSettings::Section(), key, QString());
    if (!fingerprint.isEmpty() && Normalised(trusted) == fingerprint) return true;
    const QString text =
        QStringLiteral("The server's certificate could not be verified.\n\n%1\n\nSubject:  %2\nIssuer:  %3\n"
                       "Valid from:  %4\nValid until:  %5\nSHA-256:  %6\n\nTrust this certificate?")
            .arg(QString::fromStdString(p.Status), QString::fromStdString(p.Subject),
                 QString::fromStdString(p.Issuer), QString::fromStdString(p.NotBefore),
                 QString::fromStdString(p.NotAfter), QString::fromStdString(p.Fingerprint));
    const int choice = m_views.dialogs.Choose(text, QStringLiteral("Server Certificate"), MsgIcon::Warning,
                                              {QStringLiteral("Trust once"), QStringLiteral("Always trust"),
                                               QStringLiteral("Cancel")});
    if (choice == 1) IniProfile::WriteString(m_iniPath, AppSettings::Section(), key, fingerprint);
    return choice == 0 || choice == 1;
}

bool TfrmComFunc::Guarded(const QString& failure, const std::function<void()>& call) {
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        if (!failure.isEmpty()) m_log.LogLine(failure + Message(e));
        return false;
    }
}

void TfrmComFunc::Trace(const QString& line) {
    if (m_settings.Debug) m_log.LogLine(line);
}

void TfrmComFunc::Progress(qint64 bytes) {
    if (m_transferSize != 0) m_views.main.SetTransferPercent(static_cast<int>(bytes * 100 / m_transferSize));
    m_views.progress.SetProgressLabel(QStringLiteral("Bytes Tranferred:  %1 of %2").arg(bytes).arg(m_transferSize));
}

void TfrmComFunc::LoggedOut() {
    m_remote.Clear();
    m_log.LogLine(QStringLiteral("Logged out."));
    m_views.main.SetFtpPanel(2, QStringLiteral("Not connected"));
    m_views.main.SetConnectState(false);
}

bool TfrmComFunc::FtpLogon() {
    Trace(QStringLiteral("* FtpLogon"));
    m_views.main.SetFtpPanel(2, QStringLiteral("Connecting ..."));
    m_views.busy.ShowBusy();
    m_views.busy.ClearBusyText();
    m_views.main.SetMainEnabled(false);
    m_views.main.ProcessEvents();
    bool ok = false;
    if (UseWinInet()) {
        TUnlFTP& e = *m_unl;
        e.Host = m_settings.Host;
        e.UserName = m_settings.UserName;
        e.Password = m_settings.Password;
        e.Port = static_cast<quint16>(m_settings.FTPPort);
        e.Passive = m_settings.PassiveMode;
        m_views.main.SetConnectState(true);
        ok = e.Connect(QStringLiteral("telvanto"));
        if (ok) {
            m_views.main.SetConnectState(true);
            ok = !folderAccess || folderAccess();
        } else {
            m_views.main.SetConnectState(false);
        }
    } else {
        TFtpsClient& c = *m_ftps;
        try {
            c.SetUser(Std(m_settings.UserName));
            c.SetPassword(Std(m_settings.Password));
            c.SetPassive(m_settings.PassiveMode);
            try {
                c.SetRemoteHost(Std(m_settings.Host));
            } catch (const EFtpsError&) {
            }
            try {
                c.SetRemotePort(m_settings.FTPPort);
            } catch (const EFtpsError&) {
            }
            const int port = m_settings.FTPPort;
            c.SetSSLStartMode(port == 2500  ? TSSLStartMode::sslExplicit
                              : port == 990 || port == 11754 ? TSSLStartMode::sslImplicit
                                                             : TSSLStartMode::sslNone);
            c.Logon();
            if (port == 990 || port == 2500) c.SetCommand("PROT P");
            m_views.main.SetConnectState(true);
            ok = !folderAccess || folderAccess();
        } catch (const std::exception& e) {
            m_log.LogLine(QStringLiteral("Logon failed: ") + Message(e));
            ok = false;
        }
    }
    if (!ok) {
        // Disconnected means disconnected: a refused login leaves no open
        // control connection behind.
        if (!UseWinInet() && m_ftps->Connected()) m_ftps->SetConnected(false);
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
    bool ok = true;
    if (UseWinInet()) {
        m_unl->Disconnect();
    } else {
        try {
            m_ftps->Logoff();
        } catch (const std::exception& e) {
            m_log.LogLine(QStringLiteral("Logoff failed: ") + Message(e));
            ok = false;
        }
    }
    if (ok) LoggedOut();
    m_views.busy.HideBusy();
    m_views.main.SetMainEnabled(true);
    return ok;
}

bool TfrmComFunc::FtpDownload(const QString& remote, const QString& local) {
    if (UseWinInet()) {
        m_transferSize = m_unl->RemoteFileSize(remote);
        m_views.progress.SetProgressLabel(QStringLiteral("Bytes Tranferred:  0 of %1").arg(m_transferSize));
        return m_unl->GetFile(remote, local);
    }
    return Guarded(QStringLiteral("Download failed: "), [&] {
        m_ftps->SetRemoteFile(Std(remote));
        m_ftps->SetLocalFile(Std(local));
        m_transferSize = m_ftps->FileSize();
        m_views.progress.SetProgressLabel(QStringLiteral("Bytes Tranferred:  0 of %1").arg(m_transferSize));
        m_ftps->Download();
    });
}

bool TfrmComFunc::FtpUpload(const QString& local, const QString& remote) {
    m_transferSize = QFileInfo(local).size();
    m_views.progress.SetProgressLabel(QStringLiteral("Bytes Transferred:  0 of %1").arg(m_transferSize));
    if (UseWinInet()) return m_unl->PutFile(remote, local);
    return Guarded(QStringLiteral("Upload failed: "), [&] {
        m_ftps->SetLocalFile(Std(local));
        m_ftps->SetRemoteFile(Std(remote));
        m_ftps->Upload();
    });
}

bool TfrmComFunc::FtpRename(const QString& oldName, const QString& newName) {
    Trace(QStringLiteral("* FtpRename: ") + oldName);
    if (UseWinInet()) return m_unl->RenameRemoteFile(oldName, newName);
    return Guarded(QStringLiteral("Rename failed: "), [&] {
        m_ftps->SetRemoteFile(Std(oldName));
        m_ftps->RenameFile(Std(newName));
    });
}

bool TfrmComFunc::FtpDelete(const QString& name) {
    Trace(QStringLiteral("* FtpDelete: ") + name);
    if (UseWinInet()) return m_unl->DeleteRemoteFile(name);
    return Guarded(QStringLiteral("Delete failed: "), [&] { m_ftps->DeleteFile(Std(name)); });
}

bool TfrmComFunc::FtpMakeDir(const QString& folder) {
    Trace(QStringLiteral("* FtpMakeDir: ") + folder);
    if (UseWinInet()) return m_unl->MakeDir(folder);
    return Guarded(QString(), [&] { m_ftps->MakeDirectory(Std(folder)); });  // fails silently
}

bool TfrmComFunc::FtpSetDir(const QString& folder) {
    if (UseWinInet()) return m_unl->ChangeDir(folder);
    return Guarded(QStringLiteral("Set directory failed: "), [&] { m_ftps->SetRemotePath(Std(folder)); });
}

QString TfrmComFunc::FtpCurrentDir() {
    if (UseWinInet()) return m_unl->CurrentDir();
    try {
        return QString::fromStdString(m_ftps->RemotePath());
    } catch (const std::exception&) {
        return {};
    }
}

bool TfrmComFunc::FtpConnected() { return UseWinInet() ? m_unl->Connected : m_ftps->Connected(); }

bool TfrmComFunc::FtpCheckConnection() { return UseWinInet() ? m_unl->Validate() : m_ftps->Connected(); }

bool TfrmComFunc::FtpInterrupt() {
    Trace(QStringLiteral("* FtpInterrupt"));
    if (UseWinInet()) {
        m_unl->Abort();
        return true;
    }
    return Guarded(QStringLiteral("Interrupt failed: "), [&] { m_ftps->Interrupt(); });
}

bool TfrmComFunc::FtpKeepAlive() {
    if (UseWinInet()) return m_unl->SendCommand(QStringLiteral("NOOP"));
    return Guarded(QString(), [&] { m_ftps->SetCommand("NOOP"); });  // fails silently
}

void TfrmComFunc::Timer1Timer() {
    if (FtpConnected()) FtpKeepAlive();
}

// ---- listing ----

bool TfrmComFunc::FtpListFolder(const QString& folder) {
    m_folderRows = 0;
    m_listingFolder = folder;
    m_views.busy.AddBusyLine(QStringLiteral("Loading folder ") + folder);
    m_views.busy.SetBusyPanel(0, QStringLiteral("Folder:  ") + folder);
    if (!m_batchStart.isValid() || m_views.busy.BusyVisible() == false) m_batchStart = m_now();
    bool ok = true;
    m_loggedUnsafe = false;
    m_rules = m_settings.ToJobRules();
    auto shortened = [](const QString& e) { return e.isEmpty() ? e : e.left(e.size() - 1) + u'_'; };
    m_voiceExts = (QStringLiteral(".wav.vox.dss.ds2.mp3.msv.dvf.m4a.mp4.mpg.wma") + m_settings.AddlExt1 +
                   m_settings.AddlExt2 + QStringLiteral(".wa_.vo_.ds_.ds2_.mp_.ms_.dv_.m4a_.mp4_.mpg_.wma_") +
                   shortened(m_settings.AddlExt1) + shortened(m_settings.AddlExt2))
                      .toLower();
    m_docExts = m_settings.DocExts.toLower();
    m_listNow = m_now();
    m_lastTimeValid = false;
    m_dateTextValid = false;
    m_newRows.clear();
    if (UseWinInet()) {
        m_views.main.SetFtpPanel(2, m_settings.Host + u' ' + m_unl->CurrentDir());
        if (!m_unl->ListDir(folder)) {
            m_log.LogLine(QStringLiteral("Dir listing failed: ") + folder);
            ok = false;
        }
    } else {
        try {
            m_ftps->SetTransferMode(TFtpsTransferModes::tmASCII);
            m_ftps->SetRemoteFile(Std(folder));
            m_views.main.SetFtpPanel(2, m_settings.Host + QString::fromStdString(m_ftps->RemotePath()));
            m_ftps->ListDirectoryLong();
        } catch (const std::exception& e) {
            m_log.LogLine(QStringLiteral("Dir list failed: ") + Message(e));
            ok = false;
        }
        m_ftps->DoEvents();
        try {
            m_ftps->SetTransferMode(TFtpsTransferModes::tmBinary);
        } catch (const std::exception&) {
        }
    }
    m_remote.AppendRows(std::move(m_newRows));
    m_newRows.clear();
    // The indicators of every row, now that this folder's files are known.
    if (!m_attachments.isEmpty()) {
        for (int r = 0; r < m_remote.Count(); ++r) {
            const int icon = RemoteStateIcon(m_remote.Row(r));
            if (icon == m_remote.Row(r).stateIcon) continue;
            JobRow row = m_remote.Row(r);
            row.stateIcon = icon;
            m_remote.ReplaceRow(r, std::move(row));
        }
    }
    m_views.busy.SetBusyPanel(1, QStringLiteral("Files:  %1").arg(m_remote.Count()));
    m_views.busy.SetBusyPanel(2, QStringLiteral("Seconds:  %1").arg(m_batchStart.secsTo(m_now())));
    m_views.main.ProcessEvents();
    return ok;
}

void TfrmComFunc::ListedEntry(const QString& folder, const QString& name, QDateTime date, qint64 size,
                              bool winInet) {
    if (folder != m_entryFolder) {
        m_entryFolder = folder;
        m_entryFolderName = folder.mid(folder.lastIndexOf(u'/') + 1);
        m_entryJobType = m_entryFolderName.mid(4, 2).toInt();
    }
    const QString& folderName = m_entryFolderName;
    const int jobType = m_entryJobType;
    if (name == u"." || name == u"..") return;
    if (UnsafeName(name)) {
        // Such a name would later become a local path: never a row or an attachment.
        if (!m_loggedUnsafe) m_log.LogLine(QStringLiteral("Unsafe file name skipped in ") + folderName + ": " + name);
        m_loggedUnsafe = true;
        m_refused.append(name);
        return;
    }
    const JobRules& rules = m_rules;
    const QString ext = JobFileName(name).Extension().toLower();
    const bool templates = winInet ? folderName.toLower() == u"templates" : folderName == u"templates";
    auto addTemplate = [&] {
        if (!ext.isEmpty() && m_docExts.contains(ext)) m_templates.append(name);
    };
    if (templates && !winInet) return addTemplate();
    const QDateTime& now = m_listNow;
    if (date.isValid()) date = date.addSecs(static_cast<qint64>(m_settings.TimeZone) * 3600);
    const bool keepNew = winInet && (name.startsWith(u'N') || name.startsWith(u'S'));
    if (date.isValid() && date < now.addDays(-m_settings.FilterDays) && !keepNew) return;
    if (templates) return addTemplate();
    if (m_settings.LocFilter && name.mid(21, 2).toInt() != m_settings.Location) return;
    if (m_settings.HideComp && !ext.contains(QLatin1String(".doc")) &&
        (name.startsWith(u'U') || name.startsWith(u'C') || name.startsWith(u'E')))
        return;
    if (ext.isEmpty() || !m_voiceExts.contains(ext)) {
        m_attachments.append({name, jobType});
        return;
    }
    const JobFileName job(name);
    // Rows of one listing share few distinct times: each is formatted once.
    const qint64 secs = date.isValid() ? date.toSecsSinceEpoch() : 0;
    if (date.isValid() && (!m_dateTextValid || secs != m_dateTextSecs)) {
        m_dateText = DateTimeText(date);
        m_dateTextSecs = secs;
        m_dateTextValid = true;
    }
    JobRow row;
    row.caption = name;
    row.smallIcon = StatusIcon(job.Head());
    row.columns = {
        StatusText(job.Head()),
        job.JobNumber(),
        folderName,
        m_users.LookupUserName(job.DictatorID()),
        m_users.LookupUserName(job.TransID()),
        job.Location(),
        QString::number(size / 1024) + QStringLiteral("KB"),
        FixedNumberText(Minutes(size, job.Extension(), rules), 2) + QStringLiteral("min"),
        date.isValid() ? m_dateText : QString(),
    };
    if (date.isValid()) row.dateKeys[0] = secs;
    m_newRows.append(std::move(row));
    ++m_folderRows;
    if (winInet && m_views.busy.BusyVisible() && m_folderRows % 100 == 0)
        m_views.busy.ReplaceLastBusyLine(
            QStringLiteral("Please wait.  Loading folder %1, file %2").arg(m_listingFolder).arg(m_folderRows));
}

int TfrmComFunc::RemoteStateIcon(const JobRow& row) const {
    const JobRules rules = m_settings.ToJobRules();
    int count = 0;
    bool document = false;
    const QString type = row.Text(3).toLower();
    for (const RemoteAttachmentEntry& a : m_attachments) {
        if (QStringLiteral("type%1").arg(a.jobType) != type) continue;
        const QString ext = JobFileName(a.name).Extension().toLower();
        if (ext == u".hdr" || ext == u".hdr_") continue;
        if (!SameJob(row.caption, a.name, rules)) continue;
        ++count;
        document = !ext.isEmpty() && m_settings.DocExts.toLower().contains(ext);
    }
    return AttachmentStateIcon(count, count == 1 && document, JobFileName(row.caption).Flag());
}

void TfrmComFunc::ShowRemoteAttachments() {
    const int selected = m_remote.FirstSelected();
    if (selected < 0) {
        m_views.dialogs.Message(QStringLiteral("No jobs have been selected."), Dialogs::ProductCaption(),
                                MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    const JobRow& row = m_remote.Row(selected);
    const JobRules rules = m_settings.ToJobRules();
    QStringList names;
    for (const RemoteAttachmentEntry& a : m_attachments) {
        const QString ext = JobFileName(a.name).Extension().toLower();
        if (ext == u".hdr" || ext == u".hdr_") continue;
        if (QStringLiteral("type%1").arg(a.jobType) != row.Text(3).toLower()) continue;
        if (SameJob(row.caption, a.name, rules)) names.append(a.name);
    }
    if (names.isEmpty())
        m_views.dialogs.Message(QStringLiteral("No attachment found."), AppSettings::WindowTitle(),
                                MsgIcon::Information, MsgButtons::Ok);
    else
        m_views.dialogs.Message(names.join(u'\n'), QStringLiteral("Attachment(s) Found"), MsgIcon::Information,
                                MsgButtons::Ok);
}

}  // namespace telvanto
