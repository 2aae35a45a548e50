// The word-processor layer against LibreOffice, measured in one run:
//  - mail merge of a 40-page template holding 200 merge fields (simple ones,
//    complex ones with their code split over runs, IF fields with merge
//    fields inside, fields in the header and footer);
//  - statistics of the merged 40-page document without layout;
//  - LibreOffice converting the same template to PDF (what the layout counts
//    and printing cost), when it is installed.
// Each figure is the median of its repetitions; LibreOffice runs with its
// profile already made (the first conversion of a run pays for that too).
#include "documents/docx_merge.h"
#include "documents/docx_statistics.h"
#include "documents/libreoffice.h"
#include "documents/merge_data.h"
#include "documents/pdf_layout.h"
#include "support/docx_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace telvanto;
using namespace telvanto::test;

namespace {

// Times `runs` calls of `f`, each given its index, and returns the upper median: with 21 runs it
// is the 11th fastest, and with 1 run it is that run. `runs` must be at least 1, or the empty
// vector is indexed.
double MedianMs(int runs, const std::function<void(int)>& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f(i);
        t.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Merge field names, indexed by the running field count modulo 13 in FortyPages and matched by
// position with `data.values` in main.
const QStringList kNames = {
    "Account",    "ReportType",         "PatientFirstName",   "PatientLastName", "MedRecNo",
    "PatientNo",  "DictatingPhysician", "AttendingPhysician", "VisitDate",       "ReportDate",
    "MiscField1", "MiscField2",         "TransInitials"};

// The template, and how many merge fields it holds.
DocxParts FortyPages(int* mergeFields) {
    const QString words =
        "The patient was seen today for follow-up of the condition described in the referral "
        "letter; examination and history are recorded below in the usual order.";
    QString body;
    // Starts at 3 for the header's two merge fields and the footer's one; the footer's PAGE field
    // is not a merge field.
    int fields = 3;  // the header's and the footer's
    // Even paragraphs take a field until the count reaches 200. From 3 the first is the default
    // case (3 -> 4), then cases 0, 1 and 2 repeat, adding 4 per cycle (4 -> 8 -> ... -> 200), so
    // the count ends at exactly 200.
    for (int p = 0; p < 580; ++p) {
        // Varies the leading run among five lengths (60 to 140 characters), so the paragraphs are
        // not all alike.
        QString runs = TextRun(words.left(60 + (p % 5) * 20) + " ");
        if (p % 2 == 0 && fields < 200) {
            const QString name = kNames[fields % kNames.size()];
            switch (fields % 4) {
                case 0:
                    runs += SimpleField(" MERGEFIELD " + name + " ", "«" + name + "»");
                    break;
                case 1:
                    // The instruction is split over three runs at odd places, e.g. " MERGE",
                    // "FIELD Acco", "unt \* Upper \* MERGEFORMAT ", so a merge must join runs to
                    // read the field code.
                    runs += ComplexField({" MERGE", "FIELD " + name.left(4),
                                          name.mid(4) + " \\* Upper \\* MERGEFORMAT "},
                                         "«" + name + "»", QString(), "<w:b/>");
                    break;
                case 2:
                    runs += FieldBegin() + Instr(" IF ") +
                            ComplexField({" MERGEFIELD " + name + " "}, "«x»") +
                            Instr(" = \"\" \"(none)\" \"") +
                            ComplexField({" MERGEFIELD " + name + " "}, "«y»") + Instr("\" ") +
                            FieldSeparate() + TextRun("cached") + FieldEnd();
                    // The IF counts as two merge fields; the `++fields` after the switch adds the
                    // second.
                    ++fields;  // an IF with two merge fields
                    break;
                default:
                    // Always the VisitDate field, with a date picture switch.
                    runs +=
                        SimpleField(" MERGEFIELD VisitDate \\@ \"MMMM d, yyyy\" ", "«VisitDate»");
                    break;
            }
            ++fields;
        }
        body += Para(runs + TextRun(words));
    }
    *mergeFields = fields;
    DocxParts parts;
    parts.kind = DocxParts::Kind::Template;
    parts.body = body;
    parts.headers["header1.xml"] = Para(SimpleField(" MERGEFIELD Account ", "«A»") + TextRun(" ") +
                                        ComplexField({" MERGEFIELD PatientLastName "}, "«L»"));
    parts.footers["footer1.xml"] = Para(SimpleField(" MERGEFIELD TransInitials ", "«T»") +
                                        TextRun(" page ") + ComplexField({" PAGE "}, "1"));
    parts.created = "2020-01-01T00:00:00Z";
    parts.mailMergeSettings = true;
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tpl = dir.filePath("letter.dotx");
    int mergeFields = 0;
    if (!WriteDocx(tpl, FortyPages(&mergeFields))) {
        std::fprintf(stderr, "cannot write the template\n");
        return 1;
    }
    MergeData data;
    data.names = kNames;
    data.values = {"General Hospital", "Consult",  "Mary", "van Dyke", "",  "P-17", "Dr. Who", "",
                   "3/7/2024",         "3/8/2024", "Misc", "",         "JQ"};
    MergeOptions options;

    int merged = 0;
    // Each run writes its own out<i>.docx, so out0 to out20 remain for the statistics and the
    // LibreOffice batch below; `merged` keeps the last run's count.
    const double mergeMs = MedianMs(21, [&](int i) {
        MergeReport report;
        QString error;
        if (!MergeDocx(tpl, data, dir.filePath(QStringLiteral("out%1.docx").arg(i)), options,
                       &report, &error))
            std::fprintf(stderr, "merge failed: %s\n", qPrintable(error));
        merged = report.fieldsMerged;
    });
    // Written by the first merge run; every run merges the same template with the same data.
    const QString doc = dir.filePath("out0.docx");
    DocumentStatistics stats;
    const double statsMs = MedianMs(21, [&](int) {
        QString error;
        if (auto s = MeasureDocx(doc, &error)) stats = *s;
    });
    // A missing entry counts as 0 bytes.
    const qint64 xmlBytes = ReadZipEntry(tpl, "word/document.xml").value_or("").size();
    std::printf(
        "template: %lld bytes, document part %lld bytes, %d merge fields (%d outer fields "
        "merged, IF fields holding two)\n",
        static_cast<long long>(QFileInfo(tpl).size()), static_cast<long long>(xmlBytes),
        mergeFields, merged);
    std::printf("merge (native):               %8.1f ms\n", mergeMs);
    std::printf("statistics without layout:    %8.1f ms  (%lld paragraphs, %lld words)\n", statsMs,
                static_cast<long long>(stats.paragraphs), static_cast<long long>(stats.words));

    LibreOfficeRunner office(LibreOfficeRunner::Options{});
    if (!office.Available()) {
        std::printf("LibreOffice: not installed, no reference figure\n");
        return 0;
    }
    QString error;
    const QString pdfDir = dir.filePath("pdf");
    QDir().mkpath(pdfDir);
    // Untimed first conversion, so the timed runs start with the profile already made.
    office.Convert({tpl}, "pdf", "pdf", pdfDir, &error);  // makes the profile
    std::optional<QString> pdf;
    const double officeMs =
        MedianMs(3, [&](int) { pdf = office.Convert({tpl}, "pdf", "pdf", pdfDir, &error)[0]; });
    // -1 is printed when the PDF or its layout cannot be read, or the layout has no line count.
    qint64 pages = -1, lines = -1;
    if (pdf) {
        QFile f(*pdf);
        if (f.open(QIODevice::ReadOnly))
            if (const auto layout = ReadPdfLayout(f.readAll())) {
                pages = layout->pages;
                lines = layout->lines.value_or(-1);
            }
    }
    std::printf("LibreOffice, same file to PDF: %8.1f ms  (%lld pages, %lld lines)\n", officeMs,
                static_cast<long long>(pages), static_cast<long long>(lines));
    // Both ratios divide LibreOffice's median by our median, e.g. 900 ms over 30 ms prints 30x.
    std::printf("merge is %.0fx faster than one conversion; statistics %.0fx\n", officeMs / mergeMs,
                officeMs / statsMs);

    // Many documents in one start, as the custom report measures them.
    QStringList docs;
    // out0 to out9 were written by the first ten merge runs.
    for (int i = 0; i < 10; ++i) docs.append(dir.filePath(QStringLiteral("out%1.docx").arg(i)));
    // A single run, since one batch conversion already handles ten documents.
    const double batchMs =
        MedianMs(1, [&](int) { office.Convert(docs, "pdf", "pdf", pdfDir, &error); });
    std::printf("LibreOffice, 10 such documents in one start: %8.1f ms (%.1f ms each)\n", batchMs,
                batchMs / 10);
    return 0;
}
