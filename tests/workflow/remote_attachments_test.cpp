/*
 * Drives ShowRemoteAttachments through fake dialogs in three steps. With no row selected it
 * reports that no jobs are selected. With the job selected but no attachment records it reports
 * none under the application caption. Once records are present it lists the matching ones in a
 * single newline-joined message under its own caption.
 */
#include "workflow/remote_attachments.h"
#include "workflow/workflow_fakes.h"

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

TEST(RemoteAttachments, ShowsTheSelectedJobsFilesOrSaysWhyNot) {
    WorkflowFakes f;
    WorkflowContext ctx = f.Context();
    JobRow row;
    row.caption = "D 03121234_0012300456.wav";
    row.columns = {"Downloaded", "03121234", "type3"};
    f.state.remote.AddRow(row);

    ShowRemoteAttachments(ctx);
    EXPECT_EQ(f.dialogs.shown.last().text, "No jobs have been selected.");

    f.state.remote.SetSelected(0, true);
    ShowRemoteAttachments(ctx);
    EXPECT_EQ(f.dialogs.shown.last().text, "No attachment found.");
    EXPECT_EQ(f.dialogs.shown.last().caption, "Telvanto Transcriptionist");

    // The .hdr record sits between the two documents but is absent from the expected text, while
    // the other two keep their order.
    f.state.RemoteAttachments() = {{"U 03121234_00123ABCDE Report.docx", 3},
                                   {"_ 03121234_00123ABCDE.hdr", 3},
                                   {"U 03121234_00123ABCDE scan.pdf", 3}};
    ShowRemoteAttachments(ctx);
    EXPECT_EQ(f.dialogs.shown.last().caption, "Attachment(s) Found");
    EXPECT_EQ(f.dialogs.shown.last().text,
              "U 03121234_00123ABCDE Report.docx\nU 03121234_00123ABCDE scan.pdf");
}

}  // namespace
}  // namespace telvanto
