#include "connect.h"

#include "app/app_settings.h"
#include "app/secret_store.h"
#include "workflow/connect_failure.h"
#include "workflow/job_claims.h"
#include "workflow/permissions.h"

#include <QSet>

namespace telvanto {

namespace {

QString TypeFolder(int n) {
    return QStringLiteral("type") + QString::number(n);
}

bool CancelRequested(const WorkflowContext& ctx) {
    return ctx.busy.BusyCancelRequested();
}

void Info(WorkflowContext& ctx, const QString& text, MsgIcon icon) {
    ctx.dialogs.Message(text, Dialogs::ProductCaption(), icon, MsgButtons::Ok);
}

// Lists job-type folders: one after the other on one connection, or all
// together over the connection pool. `List` is false when the listing is to
// stop (a Cancel); over the pool the folders are only noted there, `Finish`
// lists them and tells how many were listed before a Cancel.
class FolderLister {
public:
    explicit FolderLister(WorkflowContext& ctx)
        : m_ctx(ctx), m_pooled(ctx.state.Transfer().PoolSize() > 1) {}
    bool List(const QString& folder) {
        if (m_pooled) {
            m_folders.append(folder);
            return true;
        }
        m_ctx.state.Transfer().FtpListFolder(folder);
        return !CancelRequested(m_ctx);
    }
    // The folders noted, or -1 for none over the pool.
    int Finish() {
        if (!m_pooled) return -1;
        return m_ctx.state.Transfer().FtpListFolders(m_folders,
                                                     [this] { return CancelRequested(m_ctx); });
    }

private:
    WorkflowContext& m_ctx;
    bool m_pooled;
    QStringList m_folders;
};

// The job-type folders that the permission record grants, job type 1 to 5.
// Afterwards tells the user when the job-type setting does not fit them.
void ListPermittedFolders(WorkflowContext& ctx, ConnectSession& session) {
    AppSettings& settings = ctx.state.settings;
    const QString setting = settings.UserType;
    bool cancelled = false;
    bool settingMatches = false;
    FolderLister lister(ctx);
    // What the granted text held after each folder, for a Cancel over the pool.
    QStringList grantedAfter;
    // A record naming one type twice would list its folder twice and show
    // every job of it twice: it is listed once. The granted text still names
    // every field, so a type in two fields counts as two grants against the
    // user's setting: the mismatch is told, never settled by a write.
    QSet<int> listed;
    for (int n = 1; n <= 5; ++n) {
        const QString field = ctx.state.permission.JobType(n);
        const int value = LeadingInt(field);
        if (value <= 0) continue;
        session.grantedTypes += u' ' + field + u',';
        if (listed.contains(value)) continue;
        listed.insert(value);
        const bool goOn = lister.List(TypeFolder(value));
        grantedAfter.append(session.grantedTypes);
        ++session.permissionFolders;
        if (!goOn) {
            cancelled = true;
            break;
        }
        if (setting.size() <= 2 && LeadingInt(setting) == value) settingMatches = true;
    }
    const int pooled = lister.Finish();
    if (pooled >= 0 && CancelRequested(ctx)) {
        // Over the pool a Cancel stops the folders not yet started.
        cancelled = true;
        session.permissionFolders = pooled;
        session.grantedTypes = pooled > 0 ? grantedAfter[pooled - 1] : QString();
    }
    if (!session.grantedTypes.isEmpty()) session.grantedTypes.chop(1);
    // A list or range in the setting is the user's own choice: left alone.
    if (cancelled || settingMatches || setting.size() > 2) return;

    const QString& granted = session.grantedTypes;
    if (granted.size() == 3) {
        const QString number = QString::number(LeadingInt(granted.mid(1)));
        settings.UserType = number;
        settings.JobTypes = number;
        WriteSettings(AppSettings::FileName(), settings, SettingWriter::Connect);
        Info(ctx,
             QStringLiteral("The default job type has been changed by the administrator.  The new "
                            "job type is ") +
                 number + QStringLiteral(".  Your settings have been changed."),
             MsgIcon::Information);
    } else if (granted.size() > 3) {
        Info(ctx,
             QStringLiteral("Your current Job Type does not match one of the job types assigned by "
                            "the administrator.  You have been granted access to job type(s)") +
                 granted +
                 QStringLiteral(" by the administrator.  Your current Job Type setting is ") +
                 setting +
                 QStringLiteral(".  Please change your Job Type by selecting the Tools | Settings "
                                "menu option."),
             MsgIcon::Warning);
    }
}

// The job-type folders the setting names: numbers and ranges separated by
// commas ("1-3, 5"), of which only the first 48 characters count and only
// the first two digits of each number.
void ListSettingFolders(WorkflowContext& ctx, ConnectSession& session) {
    const QString text = ctx.state.settings.UserType.left(48) + u'.';
    QString numbers[2];
    int current = 0;
    bool range = false;
    FolderLister lister(ctx);
    QStringList grantedAfter;
    // False when the scan is to stop.
    auto listOne = [&](int n) {
        const QString mark = u' ' + QString::number(n) + u',';
        if (session.grantedTypes.contains(mark)) return true;
        const bool goOn = lister.List(TypeFolder(n));
        session.grantedTypes += mark;
        grantedAfter.append(session.grantedTypes);
        return goOn;
    };
    for (const QChar c : text) {
        if (c == u' ') continue;
        if (c == u'-') {
            range = true;
            current = 1;
            continue;
        }
        if (c >= u'0' && c <= u'9') {
            if (numbers[current].size() < 2) numbers[current] += c;
            continue;
        }
        const int first = LeadingInt(numbers[0]);
        const int last = LeadingInt(numbers[1]);
        bool stop = false;
        if (!range) {
            if (first > 0) stop = !listOne(first);
        } else if (first > 0 && last > 0) {
            // Cancel ends the range; the next item is still read.
            for (int n = first; n <= last; ++n)
                if (!listOne(n)) break;
        }
        numbers[0].clear();
        numbers[1].clear();
        current = 0;
        range = false;
        if (stop) break;
    }
    const int pooled = lister.Finish();
    if (pooled >= 0 && CancelRequested(ctx))
        session.grantedTypes = pooled > 0 ? grantedAfter[pooled - 1] : QString();
}

// The built-in default password is never sent to a server: it only stands
// for "none stored" (no keyring, and the settings file not asked to keep
// it). The user types it, masked, for this session; false when cancelled.
// Where a keyring exists the box offers to remember it: `remember` is set
// when the user ticked that. An SFTP logon with a key file sends no
// password: nothing is asked.
bool PasswordForLogon(WorkflowContext& ctx, ConnectSession& session, bool& remember) {
    remember = false;
    AppSettings& s = ctx.state.settings;
    if (s.Password != AppSettings().Password) return true;
    if (s.UsesSftp() && !s.KeyFile.trimmed().isEmpty()) return true;
    const QString caption = Dialogs::ProductCaption();
    const QString prompt =
        QStringLiteral("No password is stored for %1 on %2.  Password:").arg(s.UserName, s.Host);
    const bool keyring = session.secrets && session.secrets->Usable();
    const std::optional<QString> typed =
        keyring ? ctx.dialogs.PasswordToRemember(caption, prompt, remember)
                : ctx.dialogs.Password(caption, prompt);
    if (!typed) return false;
    s.Password = *typed;
    return true;
}

// A password the user asked to remember goes to the keyring once the server
// took it: a mistyped one is never kept.
void RememberPassword(WorkflowContext& ctx, ConnectSession& session) {
    if (ctx.state.Transfer().LastLogonFailure().kind != LogonFailureKind::None) return;
    const AppSettings& s = ctx.state.settings;
    const SecretResult w =
        session.secrets->Write(s.DataFolder, QStringLiteral("Password"), s.Password);
    if (w.status != SecretStatus::Ok)
        ctx.state.Log().LogLine(
            QStringLiteral("The password could not be stored in the keyring: ") + w.error);
}

bool Logon(WorkflowContext& ctx, ConnectSession& session) {
    session.closeRequested = false;
    const bool ok = ctx.state.Transfer().FtpLogon([&] { return LoadRemoteFolders(ctx, session); });
    if (!ok) TellConnectFailure(ctx);
    return ok;
}

ConnectOutcome Outcome(WorkflowContext& ctx, const ConnectSession& session) {
    if (session.closeRequested) return ConnectOutcome::CloseProgram;
    return ctx.state.Transfer().FtpConnected() ? ConnectOutcome::Connected
                                               : ConnectOutcome::NotConnected;
}

}  // namespace

bool ServerIsSetUp(const AppSettings& settings) {
    const AppSettings sample;
    return settings.Host.trimmed() != sample.Host || settings.UserName.trimmed() != sample.UserName;
}

QString NoServerText() {
    return QStringLiteral("No server is set up yet: Connect opens Tools ▸ Settings ▸ FTP");
}

int LeadingInt(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > 1000000) break;  // job types are two digits; no overflow on junk
    }
    return static_cast<int>(value);
}

