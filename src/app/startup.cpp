#include "startup.h"

#include "jobs/local_jobs.h"
#include "platform/file_system.h"

#include <QDir>
#include <QFileInfo>

namespace telvanto {

namespace {

QString WithSlash(QString path) {
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

const QString kSettingsGroup = QStringLiteral("Settings");

// The leading decimal number of `text`, 0 when it has none.
int LeadingNumber(const QString& text) {
    int n = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') break;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

// One pass of the suffix rule for `marker` ("/type" or "type").
void SplitSuffix(AppSettings& s, const QString& iniPath, const QString& marker) {
    const qsizetype at = s.InitDir.toLower().indexOf(marker);
    if (at < 0) return;
    const QString digits = s.InitDir.mid(at + marker.size(), 2);
    if (LeadingNumber(digits) <= 0) return;
    s.UserType = digits;
    s.InitDir = s.InitDir.left(at);
    IniProfile::WriteString(iniPath, AppSettings::Section(), QStringLiteral("UserType"), s.UserType);
    IniProfile::WriteString(iniPath, AppSettings::Section(), QStringLiteral("InitDir"), s.InitDir);
}

}  // namespace

QString ResolveDataFolder(const DataFolderSources& src, bool* useInstallDir) {
    QString folder = src.store.ReadString(kSettingsGroup, QStringLiteral("AppDataDir"));
    if (!folder.isEmpty()) {
        folder = WithSlash(folder);
    } else {
        const QString home = src.xdgDataHome;
        // The data home is made on demand on Linux desktops, so a missing one
        // is created rather than passed over.
        if (!home.isEmpty() && (QFileInfo(home).isDir() || QDir().mkpath(home))) {
            const QString made = WithSlash(home) + QStringLiteral("Orrindel/Telvanto Transcriptionist");
            QDir().mkpath(made);
            folder = made + u'/';
        } else {
            folder = WithSlash(src.programDir);
        }
        src.store.WriteString(kSettingsGroup, QStringLiteral("AppDataDir"), folder);
    }
    const bool install =
        src.store.ReadString(kSettingsGroup, QStringLiteral("UseInstallDir")).trimmed().toInt() != 0;
    if (useInstallDir) *useInstallDir = install;
    if (install) folder = WithSlash(src.programDir);
    return folder;
}

void ApplyInitDirSuffix(AppSettings& s, const QString& iniPath) {
    SplitSuffix(s, iniPath, QStringLiteral("/type"));
    SplitSuffix(s, iniPath, QStringLiteral("type"));
}

int CountTypeFolders() {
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

void RunStartup(StartupContext& ctx) {
    AppSettings& s = ctx.settings;
    bool useInstallDir = false;
    const QString dataFolder = ResolveDataFolder(ctx.sources, &useInstallDir);
    // A folder that cannot be entered is not reported: the program works in
    // whatever current directory it has.
    QDir().mkpath(dataFolder);
    QDir::setCurrent(dataFolder);

    const QString iniPath = AppSettings::FileName();
    s = LoadAppSettings(IniProfile(iniPath), dataFolder);
    s.UseInstallDir = useInstallDir;
    ctx.localList.SetColumnCaption(21, s.MiscField1);
    ctx.localList.SetColumnCaption(22, s.MiscField2);
    ctx.localList.SetSortState(s.CurSort1, s.Ascending1 != 0);

    ApplyInitDirSuffix(s, iniPath);
    if (s.FMS) ctx.localList.SetColumnCaption(16, QStringLiteral("Consultant ID"));

    s.TypeFolderCount = CreateFolderSkeleton();
    if (s.DoArchive && !QFileInfo(s.ArchiveDir).isDir())
        ctx.dialogs.Message(
            QStringLiteral("The archive folder does not exist or is invalid.  Please check the settings."),
            Dialogs::ProductCaption(), MsgIcon::Warning, MsgButtons::Ok);

    // The archive maintenance of old local files runs here once it exists.

    ctx.users.ReloadPermissionList();
    const JobRules rules = s.ToJobRules();
    LoadLocalJobs({ctx.localList, rules, ctx.users, s.TypeFolderCount, ctx.view, ctx.busy, {}});
}

void SaveWindowState(const QString& iniPath, const AppSettings& s, ActivityLog& log, BusyView& busy) {
    WriteWindowState(iniPath, s);
    log.CleanLog(busy);
}

void RunShutdown(const AppSettings& s, ActivityLog& log, BusyView& busy) {
    const QString iniPath = AppSettings::FileName();
    SaveWindowState(iniPath, s, log, busy);
    IniProfile::WriteString(iniPath, AppSettings::Section(), QStringLiteral("DocumentDir"), s.DocumentDir);
    const QString voice = ResolvePath(QStringLiteral("Voice"));
    for (const DirEntry& e : FindFiles(voice + QStringLiteral("/*")))
        if (!e.isDir) QFile::remove(voice + u'/' + e.name);
}

}  // namespace telvanto
