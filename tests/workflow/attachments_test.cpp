/*
 * Tests the attachment workflow: listing a job's documents, copying files in under the job's name,
 * editing, closing, deleting, printing and marking for QA. SetUp creates the type3, Headers and
 * Documents/Done folders in the current folder and one selected local job, kJob, whose voice file
 * lies in type3. Prompts are answered from the fake dialogs' queued answers and inputs. The fake
 * shell records opened and started programs, and RecordingWordProcessor records what would be
 * opened or printed. Results are checked through the files left under Documents and the job's
 * caption in the local model.
 */
#include "workflow/attachments.h"
#include "jobs/job_row.h"
#include "platform/ini_profile.h"
#include "workflow/workflow_fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace telvanto;
using namespace telvanto::test;

namespace {

// A STAT job numbered 03121234. A document belongs to it when it carries that number, whatever ID
// follows, as the listing test shows.
const QString kJob = QStringLiteral("D~03121234_0012300456.wav");

// Records what the window would have asked of the word processor.
class RecordingWordProcessor : public WordProcessor {
public:
    // Hands the template path back as usable. Merging and inserting always fail and Measure
    // returns nothing, so only opening and printing can be observed through this class.
    std::optional<QString> UsableTemplate(const QString& p, QString*) override { return p; }
    bool MergeToNewDocument(const QString&, const QString&, const QString&, MergeReport*,
                            QString*) override {
        return false;
    }
    bool InsertText(const QString&, const QString&, QString*) override { return false; }
    std::vector<MeasuredDocument> Measure(const QStringList&, LayoutCounts,
                                          const std::function<bool()>&) override {
        return {};
    }
    bool OpenForEditing(const QString& path, QString*) override {
        opened << path;
        return true;
    }
    // Writes through error without checking it, so callers must pass a real pointer. The failure
    // text is what the print test expects to be shown.
    bool Print(const QString& path, QString* error) override {
        printed << path;
        *error = "no printer";
        return false;
    }
    QStringList opened, printed;
};

class AttachmentsTest : public ::testing::Test, protected WorkflowFakes {
protected:
    void SetUp() override {
        // With TransID 11111, names made from these settings carry 11111 where kJob has 00456.
        state.settings.DataFolder = QDir::currentPath() + u'/';
        state.settings.TransID = "11111";
        for (const char* dir : {"type3", "Headers", "Documents/Done"}) QDir().mkpath(dir);
        AddJob(kJob);
    }
    // Writes a voice file under type3 and adds a selected row whose column 3 names that folder.
    void AddJob(const QString& name) {
        TempCwd::Write("type3/" + name, "voice");
        JobRow row;
        row.caption = name;
        SetRowText(row, 3, "type3");
        row.selected = true;
        state.local.AddRow(row);
    }
    // Sorted so the order in which ListAttachments returns items does not matter.
    QStringList Captions() {
        QStringList out;
        for (const AttachmentItem& i : ListAttachments(state.local.Row(0).caption, state.Rules()))
            out << i.caption;
        out.sort();
        return out;
    }
    QTemporaryDir outside;
    RecordingWordProcessor wp;
};

TEST_F(AttachmentsTest, ListsTheJobsDocumentsWithTheirStates) {
    // 3000 bytes is listed as 2KB: 3000 / 1024 = 2.93, with the fraction dropped.
    TempCwd::Write("Documents/P 03121234_0012311111 a.docx", QByteArray(3000, 'x'));
    TempCwd::Write("Documents/S 03121234_0012311111 b.pdf");
    TempCwd::Write("Documents/U 03121234_0012311111 c.txt");
    TempCwd::Write("Documents/~$ 03121234_0012311111 a.docx");
    TempCwd::Write("Documents/~x03121234_0012311111 d.docx");
    TempCwd::Write("Documents/U 03129999_0012311111 other.docx");
    TempCwd::Write("Documents/Done/U 03121234_0012311111 e.docx");
    QList<AttachmentItem> items = ListAttachments(kJob, state.Rules());
    // Five items: a, b, c, the ~x file and the file in Done. The lock file and the document of job
    // 03129999 are left out.
    ASSERT_EQ(items.size(), 5);
    // The Done entry comes first and is captioned with a lowercase "done/" prefix.
    EXPECT_EQ(items[0].caption, "done/U 03121234_0012311111 e.docx");
    EXPECT_EQ(items[0].icon, AttachmentIcon::Document);
    QMap<QString, AttachmentIcon> icons;
    for (const auto& i : items) icons[i.caption] = i.icon;
    EXPECT_EQ(icons.value("P 03121234_0012311111 a.docx"), AttachmentIcon::Pending);
    EXPECT_EQ(icons.value("S 03121234_0012311111 b.pdf"), AttachmentIcon::Signed);
    EXPECT_EQ(icons.value("U 03121234_0012311111 c.txt"), AttachmentIcon::PlainFile);
    EXPECT_TRUE(icons.contains("~x03121234_0012311111 d.docx")) << "only ~$ lock files are hidden";
    EXPECT_TRUE(AttachmentStatusText("P 03121234_0012311111 a.docx")
                    .startsWith("Pending upload  Size: 2KB  Date: "));
    // An empty file in Done shows no pending text and a size of 0KB.
    EXPECT_TRUE(AttachmentStatusText("done/U 03121234_0012311111 e.docx").startsWith("Size: 0KB"));
}

TEST_F(AttachmentsTest, AddCopiesUnderTheJobPrefixAndAsksBeforeReplacing) {
    const QString picked = outside.filePath("Letter.docx");
    TempCwd::Write(picked, "new");
    WorkflowContext ctx = Context();
    // The copy is named U and a space, the job number and the digits up to the ID from kJob, the
    // settings' TransID 11111 in place of 00456, and then the picked name with nothing in between.
    ASSERT_TRUE(AddAttachment(ctx, kJob, picked));
    const QString target = "Documents/U 03121234_0012311111Letter.docx";
    EXPECT_EQ(TempCwd::Read(target), "new");
    EXPECT_EQ(state.settings.DocumentDir, outside.path());

    TempCwd::Write(picked, "newer");
    // No keeps the old copy. The next call has no queued answer left and overwrites it.
    dialogs.answers = {MsgAnswer::No};
    EXPECT_FALSE(AddAttachment(ctx, kJob, picked));
    EXPECT_EQ(dialogs.shown.back().text,
              "File " + target + " already exists.  Do you wish to overwrite this file?");
    EXPECT_EQ(dialogs.shown.back().defaultButton, MsgAnswer::No);
    EXPECT_EQ(TempCwd::Read(target), "new");
    EXPECT_TRUE(AddAttachment(ctx, kJob, picked));
    EXPECT_EQ(TempCwd::Read(target), "newer");

    TempCwd::Write(outside.filePath("voice.DSS"), "v");
    // The check ignores letter case: .DSS is refused with a message about .dss.
    EXPECT_FALSE(AddAttachment(ctx, kJob, outside.filePath("voice.DSS")));
    EXPECT_EQ(dialogs.shown.back().text, "Cannot attach a file with a .dss extension.");
    EXPECT_EQ(dialogs.shown.back().caption, "Error Attaching File");

    EXPECT_FALSE(MayAttach(ctx, "E~03121234_0012300456.wav"));
    EXPECT_EQ(dialogs.shown.back().text,
              "This file has been electronically signed.  New documents cannot be attached.");
}

TEST_F(AttachmentsTest, DroppedFilesAreImportedOneByOne) {
    const QString a = outside.filePath("notes.txt");
    const QString voice = outside.filePath("dictation.wav");
    const QString b = outside.filePath("scan.pdf");
    TempCwd::Write(a, "notes");
    TempCwd::Write(voice, "v");
    TempCwd::Write(b, "pdf");
    TempCwd::Write("Documents/U 03121234_0012311111 scan.pdf", "old");
    WorkflowContext ctx = Context();
    QStringList shownFiles;
    // Answers are used in order: Ok for the sound-file message, then No to overwriting scan.pdf.
    dialogs.answers = {MsgAnswer::Ok, MsgAnswer::No};  // the sound file, then "overwrite?"
    const int n =
        ImportDroppedFiles(ctx, kJob, {a, voice, b}, [&](const QString& t) { shownFiles << t; });
    // Only notes.txt counts: the sound file is refused and the existing scan.pdf is kept. The
    // status callback still received scan.pdf.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(shownFiles, QStringList({"File:  notes.txt", "File:  scan.pdf"}));
    EXPECT_EQ(TempCwd::Read("Documents/U 03121234_0012311111 notes.txt"), "notes");
    EXPECT_EQ(TempCwd::Read("Documents/U 03121234_0012311111 scan.pdf"), "old");
    EXPECT_EQ(dialogs.shown[0].text, "File \"" + voice +
                                         "\" cannot be imported as an attachment because it is "
                                         "a sound file.");
    EXPECT_EQ(dialogs.shown[1].text,
              "File \"Documents/U 03121234_0012311111 scan.pdf\" already exists.  Do you wish to "
              "overwrite?");
    EXPECT_EQ(ImportedMessage(n), "1 files imported.");

    // A file of the Documents folder itself stops the import.
    dialogs.shown.clear();
    TempCwd::Write(outside.filePath("later.txt"), "later");
    // A file that is already in Documents stops the whole import at the first entry, so later.txt
    // is never copied and the count is 0.
    EXPECT_EQ(ImportDroppedFiles(
                  ctx, kJob,
                  {QDir::current().absoluteFilePath("Documents/U 03121234_0012311111 notes.txt"),
                   outside.filePath("later.txt")},
                  {}),
              0);
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.endsWith("The file already exists in the Documents folder."));
    EXPECT_FALSE(QFile::exists("Documents/U 03121234_0012311111 later.txt"));
}

