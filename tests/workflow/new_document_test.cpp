/*
 * Tests the new-document workflow: writing and reading header files, building companion file
 * names, choosing a free document path, preparing the dialog's defaults, the OK step that writes a
 * header and merges a template into a document, the after-close rename of the job, transcribe
 * planning and list loading. The NewDocumentTest fixture builds a working folder with one template
 * and one selected job row. Its tests call PrepareNewDoc, NewDocOk and AfterNewDocument in that
 * order, the way the dialog does. Shell and dialog fakes record what was opened and shown, so
 * tests check those records. A final round trip runs against a server and is guarded by
 * TELVANTO_NEED_SERVER.
 */
#include "workflow/new_document.h"
#include "jobs/header_file.h"
#include "jobs/job_row.h"
#include "support/docx_fixtures.h"
#include "workflow/attachments.h"
#include "workflow/connect_fixture.h"
#include "workflow/download.h"
#include "workflow/status_sync.h"
#include "workflow/templates_and_lists.h"
#include "workflow/upload.h"
#include "workflow/workflow_fakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace telvanto;
using namespace telvanto::test;

namespace {

// The naming tests show how this name is rewritten: the "D~" prefix becomes "U " for a document,
// and the five digits after "00123" are replaced by TransID, so 0012300456 becomes 0012311111.
const QString kJob = QStringLiteral("D~03121234_0012300456.wav");

// Three merge fields in two paragraphs. The first-name field's instruction is split over two
// pieces of a complex field, so the merge must join the pieces before it can match
// "PatientFirstName". The «L», «F» and «A» results are what the merge replaces, giving "Patient:
// van Dyke, Mary|Account: General Hospital".
DocxParts ConsultTemplate() {
    DocxParts parts;
    parts.kind = DocxParts::Kind::Template;
    parts.body = Para(TextRun("Patient: ") + SimpleField(" MERGEFIELD PatientLastName ", "«L»") +
                      TextRun(", ") + ComplexField({" MERGEFIELD Patient", "FirstName "}, "«F»")) +
                 Para(TextRun("Account: ") + SimpleField(" MERGEFIELD Account ", "«A»"));
    return parts;
}

class NewDocumentTest : public ::testing::Test, protected WorkflowFakes {
protected:
    void SetUp() override {
        // The trailing slash matters: the missing-template message expected below is DataFolder
        // followed directly by "Templates/Missing.docx".
        state.settings.DataFolder = QDir::currentPath() + u'/';
        state.settings.TransID = "11111";
        state.settings.MarkQA = false;
        state.settings.CreateNewDoc = true;
        state.settings.DefaultAccount = "General Hospital";
        state.settings.DefaultTemplate = "Consult.docx";
        state.settings.DefaultVisitDate = 1;
        state.settings.TransInitials = "JQ";
        for (const char* dir : {"type3", "Headers", "Documents/Done", "Templates"})
            QDir().mkpath(dir);
        ASSERT_TRUE(WriteDocx("Templates/Consult.docx", ConsultTemplate()));
        AddJob(kJob);
    }
    // Writes a 2048-byte voice file so the "2KB" size text matches the file. Columns 11 to 23
    // start empty, and AfterNewDocument later fills column 14 with the last name. The row is
    // selected so PlanTranscribe picks it. Returns the index from AddRow.
    int AddJob(const QString& name) {
        TempCwd::Write("type3/" + name, QByteArray(2048, 'x'));
        JobRow row;
        row.caption = name;
        SetRowText(row, 3, "type3");
        SetRowText(row, 7, "2KB");
        SetRowText(row, 9, "12/3/2026 10:00");
        for (int c = 11; c <= 23; ++c) SetRowText(row, c, "");
        row.selected = true;
        return state.local.AddRow(row);
    }
    // Values as typed into the dialog. The first name is padded with spaces to check trimming: the
    // header holds "Mary" and the document name ends "van Dyke, Mary". The report type keeps its
    // ".docx", but the header stores it as "Consult".
    HeaderRecord Entered() {
        HeaderRecord v;
        v[hfAccount] = "General Hospital";
        v[hfReportType] = "Consult.docx";
        v[hfPatientFirstName] = " Mary ";
        v[hfPatientLastName] = "van Dyke";
        v[hfVisitDate] = "12/2/26";
        v[hfReportDate] = "12/3/26";
        v[hfTransInitials] = "JQ";
        return v;
    }
    NewDocJob Job(int row = 0) { return JobOfRow(state.local, row); }
    // Points the LibreOffice path at a file that does not exist, so no office program starts and
    // opening goes through the shell fake.
    DesktopWordProcessorOptions NoOffice() {
        DesktopWordProcessorOptions o;
        o.libreOffice = "/nonexistent/soffice";
        return o;
    }
};

// A field-name line of 13 quoted names, then a value line, each ending in CRLF. Embedded quotes
// are doubled and commas stay inside the quotes. CR and LF inside a value each become a space, so
// "two\r\nlines" turns into "two  lines" with two spaces.
TEST(HeaderWriter, WritesTheTwoLinesTheReaderReadsBack) {
    HeaderRecord v;
    v[hfAccount] = "General Hospital";
    v[hfReportType] = "Consult";
    v[hfPatientFirstName] = "Mary \"Molly\"";
    v[hfPatientLastName] = "van Dyke, Jr.";
    v[hfMiscField1] = "two\r\nlines";
    v[hfTransInitials] = "JQ";
    const QByteArray expected =
        "\"Account\",\"ReportType\",\"PatientFirstName\",\"PatientLastName\",\"MedRecNo\","
        "\"PatientNo\",\"DictatingPhysician\",\"AttendingPhysician\",\"VisitDate\","
        "\"ReportDate\",\"MiscField1\",\"MiscField2\",\"TransInitials\"\r\n"
        "\"General Hospital\",\"Consult\",\"Mary \"\"Molly\"\"\",\"van Dyke, Jr.\",\"\",\"\","
        "\"\",\"\",\"\",\"\",\"two  lines\",\"\",\"JQ\"\r\n";
    EXPECT_EQ(HeaderFileBytes(v), expected);

    TempCwd cwd;
    QString error;
    // The file holds exactly the HeaderFileBytes output. Reading it back gives 13 values with the
    // doubled quotes undone.
    ASSERT_TRUE(WriteHeaderFile("job.hdr", v, &error)) << error.toStdString();
    EXPECT_EQ(TempCwd::Read("job.hdr"), expected);
    const QStringList back = ReadHeaderValues("job.hdr");
    ASSERT_EQ(back.size(), 13);
    EXPECT_EQ(back[hfPatientFirstName], "Mary \"Molly\"") << "a quote survives the round trip";
    EXPECT_EQ(back[hfPatientLastName], "van Dyke, Jr.");
    EXPECT_EQ(back[hfTransInitials], "JQ");

    // A write into a folder that does not exist returns false, and the error names the path.
    EXPECT_FALSE(WriteHeaderFile("no/such/folder/job.hdr", v, &error));
    EXPECT_TRUE(error.contains("no/such/folder/job.hdr"));
}

// Documents get "U ", or "P " when markQA is set. Headers always get "_ ". In every case the five
// job digits become TransID. The ".dss" name keeps its trailing "01" after the replaced digits.
// Path separators and the tab in a typed part become underscores.
TEST(NamingRule, BuildsHeaderAndDocumentNames) {
    struct Case {
        QString voice;
        bool header, markQA;
        QString part, ext, expected;
    } cases[] = {
        {"D~03121234_0012300456.wav", false, false, "van Dyke, Mary", ".docx",
         "U 03121234_0012311111 van Dyke, Mary.docx"},
        {"D~03121234_0012300456.wav", false, true, "X", ".docx", "P 03121234_0012311111 X.docx"},
        {"D~03121234_0012300456.wav", true, true, "X", ".hdr", "_ 03121234_0012311111 X.hdr"},
        {"D 03121234_001230045601 .dss", false, false, "a", ".docx",
         "U 03121234_001231111101 a.docx"},
        // Typed names never become folders.
        {"D~03121234_0012300456.wav", false, false, "../../etc/x\ty", ".docx",
         "U 03121234_0012311111 .._.._etc_x_y.docx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobCompanionName(c.voice, c.header, c.markQA, "11111", c.part, c.ext), c.expected)
            << c.voice.toStdString();
}

// The plain name is used if it is free. Otherwise the first free " (n)" is used, starting at 2.
// With the plain name and (2) taken, (3) is returned. Once 2 to 99 are all taken, the result is
// empty and no path is offered.
TEST(NamingRule, NeverReplacesAnExistingDocument) {
    TempCwd cwd;
    QDir().mkpath("Documents");
    EXPECT_EQ(FreeDocumentPath("Documents", "U a.docx"), "Documents/U a.docx");
    TempCwd::Write("Documents/U a.docx");
    TempCwd::Write("Documents/U a (2).docx");
    EXPECT_EQ(FreeDocumentPath("Documents", "U a.docx"), "Documents/U a (3).docx");
    for (int n = 3; n <= 99; ++n) TempCwd::Write(QString("Documents/U a (%1).docx").arg(n));
    EXPECT_FALSE(FreeDocumentPath("Documents", "U a.docx")) << "all 99 taken: nothing is made";
}

TEST_F(NewDocumentTest, CreateShowsDefaultsAndTranscribeMakesTheMergedDocument) {
    // The digits in this merge-text name differ from the job's in the five replaced places, yet
    // its text is still merged, so the lookup does not depend on those digits.
    TempCwd::Write("Documents/U~03121234_0012399999_wav.txt", "Dictated text.");
    const NewDocSetup setup =
        PrepareNewDoc(state.settings, state.users, Job(), NewDocMode::Create, Physicians().builtIn,
                      Accounts().builtIn, false, QDate(2026, 12, 3));
    EXPECT_EQ(setup.caption, "Create New Word Document");
    EXPECT_EQ(setup.reportTypes, QStringList{"Consult.docx"});
    EXPECT_EQ(setup.values[hfAccount], "General Hospital");
    EXPECT_EQ(setup.values[hfReportType], "Consult.docx");
    // An unknown dictator ID leaves the dictating physician empty rather than filling in a
    // built-in name.
    EXPECT_EQ(setup.values[hfDictatingPhysician], "") << "an unknown dictator ID stays out";
    EXPECT_EQ(setup.values[hfTransInitials], "JQ");
    EXPECT_FALSE(setup.values[hfVisitDate].isEmpty());
    EXPECT_EQ(setup.labels[hfPatientNo], "Patient No.");
    EXPECT_EQ(setup.labels[hfMiscField1], "Misc Field 1:");
    EXPECT_EQ(setup.voiceFileSize, "2KB");

    DesktopWordProcessor wp(shell, NoOffice());
    WorkflowContext ctx = Context();
    // NewDocOk checks the values, writes the header, merges the template with the dictated text
    // and opens the result. close tells the dialog it may close.
    const NewDocResult r =
        NewDocOk(ctx, wp, Job(), NewDocMode::Create, Entered(), {}, setup.specialLayout);
    ASSERT_TRUE(r.close);
    EXPECT_EQ(r.headerPath, "Headers/_ 03121234_0012311111 van Dyke, Mary.hdr");
    EXPECT_EQ(r.documentPath, "Documents/U 03121234_0012311111 van Dyke, Mary.docx");
    // The stored values are trimmed, and the report type is stored without its extension.
    EXPECT_TRUE(TempCwd::Read(r.headerPath)
                    .endsWith("\"General Hospital\",\"Consult\",\"Mary\",\"van Dyke\",\"\",\"\","
                              "\"\",\"\",\"12/2/26\",\"12/3/26\",\"\",\"\",\"JQ\"\r\n"));
    const auto xml = ReadZipEntry(r.documentPath, "word/document.xml");
    ASSERT_TRUE(xml);
    // VisibleText joins paragraphs with "|". The dictated text becomes the first paragraph, ahead
    // of the template's merged paragraphs.
    EXPECT_EQ(VisibleText(*xml),
              "Dictated text.|Patient: van Dyke, Mary|Account: General Hospital");
    EXPECT_EQ(shell.opened, QStringList{QFileInfo(r.documentPath).absoluteFilePath()});
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // The main window's after-close step: the job now has a document.
    AfterNewDocument(ctx, 0);
    EXPECT_EQ(state.local.Row(0).caption, "A~03121234_0012311111.wav");
    EXPECT_TRUE(QFile::exists("type3/A~03121234_0012311111.wav"));
    EXPECT_EQ(state.local.Row(0).Text(14), "van Dyke");

    // A second document for the job gets the next free name, the header is reused.
    const NewDocResult again = NewDocOk(ctx, wp, Job(), NewDocMode::Create, Entered(), {}, false);
    EXPECT_EQ(again.headerPath, r.headerPath);
    EXPECT_EQ(again.documentPath, "Documents/U 03121234_0012311111 van Dyke, Mary (2).docx");
}

// No word processor on the desktop: the merged document and the job's new
// state are kept, the user is told what is missing, and nothing says opened.
TEST_F(NewDocumentTest, WithoutAWordProcessorTheDocumentIsKeptAndTheUserTold) {
    shell.canOpen = false;
    DesktopWordProcessor wp(shell, NoOffice());
    WorkflowContext ctx = Context();
    const NewDocResult r = NewDocOk(ctx, wp, Job(), NewDocMode::Create, Entered(), {}, false);
    EXPECT_TRUE(r.close);
    EXPECT_FALSE(r.opened);
    EXPECT_TRUE(QFile::exists(r.documentPath));
    EXPECT_TRUE(shell.opened.isEmpty());
    ASSERT_EQ(dialogs.shown.size(), 1);
    // The warning names the package to install, so the user can act on it without a word
    // processor.
    EXPECT_TRUE(dialogs.shown[0].text.contains("apt install libreoffice-writer"))
        << dialogs.shown[0].text.toStdString();
    EXPECT_EQ(dialogs.shown[0].icon, MsgIcon::Warning);
    AfterNewDocument(ctx, 0);
    EXPECT_EQ(state.local.Row(0).caption, "A~03121234_0012311111.wav");
}

TEST_F(NewDocumentTest, OkChecksBeforeWritingAnything) {
    DesktopWordProcessor wp(shell, NoOffice());
    WorkflowContext ctx = Context();
    HeaderRecord v = Entered();
    v[hfReportType] = "Missing.docx";
    // A report type that is not in Templates is refused before anything is written, and the dialog
    // stays open.
    EXPECT_FALSE(NewDocOk(ctx, wp, Job(), NewDocMode::Create, v, {}, false).close);
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_EQ(dialogs.shown[0].text, "Template \"" + state.settings.DataFolder +
                                         "Templates/Missing.docx\" does not exist.  Please select "
                                         "a valid Report Type.");
    // Even though this path leads back to the same existing template, a report type with path
    // parts is refused.
    v[hfReportType] = "../Templates/Consult.docx";
    EXPECT_FALSE(NewDocOk(ctx, wp, Job(), NewDocMode::Create, v, {}, false).close);

    v = Entered();
    // Whitespace alone counts as empty. Answering No to the prompt keeps the dialog open.
    v[hfPatientFirstName] = "  ";
    dialogs.answers = {MsgAnswer::No};
    EXPECT_FALSE(NewDocOk(ctx, wp, Job(), NewDocMode::Create, v, {}, false).close);
    EXPECT_EQ(dialogs.shown.back().text,
              "Patient First Name field is empty.  Do you wish to continue?");
    // None of the refused attempts left a header or a document behind.
    EXPECT_TRUE(QDir("Headers").isEmpty());
    EXPECT_TRUE(QDir("Documents").entryList(QDir::Files).isEmpty());
}

TEST_F(NewDocumentTest, ADamagedTemplateIsNamedAndMakesNoDocument) {
    TempCwd::Write("Templates/Broken.docx", "PK\x03\x04 not really a package");
    DesktopWordProcessor wp(shell, NoOffice());
    WorkflowContext ctx = Context();
    HeaderRecord v = Entered();
    v[hfReportType] = "Broken.docx";
    // A damaged template still lets the dialog close. No document path is returned, the message
    // names the template, and nothing appears in Documents or is opened.
    const NewDocResult r = NewDocOk(ctx, wp, Job(), NewDocMode::Create, v, {}, false);
    EXPECT_TRUE(r.close);
    EXPECT_TRUE(r.documentPath.isEmpty());
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.contains("Broken.docx"))
        << dialogs.shown[0].text.toStdString();
    EXPECT_TRUE(QDir("Documents").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(shell.opened.isEmpty());
}

TEST_F(NewDocumentTest, PropertiesWriteOnlyWhenSomethingChanged) {
    DesktopWordProcessor wp(shell, NoOffice());
    WorkflowContext ctx = Context();
    NewDocSnapshot snap;
    // The snapshot holds the trimmed values from when the dialog opened. Properties mode compares
    // against it, so unchanged input writes nothing.
    for (size_t k = 0; k < snap.values.size(); ++k) snap.values[k] = Entered()[k].trimmed();
    EXPECT_TRUE(NewDocOk(ctx, wp, Job(), NewDocMode::Properties, Entered(), snap, false).close);
    EXPECT_TRUE(QDir("Headers").isEmpty()) << "unchanged: nothing written";

    TempCwd::Write("Documents/U 03121234_0012311111 x.docx");
    HeaderRecord v = Entered();
    v[hfMedRecNo] = "MR-5";
    // Only the header is rewritten. A notice says the fields inside the existing document do not
    // update themselves, and no document is made or opened.
    const NewDocResult r = NewDocOk(ctx, wp, Job(), NewDocMode::Properties, v, snap, false);
    EXPECT_TRUE(r.close);
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].text.startsWith("Modified fields are not automatically updated"));
    EXPECT_EQ(ReadHeaderValues(r.headerPath)[hfMedRecNo], "MR-5");
    EXPECT_TRUE(r.documentPath.isEmpty());
    EXPECT_TRUE(shell.opened.isEmpty());
}

TEST_F(NewDocumentTest, LayoutsAndNamePartsFollowTheSettings) {
    // FMS relabels Patient No. The MiscField2 setting becomes that field's label with a colon
    // added.
    state.settings.FMS = true;
    state.settings.MiscField2 = "Claim";
    NewDocSetup s =
        PrepareNewDoc(state.settings, state.users, Job(), NewDocMode::Create, {}, {}, false);
    EXPECT_EQ(s.labels[hfPatientNo], "Consultant ID:");
    EXPECT_EQ(s.labels[hfMiscField2], "Claim:");
    DesktopWordProcessor wp(shell, NoOffice());
    WorkflowContext ctx = Context();
    HeaderRecord v = Entered();
    v[hfPatientNo] = "C7 ";
    // Under FMS, the Patient No. value leads the name part and is joined to the patient name by an
    // underscore.
    EXPECT_EQ(NewDocOk(ctx, wp, Job(), NewDocMode::Create, v, {}, false).documentPath,
              "Documents/U 03121234_0012311111 C7 _ van Dyke, Mary.docx");

    state.settings.FMS = false;
    state.settings.WebUser = "qs020";
    // This WebUser turns on the special layout, which relabels Account, Patient No. and Trans
    // Initials.
    s = PrepareNewDoc(state.settings, state.users, Job(), NewDocMode::Create, {}, {}, false);
    ASSERT_TRUE(s.specialLayout);
    EXPECT_EQ(s.labels[hfAccount], "Halvern:");
    EXPECT_EQ(s.labels[hfPatientNo], "WCB Claim Number:");
    EXPECT_EQ(s.labels[hfTransInitials], "Trans Initials:");
    v[hfMiscField2] = "M2";
    v[hfMedRecNo] = "R9";
    // With specialLayout set, the name part is MiscField2 then MedRecNo, before the patient name.
    // Patient No. is left out even though it still holds "C7 ".
    EXPECT_EQ(NewDocOk(ctx, wp, Job(), NewDocMode::Create, v, {}, true).documentPath,
              "Documents/U 03121234_0012311111 M2 R9 van Dyke, Mary.docx");
}

TEST_F(NewDocumentTest, TemplatesAreRenamedToTheFormatTheyHold) {
    TempCwd::Write("Templates/Old.docx", QByteArray("\xD0\xCF\x11\xE0", 4));
    TempCwd::Write("Templates/New.doc", "PK\x03\x04");
    TempCwd::Write("Templates/Short.doc", "P");
    TempCwd::Write("Templates/Taken.doc", "PK\x03\x04");
    TempCwd::Write("Templates/Taken.docx", "PK\x03\x04");
    TempCwd::Write("Templates/.hidden.doc", "PK");
    // Each file is listed by the format its leading bytes show. Old.docx shows as Old.doc and
    // New.doc as New.docx. Short.doc is too short to tell and stays. Taken.doc keeps its name
    // because Taken.docx already exists. Hidden files are left out, and the list is sorted.
    EXPECT_EQ(RefreshReportTypes(), QStringList({"Consult.docx", "New.docx", "Old.doc", "Short.doc",
                                                 "Taken.doc", "Taken.docx"}));
}

TEST_F(NewDocumentTest, ListsComeFromTheirFilesAndThePermissions) {
    // DocList.txt gives one physician per CRLF line.
    TempCwd::Write("DocList.txt", "Dr. A\r\nDr. B\r\n");
    // Records: ID 1-5, name 6-30, the user's kind at 35-36 ("01" physician).
    const auto record = [](const QString& id, const QString& name, const QString& kind) {
        return id + name.leftJustified(25) + "0101" + kind + "0000000N";
    };
    TempCwd::Write("perm.dat", ("[Startup]\r\nU0=" + record("22222", "Dr. Perm Physician", "01") +
                                "\r\nU1=" + record("33333", "Typist", "02") + "\r\n")
                                   .toUtf8());
    // Permission-file users of kind "01" are added after the list file and the typist is skipped.
    // The built-in list is not included once the file list exists. With no account file, the
    // built-in accounts are returned.
    EXPECT_EQ(LoadPhysicianList({"Built in"}),
              QStringList({"Dr. A", "Dr. B", "Dr. Perm Physician"}));
    EXPECT_EQ(LoadAccountList({"Built in"}), QStringList{"Built in"});

    QStringList names = {"Dr. A"};
    dialogs.answers = {MsgAnswer::Yes};
    // A name already in the list, ignoring case, is not offered, and false is returned.
    EXPECT_FALSE(OfferNewPhysician("dr. a", names, dialogs)) << "case is ignored";
    // After the user answers Yes, the new name is added and appended to DocList.txt with a CRLF.
    EXPECT_TRUE(OfferNewPhysician("Dr. C", names, dialogs));
    EXPECT_EQ(dialogs.shown.back().text,
              "\"Dr. C\" is not in the Physician List.  Do you wish to add it?");
    EXPECT_EQ(TempCwd::Read("DocList.txt"), "Dr. A\r\nDr. B\r\nDr. C\r\n");
}

// A "D" job opens a new document only when CreateNewDoc is set, and is played either way. An
// existing document for the job opens Attachments unless merge text waits. A "U" job opens
// Properties and an "A" job only plays, unless it has attachments.
TEST_F(NewDocumentTest, TranscribeChoosesWhatTheJobNeeds) {
    struct Case {
        QString job;
        bool attachment, mergeText, createNew;
        TranscribePlan::Open open;
        bool play;
    } cases[] = {
        {"D~03121234_0012300456.wav", false, false, true, TranscribePlan::Open::NewDocument, true},
        {"D~03121234_0012300456.wav", false, false, false, TranscribePlan::Open::Nothing, true},
        {"D~03121234_0012300456.wav", true, false, true, TranscribePlan::Open::Attachments, true},
        {"D~03121234_0012300456.wav", true, true, true, TranscribePlan::Open::NewDocument, true},
        {"U~03121234_0012300456.wav", false, false, true, TranscribePlan::Open::Properties, false},
        {"A~03121234_0012300456.wav", false, false, true, TranscribePlan::Open::PlayOnly, false},
        {"A~03121234_0012300456.wav", true, true, true, TranscribePlan::Open::Attachments, false},
    };
    WorkflowContext ctx = Context();
    for (const Case& c : cases) {
        // Each case starts from an empty job list and an empty Documents folder, so files from one
        // case cannot steer the next.
        state.local.Clear();
        QDir("Documents").removeRecursively();
        QDir().mkpath("Documents");
        AddJob(c.job);
        if (c.attachment) TempCwd::Write("Documents/~$lock.docx");
        if (c.attachment) TempCwd::Write("Documents/U 03121234_0012311111 a.docx");
        if (c.mergeText) TempCwd::Write("Documents/U~03121234_0012300456_wav.txt");
        state.settings.CreateNewDoc = c.createNew;
        const TranscribePlan p = PlanTranscribe(ctx);
        EXPECT_EQ(p.open, c.open) << c.job.toStdString() << c.attachment << c.mergeText;
        EXPECT_EQ(p.playFirst, c.play);
    }
    state.local.ClearSelection();
    // With nothing selected, no row is chosen and the user is asked to select a file.
    EXPECT_EQ(PlanTranscribe(ctx).row, -1);
    EXPECT_EQ(dialogs.shown.back().text, "Please select a file to transcribe.");
}

// The whole way of a job through this program against a real server: download,
// Transcribe (the merged document with the dictated text), an attached file,
// upload; the server then holds what was made here.
TEST(DocumentRoundTrip, DownloadTranscribeAttachUpload) {
    ConnectFixture f;
    TELVANTO_NEED_SERVER(f);
    // The server's folder as seen on the local disk, where the test plants files and checks
    // results.
    const QString type1 = f.Root() + "/type1";
    // The server may run as another user: it renames and writes here.
    const auto put = [&](const QString& name, const QByteArray& data) {
        f.Put("type1/" + name, data);
        QFile::setPermissions(type1 + u'/' + name,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther);
    };
    put("N 03121234_0012300456.wav", QByteArray(3000, 'v'));
    put("N 03121234_0012300456_wav.txt", "What the recogniser heard.");
    // The header's first line holds only two field names, yet its value line is what fills the
    // dialog below.
    put("_ 03121234_00123ABCDE.hdr",
        "\"Account\",\"ReportType\"\r\n\"Acme Clinic\",\"Consult\",\"Mary\",\"van Dyke\",\"\","
        "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"JQ\"\r\n");
    QFile::setPermissions(type1, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                     QFileDevice::WriteOther | QFileDevice::ExeOther);
    AppSettings& s = f.state.settings;
    s.DataFolder = QDir::currentPath() + u'/';
    s.TransID = "77777";
    s.CreateNewDoc = true;
    s.MarkQA = false;
    // Hooks the real sync step into the session, so the connection lists the server's files as the
    // workflow does.
    f.session.syncAndSummarize = [](WorkflowContext& c) { SyncAndSummarize(c); };
    QDir().mkpath("Templates");
    ASSERT_TRUE(WriteDocx("Templates/Consult.docx", ConsultTemplate()));
    WorkflowContext& ctx = f.ctx;
    ASSERT_EQ(f.Connect(), ConnectOutcome::Connected);

    f.state.remote.ClearSelection();
    f.state.remote.SetSelected(f.state.remote.FindCaption("N 03121234_0012300456.wav"), true);
    // Download renames "N " to "D " and puts TransID 77777 into the digits, giving the row looked
    // up next.
    DownloadSelectedFiles(ctx);
    const int row = f.state.local.FindCaption("D 03121234_0012377777.wav");
    ASSERT_GE(row, 0);
    f.state.local.ClearSelection();
    f.state.local.SetSelected(row, true);

    const TranscribePlan plan = PlanTranscribe(ctx);
    EXPECT_TRUE(plan.playFirst);
    ASSERT_EQ(plan.open, TranscribePlan::Open::NewDocument) << "the merge text asks for a document";
    const NewDocJob job = JobOfRow(f.state.local, row);
    const NewDocSetup setup =
        PrepareNewDoc(s, f.state.users, job, NewDocMode::Create, {}, {}, false);
    EXPECT_EQ(setup.values[hfReportType], "Consult.docx");
    DesktopWordProcessorOptions wpo;
    wpo.libreOffice = "/nonexistent/soffice";
    DesktopWordProcessor wp(f.shell, wpo);
    const NewDocResult made =
        NewDocOk(ctx, wp, job, NewDocMode::Create, setup.values, {}, setup.specialLayout);
    ASSERT_FALSE(made.documentPath.isEmpty()) << f.dialogs.shown.size();
    // The rename to "A " is made on the server too, which is why the folder needed write
    // permission for others.
    AfterNewDocument(ctx, row);
    ASSERT_EQ(f.state.local.Row(row).caption, "A 03121234_0012377777.wav");
    EXPECT_TRUE(QFile::exists(type1 + "/A 03121234_0012377777.wav")) << "the server follows";

    QTemporaryDir outside;
    TempCwd::Write(outside.filePath("lab.pdf"), "lab results");
    // The outside file is attached under the job's caption.
    ASSERT_TRUE(AddAttachment(ctx, f.state.local.Row(row).caption, outside.filePath("lab.pdf")));

    f.dialogs.shown.clear();
    // Upload renames the voice file to "U ". The attachment becomes the job stem followed directly
    // by its own name. The header keeps its downloaded name.
    UploadAllFiles(ctx);
    QStringList onServer = QDir(type1).entryList(QDir::Files);
    onServer.sort();
    EXPECT_EQ(onServer,
              QStringList({"U 03121234_0012377777 van Dyke, Mary.docx", "U 03121234_0012377777.wav",
                           "U 03121234_0012377777lab.pdf", "_ 03121234_00123ABCDE.hdr"}));
    const QString document = QFileInfo(made.documentPath).fileName();
    const auto xml = ReadZipEntry(type1 + u'/' + document, "word/document.xml");
    ASSERT_TRUE(xml);
    EXPECT_EQ(VisibleText(*xml),
              "What the recogniser heard.|Patient: van Dyke, Mary|Account: Acme Clinic");
    // The header in Headers matches the server's copy byte for byte.
    EXPECT_EQ(TempCwd::Read(type1 + "/_ 03121234_00123ABCDE.hdr"),
              TempCwd::Read("Headers/_ 03121234_00123ABCDE.hdr"));
}

}  // namespace
