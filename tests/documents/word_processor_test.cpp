/*
 * Exercises DesktopWordProcessor against real files in a per-test temporary folder: merging a
 * template with a quoted header file into a new document, inserting text, measuring word and
 * paragraph counts with optional page and line counts, opening, printing and cancelling. Each test
 * starts from a three-paragraph template and a header file written by SetUp. Tests without
 * LibreOffice point its path at a program that does not exist, so layout counts, legacy formats
 * and printing of non-PDF files report the missing word processor. WithLibreOffice tests run only
 * where FindLibreOffice finds it. Small shell scripts written into the folder act as the print
 * program and as a hanging office, so their arguments, exit codes and spawned processes can be
 * checked.
 */
#include "documents/word_processor.h"
#include "support/docx_fixtures.h"
#include "support/fakes.h"
#include "support/missing.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace telvanto;
using namespace telvanto::test;

namespace {

// Two CRLF lines: 13 quoted field names, then 13 quoted values in the same order, some of them
// empty. The merge test expects PatientLastName, PatientFirstName and Account to be taken from the
// second line by name.
const char kHeaderText[] =
    "\"Account\",\"ReportType\",\"PatientFirstName\",\"PatientLastName\",\"MedRecNo\","
    "\"PatientNo\",\"DictatingPhysician\",\"AttendingPhysician\",\"VisitDate\",\"ReportDate\","
    "\"MiscField1\",\"MiscField2\",\"TransInitials\"\r\n"
    "\"General Hospital\",\"Consult\",\"Mary\",\"van Dyke\",\"\",\"P-17\",\"Dr. Who\",\"\","
    "\"3/7/2024\",\"3/8/2024\",\"\",\"\",\"JQ\"\r\n";

// An ASSERT inside a helper returns only from the helper, so the calling test keeps running; a
// failed write shows up through the caller's later checks.
void WriteText(const QString& path, const QByteArray& text) {
    ASSERT_TRUE(WriteFileBytes(path, text));
}

// The three paragraphs cover both field forms: a simple field, a complex field whose instruction
// is split over two pieces (" MERGEFIELD Patient" + "FirstName "), and a complex field with \*
// Upper and \* MERGEFORMAT switches. The expected merge output shows the split pieces joined into
// PatientFirstName and the Account value upper-cased. The «…» texts are the old field results that
// the merge replaces.
DocxParts LetterTemplate() {
    DocxParts parts;
    parts.kind = DocxParts::Kind::Template;
    parts.body = Para(TextRun("Patient: ") + SimpleField(" MERGEFIELD PatientLastName ", "«L»") +
                      TextRun(", ") + ComplexField({" MERGEFIELD Patient", "FirstName "}, "«F»")) +
                 Para(TextRun("Account: ") +
                      ComplexField({" MERGEFIELD Account \\* Upper \\* MERGEFORMAT "}, "«A»")) +
                 Para(TextRun("Third line of the letter."));
    parts.created = "2001-01-01T00:00:00Z";
    return parts;
}

// Each test gets a fresh folder, removed with the fixture, and a FakeShell whose opened and
// started lists and canOpen flag the tests read and set.
class WordProcessorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeShell shell;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Setting a nonexistent LibreOffice path makes the processor behave as on a system where it is
    // not installed.
    DesktopWordProcessorOptions NoOffice() const {
        DesktopWordProcessorOptions o;
        o.libreOffice = QStringLiteral("/nonexistent/soffice");
        return o;
    }
    // These two files are the only ones in the folder at the start; the count of 3 checked later
    // is these plus the test's own Old.doc.
    void SetUp() override {
        ASSERT_TRUE(WriteDocx(Path("Consult.dotx"), LetterTemplate()));
        WriteText(Path("job.hdr"), kHeaderText);
    }
};