TEST_F(AttachmentsTest, EditMarksPendingDocumentsReviewedAndClosingMarksTheJob) {
    TempCwd::Write("Documents/P 03121234_0012399999 a.docx");
    TempCwd::Write("Documents/U 03121234_0012311111 b.txt");
    WorkflowContext ctx = Context();
    QStringList status;
    // The pending P document of transcriptionist 99999 is renamed to U with the job's own ID
    // 00456, not the settings' 11111. The new name is returned and opened by its absolute path.
    const QString edited = EditAttachment(ctx, wp, kJob, "P 03121234_0012399999 a.docx",
                                          [&](const QString& t) { status << t; });
    EXPECT_EQ(edited, "U 03121234_0012300456 a.docx") << "the job's transcriptionist ID";
    EXPECT_EQ(wp.opened, QStringList{QDir::current().absoluteFilePath("Documents/" + edited)});
    EXPECT_EQ(status.first(), "Opening the word processor.  Please wait ...");
    EXPECT_EQ(status.last(), "You can drag & drop files from the file manager");

    // Other files open with the desktop, or the text editor the user chose.
    EditAttachment(ctx, wp, kJob, "U 03121234_0012311111 b.txt", {});
    // With no text editor chosen, a .txt file goes to the desktop through the shell's open.
    EXPECT_EQ(shell.opened.size(), 1);
    dialogs.inputs = {QString("/usr/bin/gedit")};
    ChooseTextEditor(dialogs);
    // Once an editor is chosen, the file is started with that program; the recorded entry begins
    // with the editor path and a "|".
    EditAttachment(ctx, wp, kJob, "U 03121234_0012311111 b.txt", {});
    EXPECT_EQ(shell.started.size(), 1);
    EXPECT_TRUE(shell.started[0].startsWith("/usr/bin/gedit|"));

    // A P document in the list means it was not reviewed, so a warning is shown and the job keeps
    // its name.
    CloseAttachments(ctx, 0, {"P 03121234_0012399999 c.docx", edited});
    EXPECT_EQ(dialogs.shown.back().text.left(52),
              "Not all attached documents have been reviewed or edi");
    EXPECT_EQ(state.local.Row(0).caption, kJob);
    // With only U and done/ entries, the job goes from D~ to A~ and takes the settings' TransID
    // 11111.
    CloseAttachments(ctx, 0, {edited, "done/x.docx"});
    EXPECT_EQ(state.local.Row(0).caption, "A~03121234_0012311111.wav");
}

