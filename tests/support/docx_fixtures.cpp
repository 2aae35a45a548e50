/*
 * Builds small word-processing packages from hand-written part XML and reads them back for checks.
 * The string helpers (Para, TextRun, the field builders) produce body XML that a test places in
 * DocxParts. WriteDocx turns DocxParts into a list of named entries, namely content types,
 * relationships, the main part, settings and optional parts, and hands that list to WriteZip,
 * which stores it with libzip. ReadZipEntry, ZipEntryNames and VisibleText inspect a written
 * package.
 */
#include "support/docx_fixtures.h"

#include <QFile>

#include <zip.h>
#include <pugixml.hpp>

#include <cstring>
#include <list>

namespace telvanto::test {

namespace {

const char kW[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char kR[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
// The trailing slash lets a relationship type be formed by appending its name, such as "header".
const char kOfficeRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Prepends the UTF-8 XML declaration to the part's UTF-8 bytes.
QByteArray Xml(const QString& s) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n" + s.toUtf8();
}

// Rel("rId1", T, "word/document.xml") gives <Relationship Id="rId1" Type="T"
// Target="word/document.xml"/>. With `external`, TargetMode="External" marks the target as a URL
// instead of a part path; the target is not escaped.
QString Rel(const QString& id, const QString& type, const QString& target, bool external = false) {
    return QStringLiteral("<Relationship Id=\"%1\" Type=\"%2\" Target=\"%3\"%4/>")
        .arg(id, type, target, external ? QStringLiteral(" TargetMode=\"External\"") : QString());
}

}  // namespace

bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Returns true only when the file opened and every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFileBytes(const QString& path) {
    QFile f(path);
    // An unreadable file and an empty file both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Esc(const QString& text) {
    // Escapes &, <, > and the double quote, so the text can go into element content or into a
    // double-quoted attribute value.
    return text.toHtmlEscaped();
}

QString Para(const QString& runs, const QString& pPr) {
    // An empty pPr adds no w:pPr at all. For example, Para(TextRun("a")) gives <w:p><w:r><w:t
    // xml:space="preserve">a</w:t></w:r></w:p>.
    return QStringLiteral("<w:p>") + (pPr.isEmpty() ? QString() : "<w:pPr>" + pPr + "</w:pPr>") +
           runs + QStringLiteral("</w:p>");
}

QString TextRun(const QString& text, const QString& rPr) {
    // xml:space="preserve" keeps leading and trailing spaces of the text.
    return QStringLiteral("<w:r>") + (rPr.isEmpty() ? QString() : "<w:rPr>" + rPr + "</w:rPr>") +
           QStringLiteral("<w:t xml:space=\"preserve\">") + Esc(text) +
           QStringLiteral("</w:t></w:r>");
}

QString SimpleField(const QString& instr, const QString& cached, const QString& rPr) {
    // The instruction goes into an attribute and the cached result into a single run inside the
    // field.
    return QStringLiteral("<w:fldSimple w:instr=\"%1\">").arg(Esc(instr)) + TextRun(cached, rPr) +
           QStringLiteral("</w:fldSimple>");
}

// A complex field is made of begin, one or more instruction runs, separate, the result runs and
// end. A nested field is built by placing another begin…end among the outer instruction runs.
QString FieldBegin() {
    return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>");
}
QString FieldSeparate() {
    return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>");
}
QString FieldEnd() {
    return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
}
QString Instr(const QString& text, const QString& rPr) {
    return QStringLiteral("<w:r>") + (rPr.isEmpty() ? QString() : "<w:rPr>" + rPr + "</w:rPr>") +
           QStringLiteral("<w:instrText xml:space=\"preserve\">") + Esc(text) +
           QStringLiteral("</w:instrText></w:r>");
}

// For example, ComplexField({"A ", "B"}, "x") gives begin, two instrText runs "A " and "B",
// separate, one text run "x", and end. instrRPr applies to every instruction run.
QString ComplexField(const QStringList& instrPieces, const QString& cached, const QString& instrRPr,
                     const QString& resultRPr) {
    QString out = FieldBegin();
    for (const QString& piece : instrPieces) out += Instr(piece, instrRPr);
    out += FieldSeparate() + TextRun(cached, resultRPr) + FieldEnd();
    return out;
}

bool WriteZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries,
              bool stored) {
    // Removing the old file, along with ZIP_TRUNCATE, keeps entries of an earlier package at this
    // path out of the new zip.
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    // zip_source_buffer with freep 0 does not copy: the bytes are read only at zip_close. A list
    // never relocates the elements it already holds, so each pointer handed over stays valid.
    std::list<QByteArray> keep;  // alive until zip_close
    for (const auto& [name, bytes] : entries) {
        keep.push_back(bytes);
        zip_source_t* src = zip_source_buffer(z, keep.back().constData(),
                                              static_cast<zip_uint64_t>(keep.back().size()), 0);
        const zip_int64_t idx = zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        // Fails when, for example, a name is already in the archive. The source is freed here and
        // zip_discard drops the whole archive instead of writing part of it.
        if (idx < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        // Entries are otherwise compressed with libzip's default method.
        if (stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    }
    // The archive is written at zip_close, so a write failure shows up here.
    return zip_close(z) == 0;
}

// Entries are collected in a fixed order: content types, package relationships, headers, footers,
// footnotes, macro parts, document, document relationships, settings and their relationships,
// core, app, then `extra`. An `extra` name that is already in the list makes zip_file_add fail, so
// WriteDocx returns false.
bool WriteDocx(const QString& path, const DocxParts& parts) {
    std::vector<std::pair<QString, QByteArray>> e;
    const bool macro = parts.kind == DocxParts::Kind::MacroTemplate;
    // The main part's content type follows `kind`; each of the three kinds has its own type.
    const QString mainType =
        parts.kind == DocxParts::Kind::Document
            ? "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"
        : parts.kind == DocxParts::Kind::Template
            ? "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"
            : "application/vnd.ms-word.template.macroEnabledTemplate.main+xml";

    QString types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // The bin default is added only for the macro kind, which is also the only kind that writes
    // vbaProject.bin.
    if (macro)
        types +=
            "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>";
    types += "<Override PartName=\"/word/document.xml\" ContentType=\"" + mainType + "\"/>";
    types +=
        "<Override PartName=\"/word/settings.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
    // Every header and footer in the maps gets its own override, in name order, because std::map
    // is sorted.
    for (const auto& [name, xml] : parts.headers)
        types += "<Override PartName=\"/word/" + name +
                 "\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>";
    for (const auto& [name, xml] : parts.footers)
        types += "<Override PartName=\"/word/" + name +
                 "\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>";
    if (!parts.footnotes.isEmpty())
        types +=
            "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>";
    if (macro)
        types +=
            "<Override PartName=\"/word/vbaData.xml\" "
            "ContentType=\"application/vnd.ms-word.vbaData+xml\"/>";
    // These conditions match the package relationships and the entries written further down, so a
    // part is declared only when it is also written.
    if (!parts.created.isEmpty())
        types +=
            "<Override PartName=\"/docProps/core.xml\" "
            "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
    if (parts.appStatistics)
        types +=
            "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    types += "</Types>";
    e.emplace_back("[Content_Types].xml", Xml(types));

    // The package relationship ids are fixed, and skipped parts leave gaps: with core properties
    // missing and app statistics present, the ids are rId1 and rId3.
    QString pkgRels = QString("<Relationships xmlns=\"%1\">").arg(kRelNs) +
                      Rel("rId1", QString(kOfficeRel) + "officeDocument", "word/document.xml");
    if (!parts.created.isEmpty())
        pkgRels += Rel("rId2",
                       "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                       "core-properties",
                       "docProps/core.xml");
    if (parts.appStatistics)
        pkgRels += Rel("rId3", QString(kOfficeRel) + "extended-properties", "docProps/app.xml");
    pkgRels += "</Relationships>";
    e.emplace_back("_rels/.rels", Xml(pkgRels));

    // The w and r namespaces are declared on the root of every part built here.
    const QString ns = QString("xmlns:w=\"%1\" xmlns:r=\"%2\"").arg(kW, kR);
    QString sect = "<w:sectPr>";
    QString docRels = QString("<Relationships xmlns=\"%1\">").arg(kRelNs) +
                      Rel("rIdS", QString(kOfficeRel) + "settings", "settings.xml");
    // Headers, then footers, take the ids rId10, rId11 and so on: header1.xml, header2.xml and
    // footer1.xml get rId10, rId11 and rId12. The named ids rIdS, rIdF and rIdV cannot clash with
    // these.
    int n = 10;
    for (const auto& [name, xml] : parts.headers) {
        const QString id = QString("rId%1").arg(n++);
        docRels += Rel(id, QString(kOfficeRel) + "header", name);
        // Each reference has type "default"; with two headers, the section lists two default
        // header references.
        sect += "<w:headerReference w:type=\"default\" r:id=\"" + id + "\"/>";
        e.emplace_back("word/" + name, Xml("<w:hdr " + ns + ">" + xml + "</w:hdr>"));
    }
    for (const auto& [name, xml] : parts.footers) {
        const QString id = QString("rId%1").arg(n++);
        docRels += Rel(id, QString(kOfficeRel) + "footer", name);
        sect += "<w:footerReference w:type=\"default\" r:id=\"" + id + "\"/>";
        e.emplace_back("word/" + name, Xml("<w:ftr " + ns + ">" + xml + "</w:ftr>"));
    }
    if (!parts.footnotes.isEmpty()) {
        docRels += Rel("rIdF", QString(kOfficeRel) + "footnotes", "footnotes.xml");
        e.emplace_back("word/footnotes.xml",
                       Xml("<w:footnotes " + ns + ">" + parts.footnotes + "</w:footnotes>"));
    }
    if (macro) {
        docRels += Rel("rIdV", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                       "vbaProject.bin");
        // The explicit size 9 counts the four escaped bytes and the five letters.
        e.emplace_back("word/vbaProject.bin", QByteArray("\xD0\xCF\x11\xE0macro", 9));
        e.emplace_back(
            "word/_rels/vbaProject.bin.rels",
            Xml(QString("<Relationships xmlns=\"%1\">").arg(kRelNs) +
                Rel("rId1", "http://schemas.microsoft.com/office/2006/relationships/wordVbaData",
                    "vbaData.xml") +
                "</Relationships>"));
        e.emplace_back("word/vbaData.xml",
                       Xml("<wne:vbaSuppData xmlns:wne=\"http://schemas.microsoft.com/office/"
                           "word/2006/wordml\"/>"));
    }
    docRels += "</Relationships>";
    sect += "</w:sectPr>";
    // The body is followed by sectPr, the last child of w:body, which references every header and
    // footer.
    e.emplace_back("word/document.xml", Xml("<w:document " + ns + "><w:body>" + parts.body + sect +
                                            "</w:body></w:document>"));
    e.emplace_back("word/_rels/document.xml.rels", Xml(docRels));

    // Settings are always written with a zoom and a default tab stop; the mail-merge block goes
    // between them when it is asked for.
    QString settings = "<w:settings " + ns + "><w:zoom w:percent=\"100\"/>";
    if (parts.mailMergeSettings)
        settings +=
            "<w:mailMerge><w:mainDocumentType w:val=\"formLetters\"/><w:linkToQuery/>"
            "<w:dataType w:val=\"textFile\"/><w:query w:val=\"SELECT * FROM C:\\x.hdr\"/>"
            "<w:dataSource r:id=\"rIdM1\"/><w:headerSource r:id=\"rIdM2\"/></w:mailMerge>";
    settings += "<w:defaultTabStop w:val=\"720\"/></w:settings>";
    e.emplace_back("word/settings.xml", Xml(settings));
    // Only the mail-merge case gets settings relationships. rIdM1 and rIdM2 match the r:id values
    // in w:mailMerge, and all three targets are external file URLs.
    if (parts.mailMergeSettings)
        e.emplace_back(
            "word/_rels/settings.xml.rels",
            Xml(QString("<Relationships xmlns=\"%1\">").arg(kRelNs) +
                Rel("rIdM1", QString(kOfficeRel) + "mailMergeSource", "file:///C:/x.hdr", true) +
                Rel("rIdM2", QString(kOfficeRel) + "mailMergeHeaderSource", "file:///C:/x.hdr",
                    true) +
                Rel("rIdT", QString(kOfficeRel) + "attachedTemplate", "file:///C:/t.dotx", true) +
                "</Relationships>"));
    // `created` is used for both the created and the modified time, and it is inserted without
    // escaping.
    if (!parts.created.isEmpty())
        e.emplace_back(
            "docProps/core.xml",
            Xml("<cp:coreProperties "
                "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>T</dc:title>"
                "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
                parts.created + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" +
                parts.created + "</dcterms:modified></cp:coreProperties>"));
    // The counts are fixed and need not match the body.
    if (parts.appStatistics)
        e.emplace_back("docProps/app.xml",
                       Xml("<Properties xmlns=\"http://schemas.openxmlformats.org/"
                           "officeDocument/2006/extended-properties\"><Template>Normal</Template>"
                           "<Pages>9</Pages><Words>999</Words><Characters>9999</Characters>"
                           "<Lines>99</Lines><Paragraphs>99</Paragraphs>"
                           "<CharactersWithSpaces>9999</CharactersWithSpaces>"
                           "<Application>Test</Application></Properties>"));
    for (const auto& x : parts.extra) e.push_back(x);
    return WriteZip(path, e);
}

std::optional<QByteArray> ReadZipEntry(const QString& path, const QString& name) {
    int err = 0;
    // A zip that cannot be opened, a missing entry, or a read shorter than the stated size gives
    // nothing.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    if (!z) return std::nullopt;
    zip_stat_t st;
    std::optional<QByteArray> out;
    if (zip_stat(z, name.toUtf8().constData(), 0, &st) == 0) {
        // Names are matched case-sensitively, since no ZIP_FL_NOCASE flag is passed.
        zip_file_t* f = zip_fopen(z, name.toUtf8().constData(), 0);
        if (f) {
            QByteArray b(static_cast<qsizetype>(st.size), Qt::Uninitialized);
            if (zip_fread(f, b.data(), st.size) == static_cast<zip_int64_t>(st.size)) out = b;
            zip_fclose(f);
        }
    }
    // zip_discard closes the read-only archive without writing anything.
    zip_discard(z);
    return out;
}

QStringList ZipEntryNames(const QString& path) {
    QStringList out;
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    // A zip that cannot be opened gives an empty list; names come in archive index order.
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        out.append(QString::fromUtf8(zip_get_name(z, static_cast<zip_uint64_t>(i), 0)));
    zip_discard(z);
    return out;
}

// parse_ws_pcdata keeps text nodes that hold only whitespace, so a w:t holding a single space
// still counts. Input that does not parse returns "<not XML>".
QString VisibleText(const QByteArray& partXml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(partXml.constData(), static_cast<size_t>(partXml.size()),
                         pugi::parse_default | pugi::parse_ws_pcdata))
        return QStringLiteral("<not XML>");
    QStringList paragraphs;
    // pugixml matches "w:p" literally, with no namespace resolution, so parts must use the w
    // prefix.
    for (pugi::xpath_node p : doc.select_nodes("//w:p")) {
        QString text;
        pugi::xpath_node_set pieces = p.node().select_nodes(".//w:t | .//w:tab | .//w:br");
        // The union is sorted into document order, so text, tabs and breaks appear in the order
        // they occur.
        pieces.sort();
        for (pugi::xpath_node n : pieces) {
            const char* name = n.node().name();
            // w:instrText is never selected, so field codes add nothing; everything that is
            // neither w:t nor w:tab is a w:br.
            if (std::strcmp(name, "w:t") == 0)
                text += QString::fromUtf8(n.node().child_value());
            else if (std::strcmp(name, "w:tab") == 0)
                text += u'\t';
            else
                text += u'\n';
        }
        paragraphs.append(text);
    }
    // For example, paragraphs "a" and "b", tab, "c" give "a|b\tc", and an empty paragraph adds an
    // empty piece between bars.
    return paragraphs.join(u'|');
}

}  // namespace telvanto::test
