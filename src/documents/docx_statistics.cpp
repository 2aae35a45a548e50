#include "documents/docx_statistics.h"

#include "documents/docx_package.h"
#include "documents/docx_xml.h"

#include <cstring>
#include <functional>

namespace telvanto {

namespace {

// Word counting follows the word processors: a word is a run of characters
// between blanks (space, tab, no-break space, line break).
bool IsBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == 0xA0 || c == 0x2002 || c == 0x2003 ||
           c == 0x2009 || c == 0x3000;
}

struct Counter {
    DocumentStatistics stats;
    bool inWord = false;
    bool paragraphHasText = false;

    void Add(char32_t c) {
        if (c == U'\n') {  // a line break ends a word but is no character
            inWord = false;
            return;
        }
        ++stats.charactersWithSpaces;
        if (IsBlank(c)) {
            inWord = false;
            return;
        }
        ++stats.characters;
        paragraphHasText = true;
        if (!inWord) ++stats.words;
        inWord = true;
    }
    void Add(const char* utf8) {
        for (char32_t c : QString::fromUtf8(utf8).toUcs4()) Add(c);
    }
    void EndParagraph() {
        if (paragraphHasText) ++stats.paragraphs;
        paragraphHasText = false;
        inWord = false;
    }
};

}  // namespace

std::optional<DocumentStatistics> CountPartText(const QByteArray& documentXml) {
    pugi::xml_document doc;
    if (!docx::ParseXml(documentXml, &doc)) return std::nullopt;
    const docx::WordNames w(doc.document_element());
    pugi::xml_node body = doc.document_element().child(w.body.c_str());
    Counter counter;
    if (!body) return counter.stats;
    const std::string sym = w.Q("sym");
    // A paragraph is walked on its own and ends where its element ends (no
    // search upwards for the open paragraph, whose cost would grow with the
    // depth of every element). Paragraphs inside paragraphs (never in a real
    // document) count as their outer one's text beyond a small depth, so a
    // hostile nesting cannot exhaust the stack.
    int paragraphDepth = 0;
    std::function<bool(pugi::xml_node)> visit = [&](pugi::xml_node n) -> bool {
        const char* name = n.name();
        if (w.del == name || w.moveFrom == name || w.txbxContent == name ||
            std::strcmp(name, "mc:Fallback") == 0 || w.instrText == name || w.delText == name ||
            w.delInstrText == name || w.rPr == name || w.pPr == name)
            return false;
        if (w.p == name) {
            if (paragraphDepth >= 8) return true;
            ++paragraphDepth;
            docx::WalkElements(n, visit);
            --paragraphDepth;
            counter.EndParagraph();
            return false;
        }
        if (w.t == name) {
            counter.Add(n.child_value());
            return false;
        }
        if (w.tab == name && w.r == n.parent().name())
            counter.Add(U'\t');
        else if ((w.br == name || w.cr == name) && w.r == n.parent().name())
            counter.Add(U'\n');
        else if (w.noBreakHyphen == name || sym == name)
            counter.Add(U'-');
        return true;
    };
    docx::WalkElements(body, visit);
    return counter.stats;
}

std::optional<QDateTime> ReadCreatedDate(const QByteArray& coreXml) {
    pugi::xml_document doc;
    if (!docx::ParseXml(coreXml, &doc)) return std::nullopt;
    for (pugi::xml_node c : doc.document_element().children()) {
        if (std::strcmp(docx::LocalName(c), "created") != 0) continue;
        QDateTime t =
            QDateTime::fromString(QString::fromUtf8(c.child_value()).trimmed(), Qt::ISODateWithMs);
        if (!t.isValid()) return std::nullopt;
        return t.toUTC();
    }
    return std::nullopt;
}

std::optional<DocumentStatistics> MeasureDocx(const QString& path, QString* error) {
    auto pkg = DocxPackage::Open(path, DocxPackage::Mode::Read, error);
    if (!pkg) return std::nullopt;
    const auto main = pkg->Read(pkg->MainPart(), error);
    if (!main) return std::nullopt;
    auto stats = CountPartText(*main);
    if (!stats) {
        *error = DocxPackage::InvalidMessage(
            path, QStringLiteral("its part %1 is not well-formed XML").arg(pkg->MainPart()));
        return std::nullopt;
    }
    QString ignored;
    const QString core = FindRelatedPart(*pkg, QString(), QStringLiteral("/core-properties"));
    if (!core.isEmpty())
        if (const auto bytes = pkg->Read(core, &ignored)) stats->created = ReadCreatedDate(*bytes);
    return stats;
}

}  // namespace telvanto