bool LoadRemoteFolders(WorkflowContext& ctx, ConnectSession& session) {
    AppState& state = ctx.state;
    TfrmComFunc& ftp = state.Transfer();
    const AppSettings& settings = state.settings;
    session.grantedTypes.clear();
    session.permissionFolders = 0;
    state.RemoteAttachments().clear();

    ctx.main.SetFtpPanel(2, QStringLiteral("Logged in to ") + settings.Host);
    state.Log().LogLine(QStringLiteral("Logged into ") + settings.Host);
    const QString loading = QStringLiteral("Please wait.  Loading ...");
    ctx.busy.AddBusyLine(loading);
    ctx.main.ProcessEvents();

    if (!settings.InitDir.isEmpty() && !ftp.FtpSetDir(settings.InitDir)) {
        state.Log().LogLine(QStringLiteral("Unable to connect to folder ") + settings.InitDir);
        ctx.main.SetConnectState(false);
        return false;
    }

    // A Cancel pressed while the logon ran belonged to the logon; the
    // listing starts with a clear flag. Showing the busy dialog is what
    // clears it.
    if (CancelRequested(ctx)) {
        ctx.busy.HideBusy();
        ctx.busy.ShowBusy();
        ctx.busy.AddBusyLine(loading);
    }

    const int permissions = LoadPermissions(ctx, settings.TransID);
    // The extra connections log on now, to list the folders together.
    if (permissions != PermissionsResult::kDenied && permissions != PermissionsResult::kUnreadable)
        ftp.GrowPool();
    switch (permissions) {
        case PermissionsResult::kDenied:
            Info(ctx,
                 QStringLiteral("User ") + settings.TransID +
                     QStringLiteral(" denied access.  Check with the System Administrator for "
                                    "privileges."),
                 MsgIcon::Information);
            return false;
        case PermissionsResult::kUnreadable:
            session.closeRequested = true;
            return false;
        case PermissionsResult::kGranted:
            ListPermittedFolders(ctx, session);
            break;
        default:
            break;
    }
    if (session.permissionFolders == 0) ListSettingFolders(ctx, session);

    ctx.main.SetFtpPanel(2, QStringLiteral("Connected to ") + settings.Host + ftp.FtpCurrentDir());
    ctx.main.SetFtpPanel(
        1, session.permissionFolders > 0
               ? QStringLiteral("Admin granted access to folders:  ") + session.grantedTypes
               : QStringLiteral("Displaying files in FTP type folders:  ") + settings.UserType);

    if (session.syncAndSummarize) session.syncAndSummarize(ctx);
    ReportLockedByUser(ctx);
    return !CancelRequested(ctx);
}

