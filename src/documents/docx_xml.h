#pragma once

// Helpers shared by the parts of this folder that read and write the XML
// of a word-processing package. Not part of the layer's interface.

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <cstring>
#include <string>

namespace telvanto::docx {

// Whitespace-only text is content in these parts (a blank run "<w:t> </w:t>"),
// and the declaration must survive a round trip.
inline constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration;

bool ParseXml(const QByteArray& bytes, pugi::xml_document* doc);
QByteArray SaveXml(const pugi::xml_document& doc);

// Element names of the word-processing namespace with the prefix a part
// binds it to (nearly always "w").
struct WordNames {
    explicit WordNames(const pugi::xml_node& root);
    std::string Q(const char* local) const { return prefix + local; }
    std::string prefix;  // "w:" or "" for a default namespace
    std::string r, t, p, body, rPr, pPr, tab, br, cr, fldChar, fldCharType, instrText, fldSimple,
        instr, del, moveFrom, delText, delInstrText, noBreakHyphen, txbxContent;
};

// The local part of a qualified name ("w:t" -> "t").
inline const char* LocalName(const pugi::xml_node& n) {
    const char* name = n.name();
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// Visits every element below `root` in document order without recursion (a
// hostile part can nest deeper than any stack). `visit` returns whether to go
// into the element's children.
template <typename Visit>
void WalkElements(const pugi::xml_node& root, Visit&& visit) {
    pugi::xml_node n = root.first_child();
    while (n) {
        bool descend = false;
        if (n.type() == pugi::node_element) descend = visit(n);
        if (descend && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != root && !n.next_sibling()) n = n.parent();
        if (!n || n == root) break;
        n = n.next_sibling();
    }
}

// Sets the text of a w:t element, keeping leading and trailing blanks.
void SetRunText(pugi::xml_node t, const QString& text);

// XML 1.0 cannot carry most control characters; they are dropped.
QString XmlSafe(const QString& text);

}  // namespace telvanto::docx
