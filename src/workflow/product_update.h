#pragma once

#include "workflow/workflow_context.h"

#include <QDir>
#include <QString>

namespace telvanto {

// What "Check for Updates" ended with.
enum class UpdateOutcome {
    Declined,     // the user answered No, or a transfer batch is running
    NoUpdate,     // nothing fetched: "No updates available at this time."
    NotVerified,  // fetched, but its signature did not verify; deleted
    NotOpened,    // verified, but the desktop could not open it; kept
    Handed,       // verified and handed to the desktop's installer: close the program
};

// Help "Check for Updates".
//
// Asks first. Then logs off from the job server (the facade serves one
// server at a time), logs on to the update server of the settings
// (UpdateHost, UpdatePort, UpdateUserName, UpdatePassword) with the engine
// the WinInet setting names, and fetches UpdateFile and its signature
// "<UpdateFile>.sig" from the account's start folder into a private folder
// under `tempRoot`, with the progress dialog showing. The program's own
// server settings are back as they were when this returns; the user is left
// disconnected.
//
// Nothing fetched: "No updates available at this time." A package whose
// signature is missing or does not verify against UpdatePublicKey (empty:
// the key the program ships with) is deleted, logged, and reported as "The
// downloaded update could not be verified and was not installed." A verified
// package (only ".deb" and ".AppImage" names are fetched at all) is never
// run by the program: it is opened through the desktop, whose software
// installer takes it, and the caller then closes the program the normal way.
UpdateOutcome CheckForUpdates(WorkflowContext& ctx, const QString& tempRoot = QDir::tempPath());

}  // namespace telvanto
