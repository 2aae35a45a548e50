// The shared lists and templates exchanged with a real FTP server's
// "templates" folder.
#include "workflow/templates_and_lists.h"
#include "workflow/connect_fixture.h"
#include "workflow/workflow_fakes.h"

#include <QDir>

namespace telvanto {
namespace {

using namespace test;

// Gathers the text of every dialog the fake recorded, in the order shown, so a step's whole run of
// messages can be compared with one QStringList.
QStringList Texts(const FakeDialogs& d) {
    QStringList t;
    for (const auto& m : d.shown) t << m.text;
    return t;
}

// One fixture and one connection carry the steps in order: a refused download while offline, a
// list merge, a failed download, a list upload, then a template's upload, listing, download, batch
// download and delete, and finally an empty listing.
TEST(SettingsLists, ListsAndTemplatesTravelThroughTheServersTemplatesFolder) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    WorkflowContext& ctx = f.ctx;
    // The list starts from the built-in names, so the merge can be checked by count: after the two
    // downloaded names are merged the list holds 10 entries, and the new name ends it.
    QStringList physicians = Physicians().builtIn;

    // Nothing without a connection.
    EXPECT_FALSE(DownloadNames(ctx, Physicians(), physicians));
    // Offline, the connection notice is the only message, and no question about downloading is
    // asked.
    EXPECT_EQ(
        Texts(f.dialogs),
        QStringList({"You must be connected to the FTP site in order to use this function."}));
    ASSERT_EQ(f.Connect(), ConnectOutcome::Connected);

    // A downloaded list merges into the local one; nothing local goes.
    f.Put("templates/DocList.txt", "ann smith, rn\r\nZed Young, M.D.\r\n");
    // Clearing the recorded dialogs before each step means Texts sees only that step's messages.
    f.dialogs.shown.clear();
    EXPECT_TRUE(DownloadNames(ctx, Physicians(), physicians));
    EXPECT_EQ(Texts(f.dialogs),
              QStringList({"Do you wish to download the physician list from the FTP site?",
                           "Physician list successfully downloaded."}));
    EXPECT_EQ(physicians.size(), 10);
    EXPECT_EQ(physicians.last(), "Zed Young, M.D.");
    // The local DocList.txt is rewritten with CRLF line ends, and DocList.tmp is gone afterwards.
    EXPECT_TRUE(TempCwd::Read("DocList.txt").endsWith("Zed Young, M.D.\r\n"));
    EXPECT_FALSE(QFile::exists("DocList.tmp"));
    EXPECT_EQ(f.progress.fileNames.last(), "FileName:  (Physician List)");
    EXPECT_EQ(f.progress.fileCounts.last(), "Tranferring File:  1 of 1");
    EXPECT_FALSE(f.progress.visible);

    // A list the server does not have: the failure is told, the list stays.
    QStringList accounts = Accounts().builtIn;
    f.dialogs.shown.clear();
    // The server has no AcctList.txt, so DownloadNames returns false, its last message reports the
    // failure, and the local list is left exactly as built in.
    EXPECT_FALSE(DownloadNames(ctx, Accounts(), accounts));
    EXPECT_EQ(Texts(f.dialogs).last(), "Unable to download accounts list.");
    EXPECT_EQ(accounts, Accounts().builtIn);

    TempCwd::Write("AcctList.txt", "Mine\r\n");
    f.dialogs.shown.clear();
    UploadNames(ctx, Accounts());
    EXPECT_EQ(Texts(f.dialogs),
              QStringList({"Do you wish to upload the accounts list for others to share?",
                           "Accounts list successfully uploaded."}));
    // The server's copy is byte-for-byte what was written locally, CRLF included.
    EXPECT_EQ(TempCwd::Read(f.Root() + "/templates/AcctList.txt"), "Mine\r\n");

    // Templates: upload, list (documents only), download, delete.
    TempCwd::Write("Templates/Op Note.doc", "template");
    f.dialogs.shown.clear();
    // Index -1 means nothing is selected, so only the prompt to select is shown and nothing is
    // sent. Index 0 then uploads the first name after one question.
    UploadTemplate(ctx, {"Op Note.doc"}, -1);
    UploadTemplate(ctx, {"Op Note.doc"}, 0);
    EXPECT_EQ(Texts(f.dialogs), QStringList({"Please select template to upload.",
                                             "Do you wish to upload \"Op Note.doc for others to "
                                             "share?",
                                             "Template successfully uploaded."}));
    EXPECT_EQ(f.dialogs.shown.last().caption, "Export Templates");
    EXPECT_EQ(TempCwd::Read(f.Root() + "/templates/Op Note.doc"), "template");

