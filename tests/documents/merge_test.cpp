/*
 * Tests mail merge on DOCX content: MergePartXml on single XML parts, MergeDocx on whole packages,
 * and InsertTextAtStart on existing documents. Header and FixedOptions give every test the same
 * record and a fixed clock and locale, so dates the merge writes are predictable. Part tests wrap
 * fixture-built runs in a document body, merge them and compare VisibleText. Package tests write a
 * template with WriteDocx into a temporary directory, merge it and read the zip entries back.
 * Failure tests also check that the error names the file at fault and that no extra file is left
 * in the directory.
 */
#include "documents/docx_merge.h"
#include "documents/docx_package.h"
#include "support/docx_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace telvanto;
using namespace telvanto::test;

namespace {

// One merge record whose names and values are paired by position. MedRecNo, AttendingPhysician and
// MiscField2 are empty, which the empty-value cases rely on. "VisitDate" and the blank-containing
// "Visit Date" carry the same date.
MergeData Header() {
    MergeData d;
    d.names = QStringList{"Account",       "ReportType", "PatientFirstName",   "PatientLastName",
                          "MedRecNo",      "PatientNo",  "DictatingPhysician", "AttendingPhysician",
                          "VisitDate",     "ReportDate", "MiscField1",         "MiscField2",
                          "TransInitials", "Visit Date"};
    d.values = QStringList{
        "General Hospital", "Consult",  "Mary",   "van Dyke", "",   "P-17",    "Dr. Who", "",
        "3/7/2024",         "3/8/2024", "Misc A", "",         "JQ", "3/7/2024"};
    return d;
}

// The fixed "now" drives DATE fields and the document timestamps, which tests expect as 2025-06-01
// and 2025-06-01T09:30:00Z; the UTC zone keeps the written "Z" form stable.
MergeOptions FixedOptions() {
    MergeOptions o;
    o.now = QDateTime(QDate(2025, 6, 1), QTime(9, 30), QTimeZone::utc());
    o.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return o;
}

// Wraps body markup in a document root that declares the w and r prefixes the fixtures use, so
// each case is a well-formed part.
QByteArray Body(const QString& inner) {
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<w:body>" +
            inner + "</w:body></w:document>")
        .toUtf8();
}

// A named part case: the body XML and the visible text expected after merging.
struct PartCase {
    const char* name;
    QString body;
    QString visible;
};

// Builds an IF field whose instruction contains two nested MERGEFIELDs. The first is compared with
// the empty string; the second sits inside the quoted else text. The IF's cached result must be
// replaced by the chosen branch: empty MedRecNo gives the then text, while PatientNo "P-17" gives
// "No. P-17".
QString NestedIf(const QString& field, const QString& thenText, const QString& elseHead,
                 const QString& elseField) {
    return FieldBegin() + Instr(" IF ") + ComplexField({" MERGEFIELD " + field + " "}, "«x»") +
           Instr(" = \"\" \"" + thenText + "\" \"" + elseHead) +
           ComplexField({" MERGEFIELD " + elseField + " "}, "«y»") + Instr("\" ") +
           FieldSeparate() + TextRun("cached result") + FieldEnd();
}

