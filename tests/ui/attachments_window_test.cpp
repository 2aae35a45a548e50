/*
 * Tests the attachments window against fake workflow services. The fixture builds one selected job
 * row whose voice file sits in type3, and creates a new-document form. Each test opens the window
 * for row 0 and checks which documents it lists, how dropped files are imported, and what deleting
 * and closing do.
 */
#include "ui/attachments_window.h"
#include "jobs/job_row.h"
#include "workflow/workflow_fakes.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

class AttachmentsWindowTest : public ::testing::Test, protected WorkflowFakes {
protected:
    void SetUp() override {
        // DataFolder is the temporary working folder, so the relative paths the tests write are
        // the ones the window reads.
        state.settings.DataFolder = cwd.Path() + "/";
        // TransID 11111 shows up in the expected names: listed documents carry 0012311111 where
        // the voice file carries 0012300456.
        state.settings.TransID = "11111";
        for (const char* dir : {"type3", "Headers", "Documents/Done"}) QDir().mkpath(dir);
        TempCwd::Write("type3/D~03121234_0012300456.wav", "voice");
        JobRow row;
        row.caption = "D~03121234_0012300456.wav";
        // Column 3 holds the folder, type3, where the job's voice file was written.
        SetRowText(row, 3, "type3");
        row.selected = true;
        state.local.AddRow(row);
        // The new-document form is built only after the row is in local state.
        newDoc = std::make_unique<TfrmNewDoc>(Context(), services);
    }
    DocumentServices services;
    std::unique_ptr<TfrmNewDoc> newDoc;
    QTemporaryDir outside;
};

TEST_F(AttachmentsWindowTest, ListsDocumentsAndImportsDroppedFiles) {
    TempCwd::Write("Documents/U 03121234_0012311111 a.docx", QByteArray(4096, 'x'));
    TempCwd::Write("Documents/Done/U 03121234_0012311111 old.docx");
    TempCwd::Write("Documents/~$ 03121234_0012311111 a.docx");
    TfrmAttachments window(Context(), *newDoc, services);
    window.Prepare(0);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Attachments for D~03121234_0012300456.wav");
    // The "~$" file is written but left out of the expected captions, and the Done file comes
    // first with a "done/" prefix.
    EXPECT_EQ(window.Captions(),
              QStringList({"done/U 03121234_0012311111 old.docx", "U 03121234_0012311111 a.docx"}));
    EXPECT_EQ(window.StatusText(), "You can drag & drop files from the file manager");
    window.lstAttachments->setCurrentRow(1);
    // Row 1 is the 4,096-byte a.docx, shown as 4KB.
    EXPECT_TRUE(window.StatusText().startsWith("Size: 4KB  Date: "));

    // Files dragged from the file manager arrive as file URLs.
    TempCwd::Write(outside.filePath("scan one.pdf"), "pdf");
    TempCwd::Write(outside.filePath("memo.wav"), "wav");
    QMimeData mime;
    // Two local files and one https link: only the pdf is imported, the wav is refused as a sound
    // file and the link is not counted.
    mime.setUrls({QUrl::fromLocalFile(outside.filePath("scan one.pdf")),
                  QUrl::fromLocalFile(outside.filePath("memo.wav")),
                  QUrl("https://example.com/remote.pdf")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    // dialogs.shown keeps each message in order: the import question, then the refusal, then the
    // count.
    EXPECT_EQ(dialogs.shown[0].text, "Do you wish to import attachments?");
    EXPECT_EQ(dialogs.shown[0].caption, "Import Files");
    EXPECT_TRUE(dialogs.shown[1].text.endsWith("because it is a sound file."));
    EXPECT_EQ(dialogs.shown.back().text, "1 files imported.");
    EXPECT_EQ(TempCwd::Read("Documents/U 03121234_0012311111 scan one.pdf"), "pdf");
    EXPECT_TRUE(window.Captions().contains("U 03121234_0012311111 scan one.pdf"));
}

TEST_F(AttachmentsWindowTest, DeleteRefillsAndClosingMarksAReviewedJob) {
    TempCwd::Write("Documents/U 03121234_0012311111 a.docx");
    TempCwd::Write("Documents/U 03121234_0012311111 b.txt");
    TfrmAttachments window(Context(), *newDoc, services);
    window.Prepare(0);
    window.show();
    window.lstAttachments->setCurrentRow(1);
    const QString victim = window.lstAttachments->currentItem()->text();
    // The queued Yes answers the delete confirmation.
    dialogs.answers = {MsgAnswer::Yes};
    window.actDelete->trigger();
    EXPECT_EQ(window.Captions().size(), 1);
    EXPECT_FALSE(window.Captions().contains(victim));

    window.actClose->trigger();
    EXPECT_FALSE(window.isVisible());
    // Closing hides the window and changes the row's caption from D~03121234_0012300456 to
    // A~03121234_0012311111.
    EXPECT_EQ(state.local.Row(0).caption, "A~03121234_0012311111.wav");
}

}  // namespace
}  // namespace telvanto
