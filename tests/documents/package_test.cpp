/*
 * Checks how the package code treats files that are not usable DOCX packages, and tests two path
 * helpers and a rename that refuses to overwrite. Each bad case writes one kind of broken file.
 * That file is then given to MergeDocx, MeasureDocx and InsertTextAtStart in turn, and each call
 * must fail with an error naming the file. The file's bytes and the directory's contents must stay
 * as they were. kTypes, kRels and kDoc form a minimal package from which the cases break one thing
 * at a time.
 */
#include "documents/docx_merge.h"
#include "documents/docx_package.h"
#include "documents/docx_statistics.h"
#include "support/docx_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace telvanto;
using namespace telvanto::test;

namespace {

const QByteArray kTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
// The officeDocument relationship is how the main part is found; no_main_part keeps it but leaves
// out the word/document.xml entry it points to.
const QByteArray kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
const QByteArray kDoc =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>";

// ASSERT_TRUE inside a void helper only returns from this helper, so the caller must check
// HasFatalFailure itself.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(WriteFileBytes(path, bytes));
}

QByteArray ReadBytes(const QString& path) {
    return ReadFileBytes(path);
}

// make writes the broken file at the given path; reason is text the merge error must contain.
struct BadCase {
    const char* name;
    std::function<void(const QString&)> make;
    const char* reason;  // part of the message
};

std::vector<BadCase> BadCases() {
    return {
        {"plain_text", [](const QString& p) { WriteBytes(p, "just some text\n"); },
         "not a complete DOCX package"},
        {"empty_file", [](const QString& p) { WriteBytes(p, ""); }, "not a complete DOCX package"},
        {"ole_file",
         [](const QString& p) {
             // The eight given leading bytes followed by 600 zero bytes, expected to draw the
             // reason text below.
             WriteBytes(p,
                        QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
         },
         "encrypted or in the older Word format"},
        {"truncated_zip",
         [](const QString& p) {
             ASSERT_TRUE(WriteZip(p, {{"[Content_Types].xml", kTypes},
                                      {"_rels/.rels", kRels},
                                      {"word/document.xml", kDoc}}));
             // Halving a valid zip drops its central directory, which sits at the end of the file,
             // so it can no longer be read as a package.
             QByteArray b = ReadBytes(p);
             WriteBytes(p, b.left(b.size() / 2));
         },
         "not a complete DOCX package"},
        {"no_content_types",
         [](const QString& p) {
             ASSERT_TRUE(WriteZip(p, {{"_rels/.rels", kRels}, {"word/document.xml", kDoc}}));
         },
         "no content types"},
        {"no_main_part",
         [](const QString& p) {
             ASSERT_TRUE(WriteZip(p, {{"[Content_Types].xml", kTypes}, {"_rels/.rels", kRels}}));
         },
         "no main document part"},
        {"broken_document_xml",
         [](const QString& p) {
             ASSERT_TRUE(WriteZip(p, {{"[Content_Types].xml", kTypes},
                                      {"_rels/.rels", kRels},
                                      {"word/document.xml", "<w:document><w:body>"}}));
         },
         "not well-formed XML"},
        {"climbing_entry",
         [](const QString& p) {
             ASSERT_TRUE(WriteZip(p, {{"[Content_Types].xml", kTypes},
                                      {"_rels/.rels", kRels},
                                      {"word/document.xml", kDoc},
                                      {"word/../../evil.txt", "x"}}));
         },
         "unsafe name"},
        {"absolute_entry",
         [](const QString& p) {
             ASSERT_TRUE(WriteZip(p, {{"[Content_Types].xml", kTypes},
                                      {"_rels/.rels", kRels},
                                      {"word/document.xml", kDoc},
                                      {"/tmp/evil.txt", "x"}}));
         },
         "unsafe name"},
        {"zip_bomb",
         [](const QString& p) {
             // 200 << 20 is 209,715,200 zero bytes, which compress to a small entry but expand
             // beyond the allowed size.
             ASSERT_TRUE(WriteZip(p, {{"[Content_Types].xml", kTypes},
                                      {"_rels/.rels", kRels},
                                      {"word/document.xml", kDoc},
                                      {"word/media/big.bin", QByteArray(200 << 20, '\0')}}));
         },
         "more than the allowed size"},
    };
}

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadPackage : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadPackage, EveryUseGivesAMessageNamingTheFileAndChangesNothing) {
    const BadCase& c = GetParam();
    QTemporaryDir dir;
    const QString tpl = dir.filePath("bad.docx");
    c.make(tpl);
    // make's assertion failures only leave the lambda, so the test stops here when one fired.
    if (::testing::Test::HasFatalFailure()) return;
    const QByteArray before = ReadBytes(tpl);

    MergeData data;
    QString error;
    EXPECT_FALSE(MergeDocx(tpl, data, dir.filePath("out.docx"), MergeOptions{}, nullptr, &error));
    // The merge error must quote the path; the other two errors only need to contain it.
    EXPECT_TRUE(error.contains("\"" + tpl + "\"")) << error.toStdString();
    EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();

    QString statsError;
    EXPECT_FALSE(MeasureDocx(tpl, &statsError));
    EXPECT_TRUE(statsError.contains(tpl));

    QString insertError;
    EXPECT_FALSE(InsertTextAtStart(tpl, "text", &insertError));
    EXPECT_TRUE(insertError.contains(tpl));

    // Every call must leave the input byte-for-byte unchanged and the directory holding only it,
    // with no out.docx and no temporary file.
    EXPECT_EQ(ReadBytes(tpl), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"bad.docx"});
}

INSTANTIATE_TEST_SUITE_P(Packages, BadPackage, ::testing::ValuesIn(BadCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Targets resolve against the source part's folder. header1.xml beside word/document.xml becomes
// word/header1.xml, a leading "/" starts from the package root, "../" goes up one level, and %20
// decodes to a blank. A target that climbs above the root yields an empty string. A part's
// relationships part lives in _rels beside it, and the package's own is _rels/.rels.
TEST(ResolvePartTarget, StaysInsideThePackage) {
    EXPECT_EQ(ResolvePartTarget("word/document.xml", "header1.xml"), "word/header1.xml");
    EXPECT_EQ(ResolvePartTarget("word/document.xml", "/word/x.xml"), "word/x.xml");
    EXPECT_EQ(ResolvePartTarget("word/document.xml", "../docProps/a%20b.xml"), "docProps/a b.xml");
    EXPECT_EQ(ResolvePartTarget("", "word/document.xml"), "word/document.xml");
    EXPECT_EQ(ResolvePartTarget("word/document.xml", "../../etc/passwd"), "");
    EXPECT_EQ(RelationshipsPartOf("word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(RelationshipsPartOf(""), "_rels/.rels");
}

// Renaming onto an existing file must fail and leave that file intact; renaming to a free name
// moves the file, so the source disappears.
TEST(RenameNoReplace, RefusesAnExistingName) {
    QTemporaryDir dir;
    WriteBytes(dir.filePath("a"), "a");
    WriteBytes(dir.filePath("b"), "b");
    QString error;
    EXPECT_FALSE(RenameNoReplace(dir.filePath("a"), dir.filePath("b"), &error));
    EXPECT_EQ(ReadBytes(dir.filePath("b")), "b");
    EXPECT_TRUE(RenameNoReplace(dir.filePath("a"), dir.filePath("c"), &error));
    EXPECT_EQ(ReadBytes(dir.filePath("c")), "a");
    EXPECT_FALSE(QFile::exists(dir.filePath("a")));
}

}  // namespace
