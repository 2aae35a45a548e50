/*
 * Loads and saves XML parts with pugixml through QByteArray, and supplies the word-processing
 * element names with whatever prefix a part binds that namespace to. WordNames is built once from
 * a part's root element; its fields are then compared with node names while walking. SetRunText
 * and XmlSafe put text into a text element after dropping control characters and the two
 * noncharacters XML does not allow.
 */
#include "documents/docx_xml.h"

namespace telvanto::docx {

namespace {
const char kWordMain[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const char kWordStrict[] = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// Collects pugixml's output chunks into the caller's QByteArray.
struct ByteWriter : pugi::xml_writer {
    QByteArray* out;
    explicit ByteWriter(QByteArray* o) : out(o) {}
    void write(const void* data, size_t size) override {
        out->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
};
}  // namespace

bool ParseXml(const QByteArray& bytes, pugi::xml_document* doc) {
    const pugi::xml_parse_result r = doc->load_buffer(
        bytes.constData(), static_cast<size_t>(bytes.size()), kParseOptions, pugi::encoding_auto);
    // A parse that yields no root element is refused too, so callers can use document_element()
    // without checking it.
    return r && doc->document_element();
}

QByteArray SaveXml(const pugi::xml_document& doc) {
    QByteArray out;
    ByteWriter w(&out);
    // Raw output adds no indentation, so whitespace inside text elements is written back
    // unchanged.
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

WordNames::WordNames(const pugi::xml_node& root) {
    // "w:" stays when the root binds neither namespace. A default binding gives unprefixed names
    // and ends the search; another prefix is taken but the search continues, so xmlns:x followed
    // by xmlns gives "".
    prefix = "w:";
    for (pugi::xml_attribute a : root.attributes()) {
        const char* name = a.name();
        if (std::strcmp(a.value(), kWordMain) != 0 && std::strcmp(a.value(), kWordStrict) != 0)
            continue;
        if (std::strcmp(name, "xmlns") == 0) {
            prefix.clear();
            break;
        }
        if (std::strncmp(name, "xmlns:", 6) == 0) {
            prefix = std::string(name + 6) + ":";
            if (prefix == "w:") break;
        }
    }
    r = Q("r");
    t = Q("t");
    p = Q("p");
    body = Q("body");
    rPr = Q("rPr");
    pPr = Q("pPr");
    tab = Q("tab");
    br = Q("br");
    cr = Q("cr");
    fldChar = Q("fldChar");
    fldCharType = Q("fldCharType");
    instrText = Q("instrText");
    fldSimple = Q("fldSimple");
    instr = Q("instr");
    del = Q("del");
    moveFrom = Q("moveFrom");
    delText = Q("delText");
    delInstrText = Q("delInstrText");
    noBreakHyphen = Q("noBreakHyphen");
    txbxContent = Q("txbxContent");
}

void SetRunText(pugi::xml_node t, const QString& text) {
    const QString safe = XmlSafe(text);
    t.text().set(safe.toUtf8().constData());
    // xml:space="preserve" is added only for text with whitespace at either end; an existing
    // xml:space attribute is kept whatever its value.
    const bool edges = !safe.isEmpty() && (safe.front().isSpace() || safe.back().isSpace());
    pugi::xml_attribute space = t.attribute("xml:space");
    if (edges && !space) t.append_attribute("xml:space") = "preserve";
}

QString XmlSafe(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A NUL or vertical tab is dropped, while tab, LF and CR stay.
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') continue;
        if (u == 0xFFFE || u == 0xFFFF) continue;
        out += c;
    }
    return out;
}

}  // namespace telvanto::docx