std::vector<PartCase> PartCases() {
    // Reused inside the hyperlink, insertion and content-control wrappers, so each case tests only
    // the wrapper.
    const QString lastName = ComplexField({" MERGEFIELD PatientLastName "}, "«PatientLastName»");
    // complex_split_mid_word spreads the instruction over four runs that break inside keywords, so
    // instruction text must be joined before parsing. PAGE keeps its cached "3". DATE is
    // recomputed from the fixed now. HYPERLINK stays, together with the MERGEFIELD inside it. A
    // field with no end is left as it was. MERGEREC shows 1 for the single record, and NEXT shows
    // nothing.
    return {
        {"simple", Para(TextRun("Patient: ") + SimpleField(" MERGEFIELD PatientLastName ", "«x»")),
         "Patient: van Dyke"},
        {"complex_split_mid_word",
         Para(ComplexField({" MERGE", "FIELD Patient", "FirstName \\* Upp", "er "}, "«y»")),
         "MARY"},
        {"two_fields_and_text",
         Para(ComplexField({" MERGEFIELD PatientLastName "}, "«a»") + TextRun(", ") +
              SimpleField(" MERGEFIELD PatientFirstName ", "«b»")),
         "van Dyke, Mary"},
        {"nested_if_empty", Para(NestedIf("MedRecNo", "no MRN", "MRN: ", "MedRecNo")), "no MRN"},
        {"nested_if_value", Para(NestedIf("PatientNo", "none", "No. ", "PatientNo")), "No. P-17"},
        {"in_hyperlink", Para("<w:hyperlink w:anchor=\"top\">" + lastName + "</w:hyperlink>"),
         "van Dyke"},
        {"in_insertion",
         Para("<w:ins w:id=\"1\" w:author=\"a\" w:date=\"2024-01-01T00:00:00Z\">" + lastName +
              "</w:ins>"),
         "van Dyke"},
        {"in_content_control",
         Para("<w:sdt><w:sdtPr/><w:sdtContent>" + lastName + "</w:sdtContent></w:sdt>"),
         "van Dyke"},
        {"block_content_control",
         "<w:sdt><w:sdtPr/><w:sdtContent>" + Para(lastName) + "</w:sdtContent></w:sdt>",
         "van Dyke"},
        {"table_cell",
         "<w:tbl><w:tr><w:tc>" + Para(SimpleField(" MERGEFIELD Account ", "«A»")) +
             "</w:tc></w:tr></w:tbl>",
         "General Hospital"},
        {"before_after_on_empty",
         Para(TextRun("[") + SimpleField(" MERGEFIELD MedRecNo \\b \"MRN \" \\f \";\" ", "«m»") +
              TextRun("]")),
         "[]"},
        {"quoted_name_with_blank_and_date_picture",
         Para(SimpleField(" MERGEFIELD \"Visit Date\" \\@ \"MMMM d, yyyy\" ", "«v»")),
         "March 7, 2024"},
        {"name_case_ignored", Para(SimpleField(" MERGEFIELD patientlastname ", "«v»")), "van Dyke"},
        {"unknown_field_empty",
         Para(TextRun("<") + SimpleField(" MERGEFIELD Nope ", "«Nope»") + TextRun(">")), "<>"},
        {"merge_record", Para(SimpleField(" MERGEREC ", "7") + SimpleField(" NEXT ", "")), "1"},
        {"page_field_kept", Para(TextRun("Page ") + ComplexField({" PAGE "}, "3")), "Page 3"},
        {"date_field_refreshed", Para(ComplexField({" DATE \\@ \"yyyy-MM-dd\" "}, "1999-01-01")),
         "2025-06-01"},
        {"hyperlink_field_with_merge_inside_kept",
         Para(FieldBegin() + Instr(" HYPERLINK \"http://example.invalid/") +
              ComplexField({" MERGEFIELD Account "}, "«Account»") + Instr("\" ") + FieldSeparate() +
              TextRun("link") + FieldEnd()),
         "«Account»link"},
        {"unterminated_field_left_alone",
         Para(FieldBegin() + Instr(" MERGEFIELD Account ") + FieldSeparate() +
              TextRun("«Account»")),
         "«Account»"},
        {"value_with_markup_characters", Para(SimpleField(" MERGEFIELD Misc ", "«m»")), "<&>\"'"},
    };
}

void PrintTo(const PartCase& c, std::ostream* os) {
    *os << c.name;
}

class MergePart : public ::testing::TestWithParam<PartCase> {};

TEST_P(MergePart, ShowsTheMergedText) {
    const PartCase& c = GetParam();
    MergeData data = Header();
    // Adds a Misc value made of XML-special characters; the value_with_markup_characters case only
    // gets its expected visible text back if the merge escapes it when writing.
    data.names.append("Misc");
    data.values.append("<&>\"'");
    MergeReport report;
    // MergePartXml returns the merged bytes, or an empty optional when the input is not
    // well-formed XML.
    const auto merged = MergePartXml(Body(c.body), data, FixedOptions(), &report);
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(VisibleText(*merged), c.visible);
}

