// What the user is told when Connect fails before the server let the program in.
#pragma once

#include "transfer/logon_failure.h"
#include "workflow/workflow_context.h"

#include <QString>

namespace telvanto {

// The message for a failed logon: what happened in plain words (naming the
// user, host and port where they matter), then the log line's detail.
QString ConnectFailureText(const LogonFailure& failure, const QString& user, const QString& host,
                           int port);

// After a failed logon: one message box with ConnectFailureText, unless the
// user cancelled the logon or the engine's logon did not fail (a refused
// folder access, a denied user: those are told by the connect sequence).
void TellConnectFailure(WorkflowContext& ctx);

}  // namespace telvanto