ConnectOutcome SetConnection(WorkflowContext& ctx, ConnectSession& session, bool buttonDown) {
    // A transfer batch runs: connecting or disconnecting now would cut it
    // off. The button goes back to where it was.
    if (CommandGuard(ctx.progress)) {
        ctx.main.SetConnectState(!buttonDown);
        return ConnectOutcome::TransferRunning;
    }
    session.closeRequested = false;
    if (buttonDown && !ServerIsSetUp(ctx.state.settings)) {
        // The sample values would only fail against a server that is not
        // there: the user is taken to where the real one is entered.
        ctx.main.SetConnectState(false);
        ctx.main.SetFtpPanel(2, NoServerText());
        return ConnectOutcome::ServerNotSetUp;
    }
    bool remember = false;
    if (buttonDown && !PasswordForLogon(ctx, session, remember)) {
        ctx.main.SetConnectState(false);
        return ConnectOutcome::NotConnected;
    }
    if (buttonDown) {
        Logon(ctx, session);
        if (remember) RememberPassword(ctx, session);
    } else if (!ctx.state.Transfer().FtpLogoff()) {
        // A failed logoff leaves a live connection shown as connected.
        ctx.main.SetConnectState(ctx.state.Transfer().FtpConnected());
    }
    return Outcome(ctx, session);
}

ConnectOutcome ToggleConnection(WorkflowContext& ctx, ConnectSession& session, bool buttonDown) {
    if (CommandGuard(ctx.progress)) return ConnectOutcome::TransferRunning;
    ctx.main.SetConnectState(!buttonDown);
    return SetConnection(ctx, session, !buttonDown);
}

ConnectOutcome RefreshServerList(WorkflowContext& ctx, ConnectSession& session) {
    if (CommandGuard(ctx.progress)) return ConnectOutcome::TransferRunning;
    TfrmComFunc& ftp = ctx.state.Transfer();
    ftp.FtpLogoff();
    Logon(ctx, session);
    ftp.FtpKeepAlive();
    return Outcome(ctx, session);
}

}  // namespace telvanto
