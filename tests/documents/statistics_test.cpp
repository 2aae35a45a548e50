/*
 * Tests document statistics and PDF layout reading. KnownDocument builds a body whose counts are
 * worked out by hand. MeasureDocx must count text only in the main part: field results and tabs
 * are counted, while deleted text and header parts are not. The created time is taken from core
 * properties. The Pdf helper writes a minimal page tree with one content stream per page,
 * optionally compressed, for ReadPdfLayout to count pages and text lines.
 */
#include "documents/docx_statistics.h"
#include "documents/pdf_layout.h"
#include "support/docx_fixtures.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace telvanto;
using namespace telvanto::test;

namespace {

DocxParts KnownDocument() {
    DocxParts parts;
    parts.body =
        Para(TextRun("Hello  world")) + Para(QString()) +
        Para(TextRun("Dr. ") + SimpleField(" MERGEFIELD X ", "Smith") + TextRun(" and ") +
             ComplexField({" MERGE", "FIELD Y "}, "Jones") +
             "<w:del w:id=\"1\" w:author=\"a\"><w:r><w:delText>gone</w:delText></w:r></w:del>" +
             "<w:r><w:tab/><w:t>end</w:t></w:r>") +
        "<w:tbl><w:tr><w:tc>" + Para(TextRun("Cell text")) + "</w:tc></w:tr></w:tbl>";
    // Header text must not reach the totals below.
    parts.headers["header1.xml"] = Para(TextRun("Header words are not counted"));
    parts.created = "2023-04-05T06:07:08Z";
    return parts;
}

TEST(DocxStatistics, CountsWhatShowsInTheMainText) {
    QTemporaryDir dir;
    const QString path = dir.filePath("known.docx");
    ASSERT_TRUE(WriteDocx(path, KnownDocument()));
    QString error;
    const auto s = MeasureDocx(path, &error);
    ASSERT_TRUE(s) << error.toStdString();
    EXPECT_EQ(s->paragraphs, 3);  // the empty paragraph does not count
    // Words: Hello, world, Dr., Smith, and, Jones, end, Cell and text, which makes 9. Characters
    // without blanks are 10 + 19 + 8 = 37. With blanks they are 12 + 23 + 9 = 44: the double space
    // counts twice and the tab counts as one. The deleted "gone" counts nowhere.
    EXPECT_EQ(s->words, 9);
    EXPECT_EQ(s->characters, 37);
    EXPECT_EQ(s->charactersWithSpaces, 44);
    // No layout was made from a DOCX, so pages and lines stay unknown rather than zero.
    EXPECT_FALSE(s->pages.has_value());
    EXPECT_FALSE(s->lines.has_value());
    ASSERT_TRUE(s->created.has_value());
    EXPECT_EQ(*s->created, QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8), QTimeZone::utc()));
}

TEST(DocxStatistics, DeepNestingIsCountedInOnePass) {
    // 200,000 nested content controls inside one paragraph: a search upwards
    // from every element for its paragraph once took minutes here.
    QString open, close;
    for (int i = 0; i < 200000; ++i) {
        open += "<w:sdt><w:sdtContent>";
        close += "</w:sdtContent></w:sdt>";
    }
    QString runs;
    for (int i = 0; i < 1000; ++i) runs += TextRun("w");
    DocxParts parts;
    parts.body = Para(open + runs + close) + Para(TextRun("next"));
    // CountPartText takes raw part XML, so the deep nesting is tested without a package around it.
    const auto s = CountPartText(("<w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                                  "wordprocessingml/2006/main\"><w:body>" +
                                  parts.body + "</w:body></w:document>")
                                     .toUtf8());
    ASSERT_TRUE(s);
    // The 1,000 "w" runs have no blanks between them, so they join into one word; "next" is the
    // second.
    EXPECT_EQ(s->paragraphs, 2);
    EXPECT_EQ(s->words, 2);
}

TEST(DocxStatistics, NoCoreProperties_NoCreateDate) {
    QTemporaryDir dir;
    DocxParts parts = KnownDocument();
    // With no created date the written package has no core properties, so MeasureDocx must leave
    // created empty rather than fail.
    parts.created.clear();
    ASSERT_TRUE(WriteDocx(dir.filePath("d.docx"), parts));
    QString error;
    const auto s = MeasureDocx(dir.filePath("d.docx"), &error);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->created.has_value());
}

