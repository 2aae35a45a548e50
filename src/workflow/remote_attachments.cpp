/*
 * Shows the names of the other files that this connect's listings found for the first selected job
 * on the server list, one per line, or says that no job is selected or that none was found.
 */
#include "remote_attachments.h"

#include "transfer/remote_listing.h"

namespace telvanto {

void ShowRemoteAttachments(WorkflowContext& ctx) {
    JobListModel& remote = ctx.state.remote;
    // Only the first selected row counts; a negative index means nothing is selected.
    const int selected = remote.FirstSelected();
    if (selected < 0) {
        ctx.dialogs.Message(QStringLiteral("No jobs have been selected."),
                            Dialogs::ProductCaption(), MsgIcon::Information, MsgButtons::Ok);
        return;
    }
    const QStringList names = RemoteJobAttachments(
        remote.Row(selected), ctx.state.RemoteAttachments(), ctx.state.Rules());
    if (names.isEmpty())
        ctx.dialogs.Message(QStringLiteral("No attachment found."), AppSettings::WindowTitle(),
                            MsgIcon::Information, MsgButtons::Ok);
    else
        ctx.dialogs.Message(names.join(u'\n'), QStringLiteral("Attachment(s) Found"),
                            MsgIcon::Information, MsgButtons::Ok);
}

}  // namespace telvanto
