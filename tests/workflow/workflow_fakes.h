#pragma once

#include "support/fakes.h"
#include "workflow/workflow_context.h"

namespace telvanto::test {

// What a workflow test starts from: a temporary data folder as the current
// directory, the windows' fakes, an application state attached to them and
// the context over both.
struct WorkflowFakes {
    WorkflowFakes() { state.AttachViews(main, busy, progress, dialogs); }
    WorkflowContext Context() { return {state, main, busy, progress, dialogs, shell}; }

    TempCwd cwd;
    FakeMainView main;
    FakeBusyView busy;
    FakeProgressView progress;
    FakeDialogs dialogs;
    FakeShell shell;
    AppState state;
};

}  // namespace telvanto::test