    // DocList.txt and AcctList.txt are in the same server folder, yet only the document is listed.
    const std::optional<QStringList> found = ListServerTemplates(ctx);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, QStringList({"Op Note.doc"}));
    // The local copy is removed so the download has to recreate it.
    QFile::remove("Templates/Op Note.doc");
    f.dialogs.shown.clear();
    DownloadServerTemplate(ctx, "Op Note.doc");
    EXPECT_EQ(TempCwd::Read("Templates/Op Note.doc"), "template");
    EXPECT_EQ(Texts(f.dialogs).last(), "Op Note.doc was downloaded.");
    // The download question offers No as its default button.
    EXPECT_EQ(f.dialogs.shown[0].defaultButton, MsgAnswer::No);
    // All at once: one question, one summary that names what did not come.
    f.Put("templates/Consult.docx", "consult");
    QFile::remove("Templates/Op Note.doc");
    f.dialogs.shown.clear();
    EXPECT_EQ(DownloadAllServerTemplates(ctx, {"Op Note.doc", "Consult.docx", "Gone.docx"}), 2);
    EXPECT_EQ(Texts(f.dialogs),
              QStringList({"Do you wish to download all 3 templates from the FTP site?  Templates "
                           "of the same name here are replaced.",
                           "2 of 3 templates were downloaded.  Not downloaded: Gone.docx."}));
    EXPECT_EQ(TempCwd::Read("Templates/Op Note.doc"), "template");
    EXPECT_EQ(TempCwd::Read("Templates/Consult.docx"), "consult");
    // The progress count reaches 3 of 3 even though one file failed, so every name passes through
    // the dialog.
    EXPECT_EQ(f.progress.fileCounts.last(), "Tranferring File:  3 of 3");
    EXPECT_FALSE(f.progress.visible);
    // Consult.docx is removed so that, once Op Note.doc is deleted, the folder holds only the two
    // list files. The last listing therefore finds no templates, because list files do not count
    // as templates.
    QFile::remove(f.Root() + "/templates/Consult.docx");
    EXPECT_TRUE(DeleteServerTemplate(ctx, "Op Note.doc"));
    EXPECT_FALSE(QFile::exists(f.Root() + "/templates/Op Note.doc"));
    EXPECT_EQ(Texts(f.dialogs).last(), "Template was deleted.");

    f.dialogs.shown.clear();
    EXPECT_FALSE(ListServerTemplates(ctx).has_value());
    EXPECT_EQ(Texts(f.dialogs), QStringList({"No templates were found."}));
    EXPECT_EQ(f.dialogs.shown[0].caption, "Import Templates");
}

// The blank master template is looked for beside the program (a build runs
// as it is) and then where an installation keeps the program's data.
TEST(SettingsLists, TheMasterTemplateBesideTheProgramOrInstalledWithIt) {
    // Every relative path below resolves inside this temporary working folder.
    TempCwd cwd;
    TempCwd::Write("build/Master.Doc", "built");
    TempCwd::Write("usr/share/telvanto-transcriptionist/Master.Doc", "installed");
    // An empty usr/bin stands for an installed program folder. Its master template is the one
    // under usr/share/telvanto-transcriptionist, not one beside it.
    ASSERT_TRUE(QDir().mkpath("usr/bin"));
    EXPECT_EQ(TempCwd::Read(MasterTemplatePath(cwd.Path() + "/build")), "built");
    EXPECT_EQ(TempCwd::Read(MasterTemplatePath(cwd.Path() + "/usr/bin")), "installed");
    // Neither place holds a master template, so the path comes back empty.
    EXPECT_EQ(MasterTemplatePath(cwd.Path() + "/elsewhere"), "");

    // Add copies it under the name chosen, in "Templates/" only.
    WorkflowFakes f;
    // AddTemplate copies into Templates/, so that folder has to exist first.
    QDir().mkpath("Templates");
    QStringList names;
    // The master found from usr/bin is copied under the chosen file's name alone; the /somewhere
    // folder plays no part. The bare name is then appended to the list.
    EXPECT_TRUE(AddTemplate(names, cwd.Path() + "/usr/bin", "/somewhere/New.docx", f.dialogs));
    EXPECT_EQ(names, QStringList{"New.docx"});
    EXPECT_EQ(TempCwd::Read("Templates/New.docx"), "installed");
    // With no master template to copy, AddTemplate returns false and shows a single error message.
    EXPECT_FALSE(AddTemplate(names, cwd.Path() + "/elsewhere", "Other.docx", f.dialogs));
    EXPECT_EQ(Texts(f.dialogs), QStringList{"Error creating template."});
}

}  // namespace
}  // namespace telvanto
