#pragma once

#include "workflow/workflow_context.h"

namespace telvanto {

// "View Attachments" on the server list: the other files of the selected job
// that the listings of this connect found.
void ShowRemoteAttachments(WorkflowContext& ctx);

}  // namespace telvanto