// --- PDF layout --------------------------------------------------------------

QByteArray Pdf(const std::vector<QByteArray>& pageStreams, bool flate) {
    QByteArray out = "%PDF-1.6\n";
    int obj = 3;
    QByteArray kids;
    QByteArray objects;
    for (const QByteArray& content : pageStreams) {
        QByteArray data = content;
        QByteArray filter;
        if (flate) {
            data = qCompress(content).mid(4);  // a zlib stream after Qt's length prefix
            filter = "/Filter/FlateDecode";
        }
        const int page = obj++, stream = obj++;
        kids += QByteArray::number(page) + " 0 R ";
        objects += QByteArray::number(page) +
                   " 0 obj\n<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 9 0 R>>>>/Contents " +
                   QByteArray::number(stream) + " 0 R>>\nendobj\n";
        objects += QByteArray::number(stream) + " 0 obj\n<</Length " +
                   QByteArray::number(data.size()) + filter + ">>\nstream\n" + data +
                   "\nendstream\nendobj\n";
    }
    out += "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
    out += "2 0 obj\n<</Type/Pages/Kids[" + kids + "]/Count " +
           QByteArray::number(int(pageStreams.size())) + ">>\nendobj\n";
    out += objects + "trailer\n<</Root 1 0 R>>\n%%EOF\n";
    return out;
}

// Page 1 baselines are 775.9, 761.5 (with the superscript at 765.5 joining that line) and 740, so
// three lines. On page 2 the 0.1 scale puts (a) at y 700 and the 140 leading moves (b) to 686, so
// two lines. Page 3 draws nothing: 3 + 2 = 5.
TEST(PdfLayout, PagesAndLinesOfText) {
    // Page 1: three lines, the second with a superscript; an empty string draws nothing.
    const QByteArray page1 =
        "0.1 w\nq 0 0 0 rg\nBT\n56.8 775.9 Td /F1 12 Tf[<01>2<02>]TJ\nET\nQ\n"
        "q BT 56.8 761.5 Td /F1 12 Tf (second) Tj ET Q\n"
        "q BT 90 765.5 Td /F1 7 Tf (st) Tj ET Q\n"
        "BT /F1 12 Tf 14 TL 56.8 740 Td (third) Tj T* () Tj ET\n";
    // Page 2: scaled coordinates, two lines drawn with ' and a text matrix.
    const QByteArray page2 =
        "q 0.1 0 0 0.1 0 0 cm BT /F1 120 Tf 1 0 0 1 568 7000 Tm (a) Tj 140 TL (b) ' ET Q\n";
    // Plain and FlateDecode streams must give the same page and line counts.
    for (bool flate : {false, true}) {
        const auto layout = ReadPdfLayout(Pdf({page1, page2, "q Q"}, flate));
        ASSERT_TRUE(layout) << flate;
        EXPECT_EQ(layout->pages, 3);
        ASSERT_TRUE(layout->lines.has_value());
        EXPECT_EQ(*layout->lines, 5) << flate;
    }
}

TEST(PdfLayout, NotAPdf) {
    // A zip signature is not a PDF, and a catalog without a page tree gives no layout.
    EXPECT_FALSE(ReadPdfLayout("PK\x03\x04 not a pdf"));
    EXPECT_FALSE(ReadPdfLayout("%PDF-1.4\n1 0 obj\n<</Type/Catalog>>\nendobj\n"));  // no pages
}

TEST(PdfLayout, UnreadableContentLeavesLinesUnknownNotZero) {
    QByteArray pdf = Pdf({"BT (x) Tj ET"}, false);
    // Declares an LZWDecode filter on the content stream. The page count still comes from the page
    // tree, but lines must be reported unknown rather than 0.
    pdf.replace("/Length", "/Filter/LZWDecode/Length");
    const auto layout = ReadPdfLayout(pdf);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->pages, 1);
    EXPECT_FALSE(layout->lines.has_value());
}

}  // namespace