// The generator uses each case's name as the gtest name, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, MergePart, ::testing::ValuesIn(PartCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// One paragraph mixing all kinds. The top-level MERGEFIELD and the whole IF, with its inner
// MERGEFIELDs, become plain text. PAGE, HYPERLINK and the MERGEFIELD inside HYPERLINK remain as
// fields, which is why three begin and three end characters are expected.
TEST(MergePartXml, MergeFieldsVanishOtherFieldsStay) {
    const QString body =
        Para(ComplexField({" MERGEFIELD Account "}, "«A»") + ComplexField({" PAGE "}, "1") +
             NestedIf("MedRecNo", "a", "b", "MedRecNo") + FieldBegin() + Instr(" HYPERLINK \"x") +
             ComplexField({" MERGEFIELD Account "}, "«A»") + Instr("\" ") + FieldSeparate() +
             TextRun("l") + FieldEnd());
    MergeReport report;
    const QString out =
        QString::fromUtf8(*MergePartXml(Body(body), Header(), FixedOptions(), &report));
    EXPECT_EQ(out.count("MERGEFIELD"), 1) << "only the one inside HYPERLINK is left";
    EXPECT_TRUE(out.contains(" PAGE "));
    EXPECT_FALSE(out.contains(" IF "));
    // PAGE, HYPERLINK and the merge field inside HYPERLINK keep their field characters.
    EXPECT_EQ(out.count("fldCharType=\"begin\""), 3);
    EXPECT_EQ(out.count("fldCharType=\"end\""), 3);
    EXPECT_EQ(report.fieldsMerged, 2);
}

