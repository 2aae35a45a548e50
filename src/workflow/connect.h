#pragma once

#include "workflow/workflow_context.h"

#include <QString>

#include <functional>

namespace telvanto {

// What the connect commands keep from one connect to the next. The window
// owns one and hands it to every command.
struct ConnectSession {
    // The last step of a connect: status synchronisation with the local
    // jobs, the remote rows' indicators and the status summary. The window
    // sets it to SyncAndSummarize; empty skips the step.
    std::function<void(WorkflowContext&)> syncAndSummarize;

    // Per connect: " " + type + "," for every job type listed (the record's
    // two digits on the permission path, the plain number on the setting
    // path), shown in the status bar.
    QString grantedTypes;
    // Folders listed from the permission record.
    int permissionFolders = 0;
    // The permissions file could not be read: the program is to close the
    // normal way (see PermissionsResult::kUnreadable).
    bool closeRequested = false;
};

// What a connect command leaves behind, for the window.
enum class ConnectOutcome {
    Connected,
    NotConnected,
    // A transfer batch runs: its progress dialog was brought to the front
    // and nothing else happened.
    TransferRunning,
    // The permissions file could not be read and the user has been told:
    // the window closes itself the normal way (it is disconnected by now).
    CloseProgram,
};

// The folder-access step of a connect, run by the facade after the engine's
// logon while the busy dialog shows: start folder, permissions, the job-type
// folders into the remote list, SyncAndSummarize. False makes the logon fail.
bool LoadRemoteFolders(WorkflowContext& ctx, ConnectSession& session);

// The check-style Connect button was clicked and is now `buttonDown`:
// connect when down, disconnect when up.
ConnectOutcome ConnectButtonClick(WorkflowContext& ctx, ConnectSession& session, bool buttonDown);
// Menu "Connect to &FTP" / "Disconnect from &FTP": flips the button, which
// is `buttonDown` before the click, and does what the button does.
ConnectOutcome mnuConnectToFTPClick(WorkflowContext& ctx, ConnectSession& session, bool buttonDown);
// Remote list popup "Refresh": disconnect, connect, one keep-alive.
ConnectOutcome pmnuRefresh2Click(WorkflowContext& ctx, ConnectSession& session);

}  // namespace telvanto
