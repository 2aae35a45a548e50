/*
 * Drives the new-document dialog through its own widgets against a temporary data folder, then
 * checks the files it writes and what it asks the shell and the fake dialogs to do. SetUp writes
 * two templates holding merge fields, one voice file under type3 and a selected job row for it,
 * and gives the dialog a word processor with no office program to start. Each test prepares the
 * dialog for row 0 in a mode, shows it and clicks OK or another button. The last test runs the
 * transcribe command, whose windows are closed by zero-delay timers from inside their own event
 * loops.
 */
#include "ui/new_doc_dialog.h"
#include "jobs/header_file.h"
#include "jobs/job_row.h"
#include "support/docx_fixtures.h"
#include "ui/attachments_window.h"
#include "workflow/workflow_fakes.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

using namespace test;

class NewDocDialogTest : public ::testing::Test, protected WorkflowFakes {
protected:
    void SetUp() override {
        AppSettings& s = state.settings;
        // The folders and files below are made relative to the current directory, which is the
        // same temporary folder named here as the data folder.
        s.DataFolder = cwd.Path() + "/";
        // The job number takes these digits in place of its last five: D~03121234_0012300456.wav
        // gives the document P 03121234_0012311111 Lee, Ann.docx and, once marked, the caption
        // M~03121234_0012311111.wav.
        s.TransID = "11111";
        s.MarkQA = true;
        s.DefaultTemplate = "Consult.docx";
        s.DefaultAccount = "ENT Associates";
        // A negative default leaves the visit date box empty, as the first test checks.
        s.DefaultVisitDate = -1;
        // Names the label of the first misc field ("Ward:"); the second, left unset, keeps "Misc
        // Field 2:".
        s.MiscField1 = "Ward";
        for (const char* dir : {"type3", "Headers", "Documents", "Templates"}) QDir().mkpath(dir);
        DocxParts parts;
        parts.kind = DocxParts::Kind::Template;
        // Both templates share one body whose two merge fields become "Dear Ann of ENT Associates"
        // once merged.
        parts.body = Para(TextRun("Dear ") + SimpleField(" MERGEFIELD PatientFirstName ", "«F»") +
                          TextRun(" of ") + SimpleField(" MERGEFIELD Account ", "«A»"));
        ASSERT_TRUE(WriteDocx("Templates/Consult.docx", parts));
        // A second template gives the report type box two entries and lets a test switch away from
        // the default.
        ASSERT_TRUE(WriteDocx("Templates/Letter.docx", parts));
        TempCwd::Write("type3/D~03121234_0012300456.wav", "voice");
        JobRow row;
        row.caption = "D~03121234_0012300456.wav";
        SetRowText(row, 3, "type3");
        SetRowText(row, 7, "1KB");
        for (int c = 8; c <= 23; ++c) SetRowText(row, c, "");
        // The transcribe command in the last test acts on this selected row.
        row.selected = true;
        state.local.AddRow(row);
        DesktopWordProcessorOptions o;
        // A path to no program, so opening the document goes to the fake shell, whose list of
        // opened files the tests check.
        o.libreOffice = "/nonexistent/soffice";
        wp = std::make_unique<DesktopWordProcessor>(shell, o);
        // The services only borrow the word processor; the fixture owns it and outlives every
        // dialog.
        services.wp = wp.get();
    }
    std::unique_ptr<DesktopWordProcessor> wp;
    DocumentServices services;
};

TEST_F(NewDocDialogTest, CreateModeFillsDefaultsAndOkMakesTheDocument) {
    TfrmNewDoc dialog(Context(), services);
    dialog.Prepare(0, NewDocMode::Create);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Create New Word Document");
    EXPECT_EQ(dialog.cboReportType->count(), 2);
    EXPECT_EQ(dialog.cboReportType->currentText(), "Consult.docx");
    EXPECT_EQ(dialog.cboAccount->currentText(), "ENT Associates");
    EXPECT_EQ(dialog.cboAccount->count(), 3) << "the built-in accounts";
    EXPECT_EQ(dialog.cboDictatingPhysician->count(), 9);
    EXPECT_EQ(dialog.txtVisitDate->text(), "") << "a negative default leaves it empty";
    EXPECT_EQ(dialog.LabelText(hfMiscField1), "Ward:");
    EXPECT_EQ(dialog.LabelText(hfMiscField2), "Misc Field 2:");
    EXPECT_EQ(dialog.lblVoiceFileName->text(), "D~03121234_0012300456.wav");

    QTest::keyClicks(dialog.txtPatientFirstName, "Ann");
    QTest::keyClicks(dialog.txtPatientLastName, "Lee");
    // The header records the chosen template without its extension, "Letter".
    dialog.cboReportType->setCurrentIndex(dialog.cboReportType->findText("Letter.docx"));
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QString doc = "Documents/P 03121234_0012311111 Lee, Ann.docx";
    EXPECT_EQ(dialog.Result().documentPath, doc);
    EXPECT_EQ(VisibleText(ReadZipEntry(doc, "word/document.xml").value_or("")),
              "Dear Ann of ENT Associates");
    EXPECT_EQ(ReadHeaderValues(dialog.Result().headerPath)[hfReportType], "Letter");
    EXPECT_EQ(shell.opened, QStringList{QFileInfo(doc).absoluteFilePath()});
    // Nothing was asked or reported through the fake dialogs on the way.
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // The command's after-close step marks the job for QA.
    WorkflowContext ctx = Context();
    // Renames the row: the D~ prefix becomes M~ and the job number takes the TransID digits.
    AfterNewDocument(ctx, 0);
    EXPECT_EQ(state.local.Row(0).caption, "M~03121234_0012311111.wav");
}

