#pragma once

#include "platform/ui_seam.h"
#include "workflow/app_state.h"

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

}  // namespace telvanto