// The third and fourth ComplexField arguments give the field two different run properties, italic
// and bold. With \* MERGEFORMAT the merged text must carry only the bold ones; without it, the
// italic ones. Either w:t form is accepted, since xml:space may be written or not.
TEST(MergePartXml, FormattingFollowsMergeFormat) {
    const QString with =
        Para(ComplexField({" MERGEFIELD Account \\* MERGEFORMAT "}, "x", "<w:i/>", "<w:b/>"));
    const QString without = Para(ComplexField({" MERGEFIELD Account "}, "x", "<w:i/>", "<w:b/>"));
    const QString a =
        QString::fromUtf8(*MergePartXml(Body(with), Header(), FixedOptions(), nullptr));
    const QString b =
        QString::fromUtf8(*MergePartXml(Body(without), Header(), FixedOptions(), nullptr));
    EXPECT_TRUE(a.contains("<w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">General Hospital") ||
                a.contains("<w:rPr><w:b/></w:rPr><w:t>General Hospital"))
        << a.toStdString();
    EXPECT_FALSE(a.contains("<w:i/>"));
    EXPECT_TRUE(b.contains("<w:rPr><w:i/></w:rPr><w:t>General Hospital")) << b.toStdString();
}

// Unknown names are matched ignoring case, so "Ward" and "ward" are reported once, under the
// spelling met first.
TEST(MergePartXml, ReportsUnknownFieldsOnce) {
    MergeReport report;
    MergePartXml(
        Body(Para(SimpleField(" MERGEFIELD Ward ", "") + SimpleField(" MERGEFIELD ward ", ""))),
        Header(), FixedOptions(), &report);
    EXPECT_EQ(report.unknownFields, QStringList{"Ward"});
}

// An unclosed body is not well-formed, so the merge yields no result.
TEST(MergePartXml, NotXmlIsRefused) {
    EXPECT_FALSE(MergePartXml("<w:document><w:body>", Header(), FixedOptions(), nullptr));
}

// --- whole packages --------------------------------------------------------

class MergePackage : public ::testing::Test {
protected:
    // A fresh directory for each test; several tests count its files to see that no temporary
    // output was left behind.
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    // Reads one zip entry as text; a missing entry gives the text "<missing>" rather than an empty
    // optional.
    QString Part(const QString& file, const QString& part) const {
        return QString::fromUtf8(ReadZipEntry(file, part).value_or("<missing>"));
    }
    // Merges with the shared record and fixed options; report defaults to nullptr for tests that
    // do not inspect it.
    bool Merge(const QString& tpl, const QString& out, QString* error,
               MergeReport* report = nullptr) {
        return MergeDocx(tpl, Header(), out, FixedOptions(), report, error);
    }
};

// A template package, written as .dotx, must come out as an ordinary document. The content type
// switches from template main to document main. core.xml holds the fixed now twice in place of the
// 2001 date, while the title is kept. app.xml drops Pages, Words and Lines but keeps Application.
// The footnotes part is merged as well.
TEST_F(MergePackage, TemplateWithHeadersFootersAndNotesBecomesADocument) {
    DocxParts parts;
    parts.kind = DocxParts::Kind::Template;
    parts.body = Para(TextRun("Dear ") + SimpleField(" MERGEFIELD PatientFirstName ", "«F»"));
    parts.headers["header1.xml"] = Para(ComplexField({" MERGEFIELD Account \\* Upper "}, "«A»"));
    parts.footers["footer1.xml"] = Para(SimpleField(" MERGEFIELD TransInitials ", "«T»") +
                                        TextRun(" / page ") + ComplexField({" PAGE "}, "1"));
    parts.footnotes = "<w:footnote w:id=\"1\">" +
                      Para(SimpleField(" MERGEFIELD DictatingPhysician ", "«D»")) + "</w:footnote>";
    parts.created = "2001-01-01T00:00:00Z";
    parts.appStatistics = true;
    ASSERT_TRUE(WriteDocx(Path("t.dotx"), parts));
    QString error;
    MergeReport report;
    ASSERT_TRUE(Merge(Path("t.dotx"), Path("out.docx"), &error, &report)) << error.toStdString();
    const QString out = Path("out.docx");
    EXPECT_EQ(VisibleText(ReadZipEntry(out, "word/document.xml").value()), "Dear Mary");
    EXPECT_EQ(VisibleText(ReadZipEntry(out, "word/header1.xml").value()), "GENERAL HOSPITAL");
    EXPECT_EQ(VisibleText(ReadZipEntry(out, "word/footer1.xml").value()), "JQ / page 1");
    EXPECT_EQ(VisibleText(ReadZipEntry(out, "word/footnotes.xml").value()), "Dr. Who");
    // Four MERGEFIELDs, one each in body, header, footer and footnote; the footer's PAGE field is
    // not counted.
    EXPECT_EQ(report.fieldsMerged, 4);

    const QString types = Part(out, "[Content_Types].xml");
    EXPECT_TRUE(types.contains("wordprocessingml.document.main+xml"));
    EXPECT_FALSE(types.contains("template.main+xml"));
    const QString core = Part(out, "docProps/core.xml");
    EXPECT_EQ(core.count("2025-06-01T09:30:00Z"), 2) << core.toStdString();
    EXPECT_TRUE(core.contains("<dc:title>T</dc:title>"));
    const QString app = Part(out, "docProps/app.xml");
    EXPECT_FALSE(app.contains("<Pages>") || app.contains("<Words>") || app.contains("<Lines>"));
    EXPECT_TRUE(app.contains("<Application>Test</Application>"));
    // The result is a package that opens again.
    QString reopen;
    EXPECT_TRUE(DocxPackage::Open(out, DocxPackage::Mode::Read, &reopen)) << reopen.toStdString();
    // Only t.dotx and out.docx may remain; a third entry, hidden ones included, would be a
    // leftover temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The macro project, its data part and its relationships part must be removed from the package,
// and every reference to them must go from content types and document relationships.
TEST_F(MergePackage, MacroTemplateLosesItsMacros) {
    DocxParts parts;
    parts.kind = DocxParts::Kind::MacroTemplate;
    parts.body = Para(SimpleField(" MERGEFIELD Account ", "«A»"));
    ASSERT_TRUE(WriteDocx(Path("m.dotm"), parts));
    QString error;
    ASSERT_TRUE(Merge(Path("m.dotm"), Path("out.docx"), &error)) << error.toStdString();
    const QStringList names = ZipEntryNames(Path("out.docx"));
    for (const char* gone :
         {"word/vbaProject.bin", "word/vbaData.xml", "word/_rels/vbaProject.bin.rels"})
        EXPECT_FALSE(names.contains(gone)) << gone;
    const QString types = Part(Path("out.docx"), "[Content_Types].xml");
    EXPECT_FALSE(types.contains("vbaProject"));
    EXPECT_FALSE(types.contains("vbaData"));
    EXPECT_FALSE(types.contains("macroEnabled"));
    EXPECT_FALSE(Part(Path("out.docx"), "word/_rels/document.xml.rels").contains("vbaProject"));
    // Without core properties in the template, the document gets its own.
    EXPECT_TRUE(Part(Path("out.docx"), "_rels/.rels").contains("core-properties"));
    EXPECT_TRUE(types.contains("/docProps/core.xml"));
    EXPECT_TRUE(Part(Path("out.docx"), "docProps/core.xml").contains("2025-06-01T09:30:00Z"));
}

// Only mail-merge content is removed from settings. The mailMerge element and both data-source
// relationships go, while defaultTabStop and the attachedTemplate relationship stay.
TEST_F(MergePackage, MailMergeSettingsAndDataSourcesAreRemoved) {
    DocxParts parts;
    parts.mailMergeSettings = true;
    parts.body = Para(SimpleField(" MERGEFIELD Account ", "«A»"));
    ASSERT_TRUE(WriteDocx(Path("t.docx"), parts));
    QString error;
    ASSERT_TRUE(Merge(Path("t.docx"), Path("out.docx"), &error)) << error.toStdString();
    const QString settings = Part(Path("out.docx"), "word/settings.xml");
    EXPECT_FALSE(settings.contains("mailMerge"));
    EXPECT_TRUE(settings.contains("defaultTabStop"));
    const QString rels = Part(Path("out.docx"), "word/_rels/settings.xml.rels");
    EXPECT_FALSE(rels.contains("mailMergeSource"));
    EXPECT_FALSE(rels.contains("mailMergeHeaderSource"));
    EXPECT_TRUE(rels.contains("attachedTemplate"));
}

// The output path already exists, so the merge must fail, name that path, and leave its bytes
// untouched.
TEST_F(MergePackage, AnExistingDocumentIsNeverReplaced) {
    DocxParts parts;
    parts.body = Para(TextRun("x"));
    ASSERT_TRUE(WriteDocx(Path("t.docx"), parts));
    ASSERT_TRUE(WriteFileBytes(Path("out.docx"), "mine"));
    QString error;
    EXPECT_FALSE(Merge(Path("t.docx"), Path("out.docx"), &error));
    EXPECT_TRUE(error.contains(Path("out.docx")));
    EXPECT_EQ(ReadFileBytes(Path("out.docx")), QByteArray("mine"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "no temporary left";
}

// A malformed header fails the whole merge. The error names both the template and the part, and
// neither output nor temporary file is created.
TEST_F(MergePackage, BrokenXmlInAHeaderLeavesNothingBehind) {
    DocxParts parts;
    parts.body = Para(TextRun("x"));
    parts.headers["header1.xml"] = "<w:p><w:r>";
    ASSERT_TRUE(WriteDocx(Path("t.docx"), parts));
    QString error;
    EXPECT_FALSE(Merge(Path("t.docx"), Path("out.docx"), &error));
    EXPECT_TRUE(error.contains(Path("t.docx")));
    EXPECT_TRUE(error.contains("word/header1.xml"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.docx"});
}

// Two shapes are built. One has 20,000 IF fields opened inside one another and closed only
// afterwards. The other has 3,000 fields begun but never separated or ended, followed by 20,000
// runs. Both reuse the same paths, so the second pass also shows that the first left no output
// behind.
TEST_F(MergePackage, FieldsNestedOrLeftOpenBeyondAnyWordProcessorAreRefusedQuickly) {
    // A few kilobytes of template that once took gigabytes and a crash.
    QString nested, open;
    for (int i = 0; i < 20000; ++i) nested += FieldBegin() + Instr(" IF 1 = 1 ");
    for (int i = 0; i < 20000; ++i) nested += FieldSeparate() + FieldEnd();
    for (int i = 0; i < 3000; ++i) open += FieldBegin() + Instr(" MERGEFIELD Account ");
    for (int i = 0; i < 20000; ++i) open += TextRun("x");
    for (const QString& runs : {nested, open}) {
        DocxParts parts;
        parts.body = Para(runs);
        ASSERT_TRUE(WriteDocx(Path("t.docx"), parts));
        QString error;
        EXPECT_FALSE(Merge(Path("t.docx"), Path("out.docx"), &error));
        EXPECT_TRUE(error.contains(Path("t.docx"))) << error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path("out.docx")));
    }
    // Ordinary nesting still merges.
    DocxParts parts;
    // An IF with one MERGEFIELD inside its quoted text is nesting two deep and must still merge.
    parts.body = Para(FieldBegin() + Instr(" IF 1 = 1 \"") + FieldBegin() +
                      Instr(" MERGEFIELD Account ") + FieldSeparate() + TextRun("a") + FieldEnd() +
                      Instr("\" ") + FieldSeparate() + TextRun("b") + FieldEnd());
    ASSERT_TRUE(WriteDocx(Path("ok.docx"), parts));
    QString error;
    EXPECT_TRUE(Merge(Path("ok.docx"), Path("ok-out.docx"), &error)) << error.toStdString();
}

// The text is split at CRLF and at LF, and each line becomes a paragraph before the existing first
// one. The blank line stays an empty paragraph, tabs and trailing blanks are kept, and the final
// newline adds no paragraph, giving "Line one||A\tB  |Body" in VisibleText's paragraph-joined
// form.
TEST(InsertText, LinesBecomeParagraphsBeforeTheFirstOne) {
    QTemporaryDir dir;
    const QString doc = dir.filePath("d.docx");
    DocxParts parts;
    parts.body =
        Para(TextRun("Body"), "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr>");
    ASSERT_TRUE(WriteDocx(doc, parts));
    // Group-read permission is set so the test can check that rewriting keeps the file's mode and
    // does not add read access for others.
    QFile::setPermissions(doc, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QString error;
    ASSERT_TRUE(InsertTextAtStart(doc, "Line one\r\n\r\nA\tB  \n", &error)) << error.toStdString();
    const QByteArray xml = ReadZipEntry(doc, "word/document.xml").value();
    EXPECT_EQ(VisibleText(xml), "Line one||A\tB  |Body");
    // The original first paragraph is a list item; its numPr must be the only one left, so the new
    // paragraphs must not copy its properties.
    EXPECT_EQ(QString::fromUtf8(xml).count("<w:numPr>"), 1)
        << "the inserted paragraphs carry no list";
    EXPECT_EQ(QFile::permissions(doc) & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"d.docx"});
}

// A zip holding only a content-types entry is not a usable document; the call must fail, naming
// the file, with its bytes unchanged.
TEST(InsertText, ADamagedDocumentStaysAsItWas) {
    QTemporaryDir dir;
    const QString doc = dir.filePath("d.docx");
    ASSERT_TRUE(WriteZip(doc, {{"[Content_Types].xml", "<Types/>"}}));
    const QByteArray before = ReadFileBytes(doc);
    QString error;
    EXPECT_FALSE(InsertTextAtStart(doc, "x", &error));
    EXPECT_TRUE(error.contains(doc)) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(doc), before);
}

}  // namespace
