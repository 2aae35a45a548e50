#pragma once

#include "app/activity_log.h"
#include "app/app_settings.h"
#include "app/secret_store.h"
#include "jobs/job_list_model.h"
#include "jobs/user_directory.h"
#include "platform/per_user_store.h"
#include "platform/ui_seam.h"

#include <QString>

#include <functional>
#include <optional>

namespace telvanto {

// Where start-up looks for the data folder.
struct DataFolderSources {
    PerUserStore& store;  // "Settings/AppDataDir", "Settings/UseInstallDir"
    QString programDir;   // the folder of the executable
    QString xdgDataHome;  // the user's data home (~/.local/share)
};

// The data folder (absolute, with a trailing "/"): the stored folder, else a
// folder made in the data home (stored back), else the program's folder;
// the program's folder whenever UseInstallDir is set.
QString ResolveDataFolder(const DataFolderSources& src, bool* useInstallDir = nullptr);
// The folder a new installation uses: "Orrindel/Telvanto Transcriptionist/"
// in the data home (made when missing), else the program's folder.
QString DefaultDataFolder(const DataFolderSources& src);

// Resolves the data folder and makes it the current directory. A folder that
// cannot be created or entered (an unmounted share, a folder without rights)
// is reported with its path and the reason, and the user chooses between the
// default data folder, for this run only, and quitting; the program never
// works in the folder it was started from. The folder entered, or nothing
// when the program is to close.
std::optional<QString> EnterDataFolderOrAsk(const DataFolderSources& src, Dialogs& dialogs,
                                            bool* useInstallDir = nullptr);

// A "/type" or "type" suffix of InitDir names the user's job type: it is
// split off into UserType and both keys are written back to `iniPath`.
void ApplyInitDirSuffix(AppSettings& s, const QString& iniPath);

// Creates Type1..Type9, Documents, Headers, Voice and Templates (folders that
// exist in any letter case are left alone) and counts the type folders.
int CreateFolderSkeleton();
int CountTypeFolders();

// Everything start-up does before windows come into play.
struct StartupContext {
    DataFolderSources sources;
    AppSettings& settings;
    JobListModel& localList;
    UserDirectory& users;
    MainView& view;
    BusyView& busy;
    Dialogs& dialogs;
    // The keyring for the two passwords; without one they stay in the
    // settings file as it has them.
    SecretStore* secrets = nullptr;
    // Where start-up says that passwords cannot be stored (the log and the
    // status bar); without one, the status bar only.
    ActivityLog* log = nullptr;
    // The archive maintenance of old local files, run after the folders are
    // made and the archive folder has been checked (it lives with the other
    // local job operations, which this layer does not reach).
    std::function<void(const AppSettings&)> archiveOldFiles = {};
};
// False when there is no data folder to work in: the user chose to quit (or
// was told the program closes). The caller then closes the window; nothing
// has been created or loaded, and the shutdown's clean-ups are skipped.
bool RunStartup(StartupContext& ctx);

// Shutdown steps that need no window: the window state, the log clean-up,
// DocumentDir, and the temporary playback copies in "Voice/" (regular files
// only, never through a link). Errors are swallowed; the program closes
// anyway. Nothing is done unless start-up entered the data folder.
void RunShutdown(const AppSettings& s, ActivityLog& log, BusyView& busy);
void SaveWindowState(const QString& iniPath, const AppSettings& s, ActivityLog& log,
                     BusyView& busy);

}  // namespace telvanto
