#pragma once

#include "app/secret_store.h"
#include "app/settings_form.h"
#include "app/startup.h"
#include "platform/per_user_store.h"
#include "workflow/workflow_context.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

// The settings dialog's logic without its widgets: what the fields show, what
// OK takes over, checks and writes, the data-folder move, and what the
// "Settings" command does after the dialog has closed.

// The fields as the settings hold them (the key table says how each shows),
// and the data folder with its choice.
SettingsForm FormFromSettings(const AppSettings& s);

// An additional voice extension as typed: lower case, with its leading dot
// (an empty text stays empty).
QString NormaliseExtension(const QString& text);

// What the dialog needs besides the application's state.
struct SettingsServices {
    PerUserStore& store;  // "Settings/AppDataDir", "Settings/UseInstallDir"
    QString programDir;
    QString xdgDataHome;
    SecretStore& secrets;
    DataFolderSources Sources() const { return {store, programDir, xdgDataHome}; }
};

enum class SettingsOkResult {
    StayOpen,      // a check failed, or the user kept the old data folder
    Close,         // taken over and written
    CloseProgram,  // the data folder moved: the program closes the normal way
};

// OK: checks the fields, takes them over into the settings, moves the data
// folder when it changed and the user agrees, writes every key the dialog
// writes and checks the archive folder. `form.transID` gets the blank that
// pads a four-character ID. Messages go through `ctx.dialogs`.
SettingsOkResult ApplySettingsOk(WorkflowContext& ctx, const SettingsServices& services,
                                 SettingsForm& form);

// "Set Default": the folder a new installation uses, when it differs from
// `shown` and the user agrees (the folder is then made); else nothing.
std::optional<QString> AskDefaultDataFolder(const SettingsServices& services, Dialogs& dialogs,
                                            const QString& shown);

// The highest job-type number in a job-type text ("1,3,5-8" gives 8), at
// least 9: the first 48 characters count, blanks are skipped, a run of
// digits is a number of which only the first two digits count, and any other
// character ends a number.
int HighestJobType(const QString& userType);

// The host of the maker's main server, on which port 21 means its implicit
// TLS port.
inline QString MainServerHost() {
    return QStringLiteral("ftp.orrindel.example");
}

// After the dialog has closed, whatever its result: the port and engine
// rules, missing type folders, and a fresh connect and local list when there
// are more job types now. `winInetBefore` is the engine setting from before
// the dialog opened.
void AfterSettingsClose(WorkflowContext& ctx, bool winInetBefore);

}  // namespace telvanto
