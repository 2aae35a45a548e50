#pragma once

#include "app/command_guard.h"
#include "platform/ui_seam.h"
#include "workflow/app_state.h"

#include <QString>

namespace telvanto {

// Everything a workflow works with: the application's state and the narrow
// interfaces of the windows. Tests build one from fakes.
struct WorkflowContext {
    AppState& state;
    MainView& main;
    BusyView& busy;
    ProgressView& progress;
    Dialogs& dialogs;
    Shell& shell;
};

// How a command finds out whether it is connected: from what the program
// knows, or by asking the server (a keep-alive that also notices a
// connection the server has dropped).
enum class ConnectionCheck { Known, AskServer };

// Commands that need the server: true when connected, else `text` in a
// message box with its caption and icon, and false.
inline bool RequireConnection(WorkflowContext& ctx, ConnectionCheck check, const QString& text,
                              const QString& caption, MsgIcon icon) {
    TfrmComFunc& ftp = ctx.state.Transfer();
    if (check == ConnectionCheck::AskServer ? ftp.FtpCheckConnection() : ftp.FtpConnected())
        return true;
    ctx.dialogs.Message(text, caption, icon, MsgButtons::Ok);
    return false;
}

}  // namespace telvanto
