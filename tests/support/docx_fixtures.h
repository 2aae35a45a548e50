#pragma once

#include "support/qt_printing.h"

// Small word-processing packages written by the tests themselves: the XML
// of each part is spelled out, so a test shows exactly which field layout it
// feeds the merge (simple, complex with its code split over runs, nested,
// inside hyperlinks, insertions and content controls, in headers and footers).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace telvanto::test {

struct DocxParts {
    QString body;                        // inner XML of w:body
    std::map<QString, QString> headers;  // "header1.xml" -> inner XML of w:hdr
    std::map<QString, QString> footers;  // "footer1.xml" -> inner XML of w:ftr
    QString footnotes;                   // inner XML of w:footnotes ("" -> no part)
    enum class Kind { Document, Template, MacroTemplate } kind = Kind::Document;
    bool mailMergeSettings = false;  // w:mailMerge with a data-source relationship
    QString created;                 // dcterms:created ("" -> no core properties)
    bool appStatistics = false;      // docProps/app.xml with stale counts
    // Entries written as they are, after the package's own (name, bytes).
    std::vector<std::pair<QString, QByteArray>> extra;
};

// Writes the package; false when the file cannot be written.
bool WriteDocx(const QString& path, const DocxParts& parts);

// Writes a zip with exactly these entries (for damaged packages). With
// `stored`, entries are not compressed.
bool WriteZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries,
              bool stored = false);

// An entry of a zip, or nothing when the zip or the entry is missing.
std::optional<QByteArray> ReadZipEntry(const QString& path, const QString& name);
QStringList ZipEntryNames(const QString& path);

// Building blocks for body XML.
QString Para(const QString& runs, const QString& pPr = QString());
QString TextRun(const QString& text, const QString& rPr = QString());
QString SimpleField(const QString& instr, const QString& cached, const QString& rPr = QString());
// A complex field whose instruction is spread over one run per piece.
QString ComplexField(const QStringList& instrPieces, const QString& cached,
                     const QString& instrRPr = QString(), const QString& resultRPr = QString());
// Field parts for hand-made nesting.
QString FieldBegin();
QString FieldSeparate();
QString FieldEnd();
QString Instr(const QString& text, const QString& rPr = QString());

// The visible text of a part: w:t, w:tab as "\t", w:br as "\n", paragraphs
// joined with "|". Field codes are not text.
QString VisibleText(const QByteArray& partXml);

// A whole file written or read (empty when it cannot be read); false when
// it cannot be written.
bool WriteFileBytes(const QString& path, const QByteArray& bytes);
QByteArray ReadFileBytes(const QString& path);

// XML-escaped text.
QString Esc(const QString& text);

}  // namespace telvanto::test
