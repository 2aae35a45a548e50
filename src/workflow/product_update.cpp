#include "product_update.h"

#include "app/command_guard.h"
#include "app/tls_port_rule.h"
#include "app/update_check.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace telvanto {

namespace {

const QString kCaption = QStringLiteral("Product Updates");

// The facade logs on with the server settings; for the update check they
// name the update server, and the job server's come back however the check
// ends.
class UpdateServerInForce {
public:
    // The whole record comes back: nothing else of it changes while the
    // check runs, and no field list can fall behind the record's.
    explicit UpdateServerInForce(AppSettings& s) : m_s(s), m_saved(s) {
        s.Host = s.UpdateHost;
        s.UserName = s.UpdateUserName;
        s.Password = s.UpdatePassword;
        s.FTPPort = s.UpdatePort;
        // The component fetches updates in passive mode; the libcurl engine
        // follows the user's setting.
        if (!s.WinInet) s.PassiveMode = true;
        // The libcurl engine speaks plain FTP only.
        if (IsTlsPort(s.FTPPort)) s.WinInet = false;
    }
    ~UpdateServerInForce() { m_s = m_saved; }
    UpdateServerInForce(const UpdateServerInForce&) = delete;
    UpdateServerInForce& operator=(const UpdateServerInForce&) = delete;

private:
    AppSettings& m_s;
    const AppSettings m_saved;
};

struct Fetched {
    bool package = false;
    bool signature = false;
};

Fetched FetchFromUpdateServer(WorkflowContext& ctx, const QString& name, const QString& local) {
    TfrmComFunc& ftp = ctx.state.Transfer();
    Fetched got;
    // One server at a time: the job server's connection ends here.
    if (ftp.FtpConnected()) ftp.FtpLogoff();
    const UpdateServerInForce server(ctx.state.settings);
    if (!ftp.FtpLogon()) return got;
    // The small signature first; the package is fetched even without one,
    // since a package without a signature is reported as such.
    got.signature = ftp.FtpDownload(SignatureFileName(name), SignatureFileName(local));
    got.package = ftp.FtpDownload(name, local);
    if (ftp.FtpConnected()) ftp.FtpLogoff();
    return got;
}

MsgAnswer NoUpdates(Dialogs& dialogs) {
    return dialogs.Message(QStringLiteral("No updates available at this time."), kCaption,
                           MsgIcon::None, MsgButtons::Ok);
}

}  // namespace

UpdateOutcome CheckForUpdates(WorkflowContext& ctx, const QString& tempRoot) {
    // Logging off under a running batch would cut it short.
    if (CommandGuard(ctx.progress)) return UpdateOutcome::Declined;
    if (ctx.dialogs.Message(QStringLiteral("Do you wish to check online for product updates?"),
                            Dialogs::ProductCaption(), MsgIcon::Information,
                            MsgButtons::YesNo) != MsgAnswer::Yes)
        return UpdateOutcome::Declined;

    AppSettings& s = ctx.state.settings;
    ActivityLog& log = ctx.state.Log();
    const QString name = s.UpdateFile;
    if (!IsInstallablePackageName(name)) {
        log.LogLine(QStringLiteral("Update not fetched: not a .deb or AppImage name: ") + name);
        NoUpdates(ctx.dialogs);
        return UpdateOutcome::NoUpdate;
    }
    // A folder of our own (mode 0700): a fixed name straight in the shared
    // temporary folder could be another user's file or link.
    QTemporaryDir folder(QDir(tempRoot).filePath(QStringLiteral("telvanto-update-XXXXXX")));
    if (!folder.isValid()) {
        log.LogLine(QStringLiteral("Update not fetched: no temporary folder: ") +
                    folder.errorString());
        NoUpdates(ctx.dialogs);
        return UpdateOutcome::NoUpdate;
    }
    const QString local = folder.filePath(name);

    ctx.progress.ResetAndShowProgress();
    ctx.progress.SetProgressFileName(QStringLiteral("FileName:  ") + name);
    ctx.main.ProcessEvents();
    const Fetched got = FetchFromUpdateServer(ctx, name, local);
    ctx.progress.ClearTransferCancel();
    ctx.progress.HideProgress();

    // The program is closing: nothing is installed and nothing more is said.
    if (ctx.state.Transfer().QuitRequested()) return UpdateOutcome::NoUpdate;
    if (!got.package || !QFileInfo(local).isFile()) {
        NoUpdates(ctx.dialogs);
        return UpdateOutcome::NoUpdate;
    }
    // What a failed signature download left behind is no signature.
    if (!got.signature) QFile::remove(SignatureFileName(local));

    const std::optional<QByteArray> key = UpdateKeyFromSetting(s.UpdatePublicKey);
    const PackageVerdict verdict =
        key ? VerifyPackage(local, SignatureFileName(local), *key)
            : PackageVerdict{PackageCheck::BadKey,
                             QStringLiteral("UpdatePublicKey is no Ed25519 public key")};
    QFile::remove(SignatureFileName(local));
    if (!verdict.Valid()) {
        // The folder goes with the package in it.
        log.LogLine(QStringLiteral("Update not installed: ") + name + QStringLiteral(": ") +
                    verdict.reason);
        ctx.dialogs.Message(
            QStringLiteral("The downloaded update could not be verified and was not installed."),
            kCaption, MsgIcon::Warning, MsgButtons::Ok);
        return UpdateOutcome::NotVerified;
    }

    // The installer reads the package after the program has closed.
    folder.setAutoRemove(false);
    if (!ctx.shell.OpenPath(local)) {
        log.LogLine(QStringLiteral("Update not opened: ") + local);
        ctx.dialogs.Message(
            QStringLiteral("The update could not be opened.  It was saved as ") + local + u'.',
            kCaption, MsgIcon::Warning, MsgButtons::Ok);
        return UpdateOutcome::NotOpened;
    }
    log.LogLine(QStringLiteral("Update verified and opened: ") + local);
    return UpdateOutcome::Handed;
}

}  // namespace telvanto