// The main window steps aside for the new document only when a word
// processor really took it.
TEST_F(NewDocDialogTest, TheWindowIsMinimisedOnlyWhenTheDocumentOpened) {
    // The two passes use different first names, so each writes its own document rather than one
    // already there.
    for (const bool canOpen : {false, true}) {
        shell.canOpen = canOpen;
        // Cleared so the count checked at the end of a pass is that pass's alone.
        dialogs.shown.clear();
        QWidget mainWindow;
        mainWindow.show();
        TfrmNewDoc dialog(Context(), services, &mainWindow);
        dialog.Prepare(0, NewDocMode::Create);
        dialog.show();
        QTest::keyClicks(dialog.txtPatientFirstName, canOpen ? "Bo" : "Al");
        QTest::keyClicks(dialog.txtPatientLastName, "Lee");
        QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(QFile::exists(dialog.Result().documentPath));
        EXPECT_EQ(dialog.Result().opened, canOpen);
        EXPECT_EQ(mainWindow.isMinimized(), canOpen);
        // A document the shell cannot open is reported in one message.
        EXPECT_EQ(dialogs.shown.size(), canOpen ? 0 : 1);
    }
}

TEST_F(NewDocDialogTest, PropertiesShowTheHeaderAndAskAboutNewNames) {
    // A header for the job: Acme, Consult and 1/3/26 show below as account, report type and report
    // date.
    TempCwd::Write("Headers/_ 03121234_0012311111 Lee, Ann.hdr",
                   "\"Account\"\r\n\"Acme\",\"Consult\",\"Ann\",\"Lee\",\"M1\",\"P1\",\"Dr. X\","
                   "\"\",\"1/2/26\",\"1/3/26\",\"\",\"\",\"AB\"\r\n");
    WorkflowContext ctx = Context();
    // Refreshes row 0 so it finds the header just written, which Properties mode then reads.
    RefreshJobRow(ctx, 0);
    TfrmNewDoc dialog(Context(), services);
    dialog.Prepare(0, NewDocMode::Properties);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "File Properties");
    EXPECT_EQ(dialog.cboAccount->currentText(), "Acme");
    EXPECT_EQ(dialog.cboReportType->currentText(), "Consult.docx") << "matched without extension";
    EXPECT_EQ(dialog.lblReportDate->text(), "1/3/26");
    const QByteArray before = TempCwd::Read("Headers/_ 03121234_0012311111 Lee, Ann.hdr");
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // OK with nothing changed leaves the header byte for byte as it was.
    EXPECT_EQ(TempCwd::Read("Headers/_ 03121234_0012311111 Lee, Ann.hdr"), before);

    // The fake answers the next question with Yes.
    dialogs.answers = {MsgAnswer::Yes};
    dialog.cboAccount->setEditText("Acme");
    // Acme comes from the header but not from the account list, so leaving the box asks to add it;
    // Yes adds it to the box and to AcctList.txt.
    dialog.cboAccountExit();
    EXPECT_EQ(dialogs.shown.back().text,
              "\"Acme\" is not in the Account List.  Do you wish to add it?");
    EXPECT_GE(dialog.cboAccount->findText("Acme"), 0);
    EXPECT_TRUE(TempCwd::Read("AcctList.txt").contains("Acme\r\n"));

    QTest::mouseClick(dialog.btnHints, Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown.back().text.endsWith("To close the word processor, use Alt+F4."));
}

TEST_F(NewDocDialogTest, TranscribePlaysADownloadedJobAndOpensTheCreateDialog) {
    int plays = 0;
    services.playVoice = [&] { ++plays; };
    TfrmNewDoc newDoc(Context(), services);
    TfrmAttachments attachments(Context(), newDoc, services);
    QString shown;
    // Fires once the dialog's own modal loop runs, records the title and rejects, so the command
    // returns.
    QTimer::singleShot(0, &newDoc, [&] {
        shown = newDoc.windowTitle();
        newDoc.reject();
    });
    TranscribeSelected(newDoc, attachments, Context(), services);
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(shown, "Create New Word Document");
    // Rejecting without a document leaves the caption unchanged.
    EXPECT_EQ(state.local.Row(0).caption, "D~03121234_0012300456.wav") << "no document: no change";

    // With a document the same command shows the attachments instead.
    TempCwd::Write("Documents/U 03121234_0012311111 a.docx");
    QTimer::singleShot(0, &attachments, [&] {
        shown = attachments.windowTitle();
        attachments.reject();
    });
    TranscribeSelected(newDoc, attachments, Context(), services);
    EXPECT_EQ(plays, 2);
    EXPECT_EQ(shown, "Attachments for D~03121234_0012300456.wav");
    EXPECT_EQ(state.local.Row(0).caption, "M~03121234_0012311111.wav") << "all reviewed on close";
}

}  // namespace
}  // namespace telvanto