// The text editor's box shows the desktop's default application as an empty
// field and says so; the old system's "Write.exe" stands for it too.
TEST_F(AttachmentsTest, TheTextEditorBoxShowsTheDesktopDefaultAsEmpty) {
    const char* const prompt =
        "Select text editor|Select alternate text editor to open documents (empty: the "
        "desktop's default application)";
    // stored is the ini's TextEditor value, and shown is what the input field must be pre-filled
    // with.
    struct Case {
        const char* stored;  // nullptr: no key
        const char* shown;
    };
    const Case cases[] = {
        {nullptr, ""}, {"Write.exe", ""}, {"write.EXE", ""}, {"/usr/bin/gedit", "/usr/bin/gedit"}};
    for (const Case& c : cases) {
        // The ini is removed and rewritten for each case, so no case sees a value left by an
        // earlier one.
        QFile::remove("pagewright.ini");
        if (c.stored)
            TempCwd::Write("pagewright.ini",
                           QByteArray("[Startup]\r\nTextEditor=") + c.stored + "\r\n");
        dialogs.prompts.clear();
        dialogs.prefills.clear();
        ChooseTextEditor(dialogs);  // cancelled: nothing changes
        EXPECT_EQ(dialogs.prompts, QStringList{prompt});
        EXPECT_EQ(dialogs.prefills, QStringList{c.shown}) << (c.stored ? c.stored : "none");
    }
    // An emptied field is the desktop's default application.
    dialogs.inputs = {QString()};
    ChooseTextEditor(dialogs);
    TempCwd::Write("Documents/U 03121234_0012311111 b.txt");
    WorkflowContext ctx = Context();
    EditAttachment(ctx, wp, kJob, "U 03121234_0012311111 b.txt", {});
    EXPECT_TRUE(shell.started.isEmpty());
    EXPECT_EQ(shell.opened.size(), 1);
}

