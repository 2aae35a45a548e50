#pragma once

#include "app/app_settings.h"
#include "workflow/connect_session.h"
#include "workflow/workflow_context.h"

#include <QString>

#include <functional>

namespace telvanto {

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
    // The settings still name the sample server a fresh installation comes
    // with: nothing was tried; the window opens Settings on the FTP tab.
    ServerNotSetUp,
};

// False while the settings still hold the sample host and user name of a
// fresh installation: there is no server to connect to yet.
bool ServerIsSetUp(const AppSettings& settings);
// The status bar's word for that, at start and after a Connect.
QString NoServerText();

// The number a setting starts with, as the C library reads it: leading
// blanks, then digits; 0 when there are none ("04" is 4, "1,3" is 1, "  " is 0).
int LeadingInt(const QString& text);

// The folder-access step of a connect, run by the facade after the engine's
// logon while the busy dialog shows: start folder, permissions, the job-type
// folders into the remote list, SyncAndSummarize. False makes the logon fail.
bool LoadRemoteFolders(WorkflowContext& ctx, ConnectSession& session);

// The connection as the check-style Connect button now says (`buttonDown`):
// connect when down, disconnect when up.
ConnectOutcome SetConnection(WorkflowContext& ctx, ConnectSession& session, bool buttonDown);
// The other state of the connection ("Connect to &FTP" / "Disconnect from &FTP"): flips the button,
// which is `buttonDown` before the click, and does what the button does.
ConnectOutcome ToggleConnection(WorkflowContext& ctx, ConnectSession& session, bool buttonDown);
// Remote list popup "Refresh": disconnect, connect, one keep-alive.
ConnectOutcome RefreshServerList(WorkflowContext& ctx, ConnectSession& session);

}  // namespace telvanto
