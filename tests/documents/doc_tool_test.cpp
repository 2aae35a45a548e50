/*
 * Runs the built document tool as a separate process and checks its exit code, its stderr and the
 * documents it makes. The tests build a template with merge fields, write a quoted comma-separated
 * header whose first row names the fields and whose second gives a record, run merge and stats,
 * and compare the merged text. Exit code 0 means success and 1 an error, with stderr starting
 * "error: " or "usage: ", and a failed merge must leave no output document.
 */
#include "support/docx_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace telvanto::test;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString out, err;
};

ToolRun Tool(const QStringList& args) {
    QProcess p;
    // TELVANTO_DOC_BIN is the tool's path, fixed when the test is compiled; the wait is capped at
    // 120 seconds.
    p.start(QStringLiteral(TELVANTO_DOC_BIN), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(DocTool, MergesAndMeasures) {
    QTemporaryDir dir;
    DocxParts parts;
    parts.kind = DocxParts::Kind::Template;
    // The first field carries an upper-case switch, and the second names Ward, which the header
    // lacks.
    parts.body =
        Para(TextRun("To ") + SimpleField(" MERGEFIELD PatientLastName \\* Upper ", "«L»") +
             SimpleField(" MERGEFIELD Ward ", ""));
    parts.created = "2020-02-03T04:05:06Z";
    ASSERT_TRUE(WriteDocx(dir.filePath("t.dotx"), parts));
    QFile h(dir.filePath("j.hdr"));
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    // Account has no field in the template, so only PatientLastName is used in the merge.
    h.write("\"Account\",\"PatientLastName\"\n\"A\",\"van Dyke\"\n");
    h.close();

    const ToolRun merge =
        Tool({"merge", dir.filePath("t.dotx"), dir.filePath("j.hdr"), dir.filePath("o.docx")});
    EXPECT_EQ(merge.exitCode, 0) << merge.err.toStdString();
    // The missing Ward field is reported on stderr by name, yet the merge succeeds and the field
    // comes out empty.
    EXPECT_TRUE(merge.err.contains("\"Ward\""));
    EXPECT_EQ(VisibleText(ReadZipEntry(dir.filePath("o.docx"), "word/document.xml").value()),
              "To VAN DYKE");

    const ToolRun stats = Tool({"stats", "--no-layout", dir.filePath("t.dotx")});
    EXPECT_EQ(stats.exitCode, 0) << stats.err.toStdString();
    // The line ends with the creation time set on the template above.
    EXPECT_EQ(stats.out, "- 1 - 2 5 6 2020-02-03T04:05:06Z\n");

    // Again onto the same name: refused, the first result kept.
    const ToolRun again =
        Tool({"merge", dir.filePath("t.dotx"), dir.filePath("j.hdr"), dir.filePath("o.docx")});
    // A second merge onto an existing output exits with 1.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.startsWith("error: ")) << again.err.toStdString();
}

TEST(DocTool, BadInputExitsOneWithAMessage) {
    QTemporaryDir dir;
    QFile f(dir.filePath("bad.docx"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a package");
    f.close();
    // Covers a file that is not a package, a merge whose header does not exist, stats with no file
    // and an unknown command.
    for (const QStringList& args : {QStringList{"stats", "--no-layout", dir.filePath("bad.docx")},
                                    QStringList{"merge", dir.filePath("bad.docx"),
                                                dir.filePath("x.hdr"), dir.filePath("o.docx")},
                                    QStringList{"stats"}, QStringList{"frobnicate"}}) {
        const ToolRun r = Tool(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("error: ") || r.err.startsWith("usage: "))
            << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("o.docx")));
}

// A NUL byte is in no header the program writes: a header with one is
// refused, naming the file, and no document is made from part of it.
TEST(DocTool, AHeaderWithANulIsRefused) {
    QTemporaryDir dir;
    DocxParts parts;
    parts.kind = DocxParts::Kind::Template;
    parts.body = Para(SimpleField(" MERGEFIELD PatientLastName ", "«L»"));
    ASSERT_TRUE(WriteDocx(dir.filePath("t.dotx"), parts));
    QFile h(dir.filePath("nul.hdr"));
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    // The explicit length keeps the embedded NUL bytes, which the one-argument QByteArray
    // constructor would stop at.
    h.write(QByteArray("\"PatientFirstName\",\"PatientLastName\"\n\"An\0n\",\"L\0ee\"\n", 51));
    h.close();
    const ToolRun r =
        Tool({"merge", dir.filePath("t.dotx"), dir.filePath("nul.hdr"), dir.filePath("o.docx")});
    EXPECT_EQ(r.exitCode, 1);
    // The message must name the header file that was refused.
    EXPECT_TRUE(r.err.contains(dir.filePath("nul.hdr"))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("o.docx")));
}

}  // namespace