TEST_F(AttachmentsTest, DeleteGoesThroughTheArchiveRuleAndPrintSaysWhyItFailed) {
    TempCwd::Write("Documents/U 03121234_0012311111 a.docx");
    WorkflowContext ctx = Context();
    EXPECT_EQ(DeleteAttachment(ctx, ""), DeleteOutcome::Nothing);
    EXPECT_EQ(dialogs.shown.back().text, "Please select a file to delete.");
    // Declining the confirmation leaves the file in place.
    dialogs.answers = {MsgAnswer::No};
    EXPECT_EQ(DeleteAttachment(ctx, "U 03121234_0012311111 a.docx"), DeleteOutcome::Nothing);
    EXPECT_EQ(dialogs.shown.back().text,
              "Do you wish to delete the selected file \"Documents/U 03121234_0012311111 "
              "a.docx\"?");
    // With archiving on, the file leaves Documents and exactly one new subfolder appears under
    // Archive.
    state.settings.DoArchive = true;
    state.settings.ArchiveDir = QDir::current().absoluteFilePath("Archive");
    EXPECT_EQ(DeleteAttachment(ctx, "U 03121234_0012311111 a.docx"), DeleteOutcome::Deleted);
    EXPECT_FALSE(QFile::exists("Documents/U 03121234_0012311111 a.docx"));
    EXPECT_EQ(QDir("Archive").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    // Deleting the same name again reports it missing and asks for the window to close; a name
    // starting with ../ gets the same outcome.
    EXPECT_EQ(DeleteAttachment(ctx, "U 03121234_0012311111 a.docx"), DeleteOutcome::CloseWindow);
    EXPECT_EQ(dialogs.shown.back().text, "Word document not found.");
    EXPECT_EQ(DeleteAttachment(ctx, "../qorv.ini"), DeleteOutcome::CloseWindow);

    TempCwd::Write("Documents/U 03121234_0012311111 b.docx");
    PrintAttachment(ctx, wp, "U 03121234_0012311111 b.docx");
    EXPECT_EQ(wp.printed.size(), 1);
    // The word processor's failure text is shown to the user unchanged.
    EXPECT_EQ(dialogs.shown.back().text, "no printer");
    PrintAttachment(ctx, wp, "U 03121234_0012311111 b.txt");
    // A .txt name gets a message captioned Attachment.
    EXPECT_EQ(dialogs.shown.back().caption, "Attachment");
}

TEST_F(AttachmentsTest, MainWindowCommandsAttachAndMarkForQA) {
    // With MarkQA on, the external document is named P~ with the job's "~" kept, and the job moves
    // straight to M~ with TransID 11111.
    state.settings.MarkQA = true;
    const QString picked = outside.filePath("ext.doc");
    TempCwd::Write(picked, "doc");
    WorkflowContext ctx = Context();
    QString askedTitle;
    AttachExternalDocument(ctx, [&](const QString& title, const QString&) {
        askedTitle = title;
        return picked;
    });
    EXPECT_EQ(askedTitle, "Attach File");
    EXPECT_EQ(TempCwd::Read("Documents/P~03121234_0012311111ext.doc"), "doc");
    EXPECT_EQ(state.local.Row(0).caption, "M~03121234_0012311111.wav");

    // Attaching the same file a second time asks first, naming the existing attachment and the new
    // file; No is queued as the answer.
    dialogs.answers = {MsgAnswer::No};
    AttachExternalDocument(ctx, [&](const QString&, const QString&) { return picked; });
    EXPECT_EQ(dialogs.shown.back().text,
              "File already has attachment \"P~03121234_0012311111ext.doc\".\nDo you wish to add "
              "an additional attachment with \"ext.doc\"?");

    // Mark for QA: the document gets "P", the job "M"; a job without one is named.
    state.settings.MarkQA = false;
    // The attachment is renamed to U~, so marking for QA has to turn it back into P~.
    QFile::rename("Documents/P~03121234_0012311111ext.doc",
                  "Documents/U~03121234_0012311111ext.doc");
    // A second job with no attachment; SelectAllRows selects both jobs for marking.
    AddJob("D~03121299_0012300456.wav");
    state.local.SelectAllRows();
    dialogs.answers = {MsgAnswer::Yes};
    MarkAttachmentsForQA(ctx);
    EXPECT_TRUE(QFile::exists("Documents/P~03121234_0012311111ext.doc"));
    EXPECT_EQ(dialogs.shown.back().text, "Could not find attachment for D~03121299_0012300456.wav");
    EXPECT_EQ(state.local.Row(1).caption, "D~03121299_0012300456.wav");
}

TEST_F(AttachmentsTest, ToolsCommandsOpenTheFolderAndTheDocumentManager) {
    WorkflowContext ctx = Context();
    // The Documents folder is opened through the shell by its absolute path.
    ViewDocumentFolder(ctx);
    EXPECT_EQ(shell.opened, QStringList{QDir::current().absoluteFilePath("Documents")});
    PerUserStore store(outside.filePath("store.ini"));
    // Without UseInstallDir, AppDataDir is left unwritten; with it, the store gets DataFolder. The
    // program is started both times, as the two recorded starts show.
    OpenDocumentManager(ctx, store);
    EXPECT_EQ(store.ReadString("Settings", "AppDataDir"), "") << "only with UseInstallDir";
    state.settings.UseInstallDir = true;
    OpenDocumentManager(ctx, store);
    EXPECT_EQ(store.ReadString("Settings", "AppDataDir"), state.settings.DataFolder);
    EXPECT_EQ(shell.started, QStringList({"Pagewright|", "Pagewright|"}));
}

}  // namespace