TEST_F(WordProcessorTest, MergesTheTemplateWithTheJobHeader) {
    DesktopWordProcessor wp(shell, NoOffice());
    QString error;
    MergeReport report;
    // The output name contains a space, so paths with spaces must get through the merge.
    ASSERT_TRUE(wp.MergeToNewDocument(Path("Consult.dotx"), Path("job.hdr"), Path("U doc.docx"),
                                      &report, &error))
        << error.toStdString();
    // Paragraphs are joined with '|' here: three template paragraphs, with the last name, a comma
    // and the first name in the first, and the upper-cased Account in the second.
    EXPECT_EQ(VisibleText(ReadZipEntry(Path("U doc.docx"), "word/document.xml").value()),
              "Patient: van Dyke, Mary|Account: GENERAL HOSPITAL|Third line of the letter.");
    EXPECT_TRUE(report.unknownFields.isEmpty());
    // A .dotx template yields a .docx document.
    EXPECT_EQ(DocumentExtensionFor(Path("Consult.dotx")), ".docx");

    // Insert of a merge text, then statistics without layout.
    ASSERT_TRUE(wp.InsertText(Path("U doc.docx"), "Dictated text.\n", &error));
    // One result per input, in input order: a path that does not exist fails only its own entry
    // and does not stop the batch.
    const auto measured =
        wp.Measure({Path("U doc.docx"), Path("missing.docx")}, LayoutCounts::IfAvailable);
    ASSERT_EQ(measured.size(), 2u);
    ASSERT_TRUE(measured[0].statistics) << measured[0].error.toStdString();
    // 4 paragraphs are the three merged ones plus the inserted line. Words: 4 in the patient line,
    // 3 in the account line, 5 in the third line and 2 inserted give 14.
    EXPECT_EQ(measured[0].statistics->paragraphs, 4);
    EXPECT_EQ(measured[0].statistics->words, 14);
    // Pages and lines need a layout, so without LibreOffice they stay empty instead of reading 0.
    EXPECT_FALSE(measured[0].statistics->pages) << "no word processor: unavailable, not 0";
    EXPECT_FALSE(measured[0].statistics->lines);
    EXPECT_TRUE(measured[0].statistics->created.has_value());
    EXPECT_FALSE(measured[1].statistics);
    EXPECT_TRUE(measured[1].error.contains(Path("missing.docx")));
}

// Three malformed header files: one with a single line and no value line, one whose names are
// unquoted, and one with a blank line after the values. Each must fail, name the header path, and
// leave no output file, even with no report passed.
TEST_F(WordProcessorTest, ABadHeaderFileMakesNoDocument) {
    DesktopWordProcessor wp(shell, NoOffice());
    for (const QByteArray& content :
         {QByteArray("one line only\r\n"), QByteArray("Account\r\nx\r\n"),
          QByteArray("\"A\"\r\n\"x\"\r\n\r\n")}) {
        WriteText(Path("bad.hdr"), content);
        QString error;
        EXPECT_FALSE(wp.MergeToNewDocument(Path("Consult.dotx"), Path("bad.hdr"), Path("out.docx"),
                                           nullptr, &error));
        EXPECT_TRUE(error.contains(Path("bad.hdr"))) << error.toStdString();
        EXPECT_FALSE(QFile::exists(Path("out.docx")));
    }
}

TEST_F(WordProcessorTest, WithoutTheWordProcessorLegacyTemplatesAndPrintingSaySo) {
    DesktopWordProcessor wp(shell, NoOffice());
    // Eight fixed bytes followed by 512 zero bytes; the merge must refuse this template when
    // LibreOffice is missing.
    WriteText(Path("Old.doc"),
              QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, 0));
    QString error;
    EXPECT_FALSE(
        wp.MergeToNewDocument(Path("Old.doc"), Path("job.hdr"), Path("out.docx"), nullptr, &error));
    EXPECT_EQ(error, WordProcessorMissingMessage());
    // The text is pinned word for word, including the two spaces after the first period.
    EXPECT_EQ(error.toStdString(),
              "Unable to load the word processor.  Please make sure it is installed properly.");
    // Printing a template also needs LibreOffice and gives the same message.
    EXPECT_FALSE(wp.Print(Path("Consult.dotx"), &error));
    EXPECT_EQ(error, WordProcessorMissingMessage());
    // For a template that does not exist, the error names the file.
    EXPECT_FALSE(wp.UsableTemplate(Path("None.dotx"), &error));
    EXPECT_TRUE(error.contains("None.dotx"));
    // Exactly the two SetUp files plus Old.doc: no failed call left an output behind. Hidden files
    // are counted too, because legacy template copies start with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// With no editorProgram set the document goes to the desktop's open action by absolute path. With
