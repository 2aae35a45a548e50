/*
 * Start-up and shutdown steps that need no window. RunStartup resolves the data folder from the
 * per-user store and enters it, offering the default folder when that fails. It then loads the
 * settings and passwords, fits the local job list's columns, splits a job type off InitDir, makes
 * the folder skeleton and loads the local jobs. DataFolderEntered records whether the folder was
 * entered, and RunShutdown writes settings and deletes playback copies only when it is set.
 */
#include "startup.h"

#include "app/data_folder.h"
#include "jobs/local_jobs.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFileInfo>

namespace telvanto {

namespace {

// Appends one "/" unless the path already ends in one; an empty path becomes "/".
QString WithSlash(QString path) {
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

const QString kSettingsGroup = QStringLiteral("Settings");

// The leading decimal number of `text`, 0 when it has none.
int LeadingNumber(const QString& text) {
    // Unlike the form's LeadingNumber, no blanks or sign are skipped, so "-3" and " 3" give 0;
    // SplitSuffix passes at most two characters, so n cannot overflow.
    int n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') break;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

// One pass of the suffix rule for `marker` ("/type" or "type").
void SplitSuffix(AppSettings& s, const QString& iniPath, const QString& marker) {
    // The search runs on the lower-cased text so "/Type3" matches too; the index is then used on
    // the original InitDir. Example: "C:/jobs/Type3" gives at = 7, digits "3", UserType "3" and
    // InitDir "C:/jobs".
    const qsizetype at = s.InitDir.toLower().indexOf(marker);
    if (at < 0) return;
    const QString digits = s.InitDir.mid(at + marker.size(), 2);
    // A marker without a positive number after it, as in "/types" or "type0", leaves InitDir
    // untouched.
    if (LeadingNumber(digits) <= 0) return;
    s.UserType = digits;
    s.InitDir = s.InitDir.left(at);
    // Only the two changed keys are written back to the settings file.
    WriteSettings(iniPath, s, {&AppSettings::UserType, &AppSettings::InitDir});
}

}  // namespace

QString DefaultDataFolder(const DataFolderSources& src) {
    const QString home = src.xdgDataHome;
    // The data home is made on demand on Linux desktops, so a missing one
    // is created rather than passed over.
    if (!home.isEmpty() && (QFileInfo(home).isDir() || QDir().mkpath(home))) {
        const QString made = WithSlash(home) + QStringLiteral("Orrindel/Telvanto Transcriptionist");
        QDir().mkpath(made);
        return made + u'/';
    }
    return WithSlash(src.programDir);
}

QString ResolveDataFolder(const DataFolderSources& src, bool* useInstallDir) {
    // An empty stored value counts as unset: the default is then chosen and written back, so later
    // starts read it from the store.
    QString folder = src.store.ReadString(kSettingsGroup, QStringLiteral("AppDataDir"));
    if (!folder.isEmpty()) {
        folder = WithSlash(folder);
    } else {
        folder = DefaultDataFolder(src);
        src.store.WriteString(kSettingsGroup, QStringLiteral("AppDataDir"), folder);
    }
    // A missing or non-numeric value reads as 0, which is off; "1" or any other non-zero number
    // turns it on.
    const bool install =
        src.store.ReadString(kSettingsGroup, QStringLiteral("UseInstallDir")).trimmed().toInt() !=
        0;
    if (useInstallDir) *useInstallDir = install;
    // Even when a folder is stored, UseInstallDir wins and the program's folder, with a slash, is
    // returned.
    if (install) folder = WithSlash(src.programDir);
    return folder;
}

std::optional<QString> EnterDataFolderOrAsk(const DataFolderSources& src, Dialogs& dialogs,
                                            bool* useInstallDir) {
    const QString folder = ResolveDataFolder(src, useInstallDir);
    QString reason;
    if (EnterDataFolder(folder, &reason)) return folder;

    const QString cannot =
        QStringLiteral("The data folder \"%1\" cannot be used: %2.").arg(folder, reason);
    const QString fallback = DefaultDataFolder(src);
    // Comparing cleaned paths keeps the user from being offered the very folder that just failed;
    // in that case only the closing message is shown.
    if (QDir::cleanPath(fallback) != QDir::cleanPath(folder)) {
        const int choice = dialogs.Choose(
            cannot + QStringLiteral(
                         "  Do you wish to use the default data folder \"%1\" this time, or quit?")
                         .arg(fallback),
            Dialogs::ProductCaption(), MsgIcon::Warning,
            {QStringLiteral("Use Default Folder"), QStringLiteral("Quit")});
        // Choice 0 is the first button, "Use Default Folder"; any other answer quits.
        if (choice != 0) return std::nullopt;
        if (EnterDataFolder(fallback, &reason)) {
            // The fallback is for this run only and is not the program folder, so the caller's
            // flag is cleared while the store keeps its values.
            if (useInstallDir) *useInstallDir = false;
            return fallback;
        }
        dialogs.Message(
            QStringLiteral("The data folder \"%1\" cannot be used: %2.  The program will close.")
                .arg(fallback, reason),
            Dialogs::ProductCaption(), MsgIcon::Error, MsgButtons::Ok);
        return std::nullopt;
    }
    dialogs.Message(cannot + QStringLiteral("  The program will close."), Dialogs::ProductCaption(),
                    MsgIcon::Error, MsgButtons::Ok);
    return std::nullopt;
}

// The "/type" pass runs first so the slash goes with the suffix; the plain "type" pass then
// catches a suffix glued to the folder name, as in "C:/jobstype2".
void ApplyInitDirSuffix(AppSettings& s, const QString& iniPath) {
    SplitSuffix(s, iniPath, QStringLiteral("/type"));
    SplitSuffix(s, iniPath, QStringLiteral("type"));
}

int CountTypeFolders() {
    // Counting starts at Type9, which CreateFolderSkeleton has just made: with Type9 to Type12
    // present the loop stops at 13 and 12 is returned; with Type9 missing the result is 8.
    int n = 9;
    while (DirExists(QStringLiteral("Type%1").arg(n))) ++n;
    return n - 1;
}

int CreateFolderSkeleton() {
    for (int i = 1; i <= 9; ++i) MakeDir(QStringLiteral("Type%1").arg(i));
    for (const char* name : {"Documents", "Headers", "Voice", "Templates"})
        MakeDir(QString::fromLatin1(name));
    return CountTypeFolders();
}

bool RunStartup(StartupContext& ctx) {
    AppSettings& s = ctx.settings;
    // Cleared first so that a start-up that stops at the data folder leaves RunShutdown doing
    // nothing.
    s.DataFolderEntered = false;
    bool useInstallDir = false;
    const std::optional<QString> dataFolder =
        EnterDataFolderOrAsk(ctx.sources, ctx.dialogs, &useInstallDir);
    if (!dataFolder) return false;

    const QString iniPath = AppSettings::FileName();
    // LoadAppSettings replaces the whole structure, so UseInstallDir and DataFolderEntered are set
    // again after it.
    s = LoadAppSettings(IniProfile(iniPath), *dataFolder);
    s.UseInstallDir = useInstallDir;
    s.DataFolderEntered = true;
    if (ctx.secrets) {
        const SecretLoadReport report = LoadSecrets(s, iniPath, *ctx.secrets);
        // Each message goes to the log when there is one, else to status panel 2, where each later
        // message overwrites the one before.
        for (const QString& line : SecretLoadMessages(report)) {
            if (ctx.log)
                ctx.log->LogLine(line);
            else
                ctx.view.SetFtpPanel(2, line);
        }
        // The keyring's own reason (a D-Bus text about a missing program)
        // means nothing to the user: the log keeps it, the status bar says
        // what it comes to.
        if (report.noKeyring) ctx.view.SetFtpPanel(2, NoKeyringText());
    }
    // Columns 21 and 22 take the captions of the two misc fields, and the saved first sort column
    // and its direction are restored.
    ctx.localList.SetColumnCaption(21, s.MiscField1);
    ctx.localList.SetColumnCaption(22, s.MiscField2);
    ctx.localList.SetSortState(s.CurSort1, s.Ascending1 != 0);

    // Runs after the settings are loaded, since it works on the loaded InitDir and writes back the
    // changed keys.
    ApplyInitDirSuffix(s, iniPath);
    if (s.FMS) ctx.localList.SetColumnCaption(16, QStringLiteral("Consultant ID"));

    // The folder names are relative, so they are made inside the data folder entered above.
    s.TypeFolderCount = CreateFolderSkeleton();
    if (s.DoArchive && !QFileInfo(s.ArchiveDir).isDir())
        ctx.dialogs.Message(
            QStringLiteral(
                "The archive folder does not exist or is invalid.  Please check the settings."),
            Dialogs::ProductCaption(), MsgIcon::Warning, MsgButtons::Ok);

    // Whatever DoArchive says: old files go to the archive at every start.
    if (ctx.archiveOldFiles) ctx.archiveOldFiles(s);

    ctx.users.ReloadPermissionList(DataFile(QStringLiteral("perm.dat")));
    const JobRules rules = s.ToJobRules();
    LoadLocalJobs({ctx.localList, rules, ctx.users, s.TypeFolderCount, ctx.view, ctx.busy, {}});
    return true;
}

void SaveWindowState(const QString& iniPath, const AppSettings& s, ActivityLog& log,
                     BusyView& busy) {
    WriteWindowState(iniPath, s);
    log.CleanLog(busy);
}

void RunShutdown(const AppSettings& s, ActivityLog& log, BusyView& busy) {
    // Without the data folder the current directory is some other folder of
    // the user's: nothing there is ours to rewrite or delete.
    if (!s.DataFolderEntered) return;
    // Besides the window state, only DocumentDir is written here.
    SaveWindowState(AppSettings::FileName(), s, log, busy);
    WriteSettings(AppSettings::FileName(), s, {&AppSettings::DocumentDir});
    RemoveRegularFilesIn(DataFile(QStringLiteral("Voice")));
}

}  // namespace telvanto