// one set, the program is started and FakeShell records it as "program|path".
TEST_F(WordProcessorTest, OpensWithTheDesktopOrTheConfiguredProgram) {
    {
        DesktopWordProcessor wp(shell, NoOffice());
        QString error;
        EXPECT_TRUE(wp.OpenForEditing(Path("Consult.dotx"), &error));
        EXPECT_EQ(shell.opened, QStringList{QFileInfo(Path("Consult.dotx")).absoluteFilePath()});
    }
    DesktopWordProcessorOptions o = NoOffice();
    o.editorProgram = "abiword";
    DesktopWordProcessor wp(shell, o);
    QString error;
    EXPECT_TRUE(wp.OpenForEditing(Path("Consult.dotx"), &error));
    EXPECT_EQ(shell.started,
              QStringList{"abiword|" + QFileInfo(Path("Consult.dotx")).absoluteFilePath()});
}

// A desktop with no application for documents: LibreOffice opens them when
// it is installed; without it the user is told which program is missing and
// how to get it, and the document stays.
TEST_F(WordProcessorTest, WithoutADesktopApplicationLibreOfficeOrAClearMessage) {
    // With canOpen false the FakeShell reports that no desktop application takes the document, so
    // only LibreOffice remains.
    shell.canOpen = false;
    const QString doc = Path("Consult.dotx");
    {
        DesktopWordProcessor wp(shell, NoOffice());
        QString error;
        EXPECT_FALSE(wp.OpenForEditing(doc, &error));
        // The whole message is pinned: it names the document, says how to install a word
        // processor, and states that the document is kept.
        EXPECT_EQ(error.toStdString(),
                  "Unable to open \"" + doc.toStdString() +
                      "\": no word processor is installed.  Install LibreOffice Writer (apt "
                      "install libreoffice-writer) or any application registered for .dotx "
                      "documents.  The document has been kept.");
        EXPECT_TRUE(shell.opened.isEmpty());
        EXPECT_TRUE(shell.started.isEmpty());
        EXPECT_TRUE(QFileInfo(doc).isFile());
    }
    DesktopWordProcessorOptions o = NoOffice();
    // A script that exits 0 serves as LibreOffice; owner execute permission is needed for it to be
    // started.
    o.libreOffice = Path("soffice");
    WriteText(o.libreOffice, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(o.libreOffice, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DesktopWordProcessor wp(shell, o);
    QString error;
    EXPECT_TRUE(wp.OpenForEditing(doc, &error)) << error.toStdString();
    EXPECT_EQ(shell.started, QStringList{o.libreOffice + "|" + QFileInfo(doc).absoluteFilePath()});
}

// A stand-in for CUPS lp: records its arguments, answers as told.
QString FakeLp(const QString& dir, int exitCode, const QString& message) {
    // The script writes each argument on its own line to lp.args in dir, prints the message on
    // stderr and exits with exitCode. arg(dir, message) fills %1 and %2, then arg(exitCode) fills
    // %3.
    const QString path = dir + "/lp";
    WriteText(path,
              QStringLiteral(
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1/lp.args\"\necho '%2' >&2\nexit %3\n")
                  .arg(dir, message)
                  .arg(exitCode)
                  .toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// With a named printer and a PDF, lp must get exactly "-d", the printer and the absolute PDF path,
// one per line in lp.args.
TEST_F(WordProcessorTest, PrintsAPdfWithLpAndNamesAMissingPrinter) {
    WriteText(Path("ready.pdf"), "%PDF-1.4\n");
    DesktopWordProcessorOptions o = NoOffice();
    o.printer = "ward3";
    o.printProgram = FakeLp(dir.path(), 0, "request id is ward3-1");
    {
        DesktopWordProcessor wp(shell, o);
        QString error;
        EXPECT_TRUE(wp.Print(Path("ready.pdf"), &error)) << error.toStdString();
        QFile args(Path("lp.args"));
        ASSERT_TRUE(args.open(QIODevice::ReadOnly));
        EXPECT_EQ(args.readAll(),
                  "-d\nward3\n" + QFileInfo(Path("ready.pdf")).absoluteFilePath().toUtf8() + "\n");
    }
    // With no printer set, a program that does not exist and lp errors about no default
    // destination or an unknown printer all begin "No printer is available". Any other lp failure
    // begins "Unable to print", and each names the file.
    struct Case {
        QString program;
        int exitCode;
        QString message;
        QString expected;
    } cases[] = {
        {"lp", 1, "lp: Error - No default destination.", "No printer is available"},
        {"missing", 0, "", "No printer is available"},
        {"lp", 1, "lp: Error - The printer or class does not exist.", "No printer is available"},
        {"lp", 1, "lp: Error - paper jam", "Unable to print"},
    };
    for (const Case& c : cases) {
        // With the printer cleared no destination is given, so lp's own default applies.
        o.printer.clear();
        o.printProgram = c.program == "missing" ? dir.filePath("no-such-lp")
                                                : FakeLp(dir.path(), c.exitCode, c.message);
        DesktopWordProcessor wp(shell, o);
        QString error;
        EXPECT_FALSE(wp.Print(Path("ready.pdf"), &error));
        EXPECT_TRUE(error.startsWith(c.expected)) << error.toStdString();
        EXPECT_TRUE(error.contains(Path("ready.pdf")));
    }
}

// A stand-in for LibreOffice that never finishes: like LibreOffice's launcher
// it starts a process of its own, it leaves a half-written output behind, and
// it records both process ids ("office.pid" last, once both are known).
QString HangingOffice(const QString& dir) {
    // For the argument after --outdir the script writes "half" into a .pdf and a .docx there,
    // starts a background sleep and records its pid. It writes its own pid to a temporary name and
    // renames it, so office.pid never appears half written. wait keeps the script alive as long as
    // the sleep.
    const QString path = dir + "/soffice";
    WriteText(path,
              "#!/bin/sh\n"
              "prev=\n"
              "for a in \"$@\"; do\n"
              "  if [ \"$prev\" = --outdir ]; then\n"
              "    printf 'half' > \"$a/d00000.pdf\"; printf 'half' > \"$a/d00000.docx\"\n"
              "  fi\n"
              "  prev=$a\n"
              "done\n"
              "sleep 300 &\n"
              "echo $! > '" +
                  dir.toUtf8() +
                  "/child.pid'\n"
                  "echo $$ > '" +
                  dir.toUtf8() +
                  "/office.pid.tmp'\n"
                  "mv '" +
                  dir.toUtf8() + "/office.pid.tmp' '" + dir.toUtf8() +
                  "/office.pid'\n"
                  "wait\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

qint64 RecordedPid(const QString& path) {
    QFile f(path);
    // Gives 0 for a missing or unreadable file, and toLongLong gives 0 for text that is not a
    // number, so ASSERT_GT(…, 0) catches both.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

// Whether `pid` still runs (a zombie waiting for its parent does not).
bool Running(qint64 pid) {
    // The command name in /proc/<pid>/stat is in parentheses and may itself contain spaces or ')',
    // so the state letter is found two bytes after the last ')'. For "123 (sleep) S …" that is
    // 'S'. No /proc entry means not running.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray stat = f.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && end + 2 < stat.size() && stat.at(end + 2) != 'Z';
}

// For each document the run cancels once the script has written office.pid. It then checks that
// both the script and its background child are gone, that the scratch TMPDIR is empty, and what
// statistics could still be read.
TEST_F(WordProcessorTest, CancelStopsTheWordProcessorAndItsChildrenAndLeavesLayoutUnavailable) {
    DocxParts parts;
    parts.body = Para(TextRun("Five words in this one."));
    ASSERT_TRUE(WriteDocx(Path("Report.docx"), parts));
    WriteText(Path("Old.rtf"), "{\\rtf1 only the word processor reads this}");
    struct Case {
        QString document;
        bool readWithoutIt;  // a package is counted without the word processor
    } cases[] = {
        {"Report.docx", true},  // stopped while making the layout
        {"Old.rtf", false},     // stopped while converting a format only it reads
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document.toStdString());
        // Removing the previous case's pid files keeps the cancel callback from firing at once and
        // RecordedPid from reading stale ids.
        QFile::remove(Path("office.pid"));
        QFile::remove(Path("child.pid"));
        // Everything the run makes goes below a folder of the test's own.
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        // TMPDIR is saved here and restored after the processor's scope ends, so later tests see
        // the original value, set or unset.
        const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", scratch.path().toUtf8());
        DesktopWordProcessorOptions o;
        o.libreOffice = HangingOffice(dir.path());
        int pumped = 0;
        // The counter shows the pump callback was called while the processor waited.
        o.pump = [&] { ++pumped; };
        std::vector<MeasuredDocument> m;
        QElapsedTimer clock;
        {
            DesktopWordProcessor wp(shell, o);
            clock.start();
            // The user presses Cancel once the word processor is at work.
            m = wp.Measure({Path(c.document)}, LayoutCounts::IfAvailable,
                           [&] { return QFileInfo::exists(Path("office.pid")); });
        }
        const qint64 elapsed = clock.elapsed();
        if (hadTmp)
            qputenv("TMPDIR", oldTmp);
        else
            qunsetenv("TMPDIR");

        // Far below the minute a run without Cancel would wait for it.
        EXPECT_LT(elapsed, 30000);
        EXPECT_GT(pumped, 0) << "the window stays live while it runs";
        const qint64 office = RecordedPid(Path("office.pid"));
        const qint64 child = RecordedPid(Path("child.pid"));
        ASSERT_GT(office, 0);
        ASSERT_GT(child, 0);
        EXPECT_FALSE(Running(office));
        EXPECT_FALSE(Running(child)) << "what the word processor started is stopped with it";
        EXPECT_TRUE(QDir(scratch.path()).isEmpty()) << "profile and outputs are removed";

        ASSERT_EQ(m.size(), 1u);
        // "Five words in this one." counts 5 words without LibreOffice, but with the layout
        // cancelled pages and lines stay empty. The RTF needs the conversion, so its half-written
        // output must yield an error naming the document instead of statistics.
        if (c.readWithoutIt) {
            ASSERT_TRUE(m[0].statistics) << m[0].error.toStdString();
            EXPECT_EQ(m[0].statistics->words, 5);
            EXPECT_FALSE(m[0].statistics->pages) << "unavailable, not 0";
            EXPECT_FALSE(m[0].statistics->lines);
        } else {
            EXPECT_FALSE(m[0].statistics) << "a half-written conversion is not read";
            EXPECT_TRUE(m[0].error.contains(Path(c.document))) << m[0].error.toStdString();
        }
    }
}

// --- with LibreOffice --------------------------------------------------------

class WithLibreOffice : public WordProcessorTest {
protected:
    // The base SetUp is called only after the LibreOffice check.
    void SetUp() override {
        if (FindLibreOffice().isEmpty())
            TELVANTO_MISSING(
                "LibreOffice is not installed: pages, lines, legacy templates and PDF printing "
                "are not exercised");
        WordProcessorTest::SetUp();
    }
};

// Three documents are measured in one Measure call: the merged letter (1 page, 3 lines), 70
// one-line paragraphs (2 pages, 70 lines), and a text file with a .doc name whose result may or
// may not carry statistics.
TEST_F(WithLibreOffice, MergedDocumentOpensAndManyAreMeasuredInOneStart) {
    DesktopWordProcessor wp(shell, DesktopWordProcessorOptions{});
    QString error;
    ASSERT_TRUE(wp.MergeToNewDocument(Path("Consult.dotx"), Path("job.hdr"), Path("a.docx"),
                                      nullptr, &error))
        << error.toStdString();
    DocxParts two;
    QString paras;
    for (int i = 0; i < 70; ++i)
        paras += Para(TextRun(QStringLiteral("Paragraph %1 of the long one.").arg(i)));
    two.body = paras;
    ASSERT_TRUE(WriteDocx(Path("long.docx"), two));
    WriteText(Path("garbage.doc"), "this is not a document at all");

    const auto m = wp.Measure({Path("a.docx"), Path("long.docx"), Path("garbage.doc")},
                              LayoutCounts::IfAvailable);
    ASSERT_EQ(m.size(), 3u);
    ASSERT_TRUE(m[0].statistics) << m[0].error.toStdString();
    EXPECT_EQ(m[0].statistics->pages.value_or(-1), 1);
    EXPECT_EQ(m[0].statistics->lines.value_or(-1), 3);
    ASSERT_TRUE(m[1].statistics);
    EXPECT_EQ(m[1].statistics->pages.value_or(-1), 2);
    EXPECT_EQ(m[1].statistics->lines.value_or(-1), 70);
    // LibreOffice reads a text file as text; what matters is that it was measured by it.
    if (m[2].statistics) {
        EXPECT_GE(m[2].statistics->words, 1);
    }
}

// A .doc template is made by converting a package with LibreOfficeRunner and renaming the output.
// Merging from it must work and leave a hidden converted copy next to it. A second UsableTemplate
// call must reuse that copy, which shows as an unchanged modification time.
TEST_F(WithLibreOffice, LegacyTemplateIsConvertedOnceBesideTheOriginal) {
    // A .doc template made by LibreOffice itself from a package template.
    DocxParts parts;
    parts.body = Para(TextRun("Name: ") + SimpleField(" MERGEFIELD PatientLastName ", "«L»"));
    ASSERT_TRUE(WriteDocx(Path("src.docx"), parts));
    LibreOfficeRunner office(LibreOfficeRunner::Options{});
    QString error;
    const auto made =
        office.Convert({Path("src.docx")}, "doc:MS Word 97", "doc", dir.path(), &error);
    ASSERT_TRUE(made[0]) << error.toStdString();
    ASSERT_TRUE(QFile::rename(*made[0], Path("Old.doc")));

    DesktopWordProcessor wp(shell, DesktopWordProcessorOptions{});
    ASSERT_TRUE(
        wp.MergeToNewDocument(Path("Old.doc"), Path("job.hdr"), Path("out.docx"), nullptr, &error))
        << error.toStdString();
    EXPECT_EQ(VisibleText(ReadZipEntry(Path("out.docx"), "word/document.xml").value()),
              "Name: van Dyke");
    ASSERT_TRUE(QFile::exists(LegacyTemplateCopy(Path("Old.doc"))));
    EXPECT_TRUE(QFileInfo(LegacyTemplateCopy(Path("Old.doc"))).fileName().startsWith('.'));
    // The copy is used again without a conversion while it is newer.
    const QDateTime stamp = QFileInfo(LegacyTemplateCopy(Path("Old.doc"))).lastModified();
    ASSERT_TRUE(wp.UsableTemplate(Path("Old.doc"), &error));
    EXPECT_EQ(QFileInfo(LegacyTemplateCopy(Path("Old.doc"))).lastModified(), stamp);
}

// Processes still running whose command line names `text` (and `also`).
QList<qint64> RunningWith(const QByteArray& text, const QByteArray& also = {}) {
    // Scans the numeric entries of /proc. cmdline holds the arguments separated by NUL bytes, and
    // contains() matches across them. The empty default for `also` matches any command line, and
    // Running drops zombies.
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile file("/proc/" + entry + "/cmdline");
        if (!number || !file.open(QIODevice::ReadOnly)) continue;
        const QByteArray cmdline = file.readAll();
        if (cmdline.contains(text) && cmdline.contains(also) && Running(pid)) found.append(pid);
    }
    return found;
}

// Cancels once a soffice.bin process naming the scratch folder is seen, first recording every
// process whose command line names that folder. Afterwards none may remain, the folder must be
// empty, and the package's counts stay readable with pages and lines empty.
TEST_F(WithLibreOffice, CancelStopsEveryLibreOfficeProcessAndRemovesItsProfile) {
    ASSERT_TRUE(WriteDocx(Path("a.docx"), LetterTemplate()));
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", scratch.path().toUtf8());
    DesktopWordProcessorOptions o;
    int pumped = 0;
    o.pump = [&] { ++pumped; };
    QList<qint64> seen;
    std::vector<MeasuredDocument> m;
    {
        DesktopWordProcessor wp(shell, o);
        // Cancel once LibreOffice's real process (not only its launcher) runs.
        m = wp.Measure({Path("a.docx")}, LayoutCounts::IfAvailable, [&] {
            // The process list is taken only once, at the first sighting, so later polls do not
            // replace it.
            if (seen.isEmpty() && !RunningWith("soffice.bin", scratch.path().toUtf8()).isEmpty())
                seen = RunningWith(scratch.path().toUtf8());
            // After 400 pumps the wait gives up even if LibreOffice never appeared; seen then
            // stays empty and the next check fails.
            return !seen.isEmpty() || pumped > 400;
        });
    }
    if (hadTmp)
        qputenv("TMPDIR", oldTmp);
    else
        qunsetenv("TMPDIR");
    EXPECT_FALSE(seen.isEmpty()) << "LibreOffice was never seen running";
    EXPECT_TRUE(RunningWith(scratch.path().toUtf8()).isEmpty());
    EXPECT_TRUE(QDir(scratch.path()).isEmpty());
    ASSERT_EQ(m.size(), 1u);
    ASSERT_TRUE(m[0].statistics);
    EXPECT_FALSE(m[0].statistics->pages);
    EXPECT_FALSE(m[0].statistics->lines);
}

// A package truncated after its first bytes: the result still has one slot for the one input, and
// that slot is empty.
TEST_F(WithLibreOffice, AFileItCannotLoadGivesNoOutputDespiteExitZero) {
    WriteText(Path("broken.docx"), "PK\x03\x04 truncated");
    LibreOfficeRunner office(LibreOfficeRunner::Options{});
    QString error;
    const auto made = office.Convert({Path("broken.docx")}, "pdf", "pdf", dir.path(), &error);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_FALSE(made[0]);
}

}  // namespace
