/*
 * Fills a Word package's mail-merge fields and writes the result to a file. PartMerger parses one
 * XML part's fields into a tree of indexes. It replaces each complete top-level merge field with a
 * plain run holding its value, refreshes DATE and TIME results, and leaves every other field as it
 * is. PlanMerge runs this over the main part, its headers, footers, footnotes and endnotes, and
 * stages every package change in a PackageEdit without writing anything. WriteEdits copies the
 * source to a temporary file in the target folder, applies the staged edits, commits them and
 * hands the file to a callback that moves it into place.
 */
#include "documents/docx_merge.h"

#include "documents/docx_package.h"
#include "documents/docx_xml.h"
#include "documents/field_code.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <set>
#include <vector>

namespace telvanto {

using docx::WordNames;

namespace {

// Set on the main part's Override, whatever type it had before, so the output is typed as a plain
// document.
const char kDocumentMainType[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
const char kCorePropsType[] = "application/vnd.openxmlformats-package.core-properties+xml";
// Used only when a new core-properties part must be added and linked from the package
// relationships.
const char kCorePropsRel[] =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";

// One field of a part: complex (begin ... separate ... end) or simple.
struct Field {
    // A fldSimple element: the whole element is the field's one unit, and it is always ended.
    bool simple = false;
    // Set when the matching end fldChar is seen; only fields that are ended, with all their
    // descendants ended, get processed.
    bool ended = false;
    // After the separate fldChar, later run children go to `result` instead of the instruction.
    bool separated = false;
    pugi::xml_node node;  // the begin fldChar, or the fldSimple element
    // Index in m_fields of the innermost enclosing field, or -1 at top level.
    int parent = -1;
    struct Piece {
        QString text;
        // Index of a nested field whose value stands at this point of the instruction, or -1 for
        // plain text.
        int child = -1;
    };
    std::vector<Piece> pieces;           // the instruction: text and nested fields
    // Includes the run children of nested fields, because AddUnit adds each one to every open
    // field; Flatten removes exactly these.
    std::vector<pugi::xml_node> units;   // every run child from begin to end
    // A nested field adds only its begin fldChar or fldSimple node here, never its inner runs.
    std::vector<pugi::xml_node> result;  // run children after separate, own level only
    // The first instrText, whose run properties format the merged text when there is no \*
    // MERGEFORMAT.
    pugi::xml_node firstInstr;
    // Indexes of the directly nested fields, in document order.
    std::vector<int> children;
};

// Works on one parsed part in place. Field indexes stored in open, parent, children and pieces
// stay valid because m_fields is only appended to.
class PartMerger {
public:
    PartMerger(pugi::xml_document& doc, const MergeData& data, const MergeOptions& options,
               MergeReport* report)
        : m_doc(doc),
          m_w(doc.document_element()),
          m_data(data),
          m_options(options),
          m_report(report) {}

    // False when the fields are past every sane bound (nested deeper than
    // any word processor makes them, or thousands left open): such a part is
    // refused rather than merged at a cost that grows with depth times size.
    bool Run() {
        // One document-order walk builds every field; nothing is changed before it completes.
        Collect();
        // MergePartXml turns this into std::nullopt, which PlanMerge reports as XML that is not
        // well-formed.
        if (m_tooDeep) return false;
        // Only top-level fields are processed: a nested field is evaluated through its parent's
        // instruction and removed with the parent's units. A field with no end, or with an unended
        // descendant, is left untouched along with everything inside it.
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].parent < 0 && Complete(static_cast<int>(i)))
                Process(static_cast<int>(i));
        return true;
    }

private:
    // Limit on complex fields begun and not yet ended at one time.
    static constexpr size_t kMaxOpenFields = 64;
    // Limit on unit entries summed over all fields. A run child inside three open fields costs 3,
    // so the cost grows with depth times size.
    static constexpr size_t kMaxUnits = 4'000'000;

    // `open` is a stack of indexes of complex fields begun but not yet ended; the innermost one is
    // at the back.
    void Collect() {
        std::vector<int> open;
        docx::WalkElements(m_doc, [&](pugi::xml_node n) {
            if (m_tooDeep) return false;
            const char* name = n.name();
            // Deleted and moved-from revision content is not collected, so text that was removed
            // never feeds a field.
            if (m_w.del == name || m_w.moveFrom == name) return false;
            // The fallback of alternate content is skipped so its copy of the same runs is not
            // collected a second time.
            if (std::strcmp(name, "mc:Fallback") == 0) return false;
            // A simple field is one unit of its enclosing fields and a child of the innermost one;
            // its inner runs are not collected separately.
            if (m_w.fldSimple == name) {
                Field f;
                f.simple = true;
                f.ended = true;
                f.node = n;
                f.units.push_back(n);
                AddUnit(open, n);
                AddChild(open, f);
                return false;
            }
            // Only direct children of a run are units. Anything else, including the run and its
            // properties, is only walked through.
            if (m_w.r != n.parent().name() || m_w.rPr == name) return true;
            if (m_w.fldChar == name) {
                const std::string type = n.attribute(m_w.fldCharType.c_str()).value();
                if (type == "begin") {
                    // At the limit the whole part is refused and the walk stops here.
                    if (open.size() >= kMaxOpenFields) {
                        m_tooDeep = true;
                        return false;
                    }
                    // The begin fldChar joins the enclosing fields' units before the new field is
                    // pushed on `open`; the other order would add it to the new field's units
                    // twice.
                    AddUnit(open, n);
                    Field f;
                    f.node = n;
                    f.units.push_back(n);
                    AddChild(open, f);
                    // AddChild has just appended the field, so its index is the size minus one.
                    open.push_back(static_cast<int>(m_fields.size()) - 1);
                } else if (type == "separate") {
                    // A separate or end fldChar with no field open is skipped, since AddUnit adds
                    // nothing for an empty stack.
                    AddUnit(open, n);
                    if (!open.empty()) m_fields[open.back()].separated = true;
                } else if (type == "end") {
                    // The end fldChar is added while its field is still open, so it belongs to
                    // that field's units before the pop.
                    AddUnit(open, n);
                    if (!open.empty()) {
                        m_fields[open.back()].ended = true;
                        open.pop_back();
                    }
                }
                return false;
            }
            // Before separate, only instrText feeds the instruction, and other run children count
            // only as units. After it, every run child is part of the innermost field's result.
            if (!open.empty()) {
                Field& top = m_fields[open.back()];
                if (!top.separated) {
                    if (m_w.instrText == name) {
                        if (!top.firstInstr) top.firstInstr = n;
                        top.pieces.push_back({QString::fromUtf8(n.child_value()), -1});
                    }
                } else {
                    top.result.push_back(n);
                }
            }
            // Every run child, including instrText and w:t, is a unit of each open field.
            AddUnit(open, n);
            return true;  // drawings hold text boxes with paragraphs of their own
        });
    }

    // The cost is counted before anything is pushed. Past the limit nothing more is added, and the
    // walk stops at its next element.
    void AddUnit(const std::vector<int>& open, pugi::xml_node n) {
        m_unitCount += open.size();
        if (m_unitCount > kMaxUnits) {
            m_tooDeep = true;
            return;
        }
        for (int i : open) m_fields[i].units.push_back(n);
    }

    // Must run just before `f` is appended, since `index` is the slot `f` will take. Before
    // separate the child stands in the instruction as a piece; after it, the child's node counts
    // as result.
    void AddChild(const std::vector<int>& open, Field& f) {
        const int index = static_cast<int>(m_fields.size());
        if (!open.empty()) {
            Field& top = m_fields[open.back()];
            f.parent = open.back();
            top.children.push_back(index);
            if (!top.separated)
                top.pieces.push_back({QString(), index});
            else
                top.result.push_back(f.node);
        }
        m_fields.push_back(std::move(f));
    }

    // The recursion depth is bounded by kMaxOpenFields, because Collect refuses deeper nesting of
    // complex fields.
    bool Complete(int i) const {
        const Field& f = m_fields[i];
        if (!f.ended) return false;
        for (int c : f.children)
            if (!Complete(c)) return false;
        return true;
    }

    // Nested fields are evaluated again on each call, and each value is wrapped between
    // kNestedOpen and kNestedClose. For an IF holding a MERGEFIELD, the text reads IF, the wrapped
    // field value, then the rest of the IF instruction.
    QString InstructionText(int i) {
        const Field& f = m_fields[i];
        if (f.simple) return QString::fromUtf8(f.node.attribute(m_w.instr.c_str()).value());
        QString out;
        for (const Field::Piece& p : f.pieces) {
            if (p.child < 0)
                out += p.text;
            else
                out += QChar(kNestedOpen) + ValueOf(p.child) + QChar(kNestedClose);
        }
        return out;
    }

    // The text of a run child as it shows.
    QString UnitText(pugi::xml_node n) const {
        // Any other element, such as a drawing or a field character, contributes no text.
        const char* name = n.name();
        if (m_w.t == name) return QString::fromUtf8(n.child_value());
        if (m_w.tab == name) return QStringLiteral("\t");
        if (m_w.br == name || m_w.cr == name) return QStringLiteral("\n");
        if (m_w.noBreakHyphen == name) return QStringLiteral("-");
        return {};
    }

    // Returns the text the field showed before the merge. This is used when a field's value cannot
    // be worked out.
    QString CachedText(int i) const {
        const Field& f = m_fields[i];
        QString out;
        if (f.simple) {
            docx::WalkElements(f.node, [&](pugi::xml_node n) {
                out += UnitText(n);
                return true;
            });
            return out;
        }
        // Depth counts begin and end fldChars, so depth 1 is the field's own level. Only the
        // field's own separate starts the text. For begin, instr, separate, t "A", begin, instr,
        // separate, t "B", end, end, the result is "AB": the nested result is included, and
        // instrText is left out.
        bool after = false;
        int depth = 0;
        for (pugi::xml_node u : f.units) {
            if (m_w.fldChar == u.name()) {
                const std::string type = u.attribute(m_w.fldCharType.c_str()).value();
                if (type == "begin") ++depth;
                if (type == "end") --depth;
                if (type == "separate" && depth == 1) after = true;
                continue;
            }
            if (after && m_w.instrText != u.name()) out += UnitText(u);
        }
        return out;
    }

    // These kinds are flattened into plain runs; any other field stays a field.
    static bool IsMergeKind(const QString& type) {
        static const QSet<QString> kinds = {"MERGEFIELD", "IF",     "MERGEREC", "MERGESEQ",
                                            "NEXT",       "NEXTIF", "SKIPIF"};
        return kinds.contains(type);
    }

    // What a field shows after the merge.
    QString ValueOf(int i) {
        // A MERGEFIELD takes its name from the first argument. A missing value becomes an empty
        // string that is still formatted, and its name is listed once in the report, compared
        // case-insensitively.
        const FieldInstruction fi = ParseFieldInstruction(InstructionText(i));
        if (fi.type == QStringLiteral("MERGEFIELD")) {
            const QString name = fi.args.value(0);
            const std::optional<QString> value = m_data.Value(name);
            if (!value && m_report && !m_report->unknownFields.contains(name, Qt::CaseInsensitive))
                m_report->unknownFields.append(name);
            return FormatFieldValue(value.value_or(QString()), fi, m_options.locale);
        }
        if (fi.type == QStringLiteral("IF")) {
            // When EvaluateIf gives no choice, the IF keeps its cached text.
            if (const auto chosen = EvaluateIf(fi)) return ApplyCaseFormats(*chosen, fi.formats);
            return CachedText(i);
        }
        // Sequence and record numbers always give 1, and the record-moving fields show nothing.
        if (fi.type == QStringLiteral("MERGEREC") || fi.type == QStringLiteral("MERGESEQ"))
            return QStringLiteral("1");
        if (fi.type == QStringLiteral("NEXT") || fi.type == QStringLiteral("NEXTIF") ||
            fi.type == QStringLiteral("SKIPIF"))
            return {};
        if (const auto date = DateText(fi)) return *date;
        return CachedText(i);
    }

    // Only DATE and TIME give a value. A date picture wins over the locale's short format, and
    // both read options.now, not the clock, so repeated runs with the same options give the same
    // text.
    std::optional<QString> DateText(const FieldInstruction& fi) const {
        if (fi.type != QStringLiteral("DATE") && fi.type != QStringLiteral("TIME"))
            return std::nullopt;
        if (fi.datePicture)
            return FormatDatePicture(m_options.now, *fi.datePicture, m_options.locale);
        if (fi.type == QStringLiteral("TIME"))
            return m_options.locale.toString(m_options.now.time(), QLocale::ShortFormat);
        return m_options.locale.toString(m_options.now.date(), QLocale::ShortFormat);
    }

    // Each top-level merge-kind field adds 1 to fieldsMerged, however many fields are nested
    // inside it.
    void Process(int i) {
        const FieldInstruction fi = ParseFieldInstruction(InstructionText(i));
        if (IsMergeKind(fi.type)) {
            const QString text = ValueOf(i);
            Flatten(i, text, fi);
            if (m_report) ++m_report->fieldsMerged;
            return;
        }
        // DATE and TIME stay fields; only the text of their results changes.
        if (const auto date = DateText(fi)) RefreshResult(i, *date);
        // Any other field keeps what it holds, merge fields inside it included.
    }

    // The run properties the merged text takes: with \* MERGEFORMAT those of
    // the old result, else those of the field code, as the word processor does.
    pugi::xml_node SourceProperties(const Field& f, bool mergeFormat) const {
        // A run child's properties are those of the run that holds it; a null unit gives a null
        // node.
        auto propsOf = [&](pugi::xml_node unit) {
            return unit ? unit.parent().child(m_w.rPr.c_str()) : pugi::xml_node();
        };
        // For a simple field this is the first run inside it that has properties, or none at all.
        if (f.simple) {
            for (pugi::xml_node r : f.node.children(m_w.r.c_str()))
                if (pugi::xml_node p = r.child(m_w.rPr.c_str())) return p;
            return {};
        }
        if (mergeFormat)
            for (pugi::xml_node u : f.result)
                if (m_w.t == u.name())
                    if (pugi::xml_node p = propsOf(u)) return p;
        // Falls back to the first instruction run, then to the begin run; the result may be null,
        // and then the new run has no properties.
        if (pugi::xml_node p = propsOf(f.firstInstr)) return p;
        return propsOf(f.node);
    }

    void Flatten(int i, const QString& text, const FieldInstruction& fi) {
        Field& f = m_fields[i];
        const pugi::xml_node props = SourceProperties(f, fi.MergeFormat());
        // The new run takes the place of the field's first run.
        const pugi::xml_node anchor = f.simple ? f.node : f.node.parent();
        pugi::xml_node parent = anchor.parent();
        // An empty value inserts no run, so the field simply disappears.
        if (!text.isEmpty()) {
            pugi::xml_node run = parent.insert_child_before(m_w.r.c_str(), anchor);
            // The copied properties go in before the text, keeping rPr as the run's first child.
            if (props) run.append_copy(props);
            AppendText(run, text);
        }
        // A unit inside another unit (a run of a text box in a drawing) goes
        // with its ancestor; removing it again would touch freed nodes.
        const std::set<pugi::xml_node> unitSet(f.units.begin(), f.units.end());
        const auto insideAnother = [&](pugi::xml_node u) {
            for (pugi::xml_node a = u.parent(); a; a = a.parent())
                if (unitSet.count(a)) return true;
            return false;
        };
        // Only the outermost units are removed; their descendants go with them.
        std::vector<pugi::xml_node> keep;
        for (pugi::xml_node u : f.units)
            if (!insideAnother(u)) keep.push_back(u);
        std::vector<pugi::xml_node> runs;
        for (pugi::xml_node u : keep) {
            pugi::xml_node owner = u.parent();
            owner.remove_child(u);
            // Only runs can be left empty by this. A fldSimple's owner is a paragraph or similar,
            // so it is not recorded.
            if (m_w.r == owner.name()) runs.push_back(owner);
        }
        // A run often holds several units, so it is checked once.
        std::set<pugi::xml_node> seen;
        for (pugi::xml_node r : runs) {
            if (!seen.insert(r).second) continue;
            bool content = false;
            for (pugi::xml_node c : r.children())
                if (c.type() == pugi::node_element && m_w.rPr != c.name()) content = true;
            // Runs left with nothing but properties are removed. A run that also held content
            // outside the field keeps that content.
            if (!content) r.parent().remove_child(r);
        }
    }

    // Tabs become w:tab, and each \n or \r becomes w:br; text between them goes into w:t elements.
    // For example, "a\tb" gives t "a", tab, t "b".
    void AppendText(pugi::xml_node run, const QString& text) {
        QString piece;
        auto flush = [&] {
            if (piece.isEmpty()) return;
            docx::SetRunText(run.append_child(m_w.t.c_str()), piece);
            piece.clear();
        };
        for (QChar c : text) {
            if (c == u'\t') {
                flush();
                run.append_child(m_w.tab.c_str());
            } else if (c == u'\n' || c == u'\r') {
                flush();
                run.append_child(m_w.br.c_str());
            } else {
                piece += c;
            }
        }
        flush();
    }

    // The first w:t of the result receives the whole text and later ones are emptied, so the text
    // appears once, with the first run's formatting. With no w:t, nothing changes.
    void RefreshResult(int i, const QString& text) {
        Field& f = m_fields[i];
        bool first = true;
        if (f.simple) {
            docx::WalkElements(f.node, [&](pugi::xml_node n) {
                if (m_w.t == n.name()) {
                    docx::SetRunText(n, first ? text : QString());
                    first = false;
                }
                return true;
            });
            return;
        }
        // `result` holds only the field's own level, so the text of nested fields is left alone.
        for (pugi::xml_node u : f.result)
            if (m_w.t == u.name()) {
                docx::SetRunText(u, first ? text : QString());
                first = false;
            }
    }

    pugi::xml_document& m_doc;
    // Element names for the part, taken from its document element.
    WordNames m_w;
    const MergeData& m_data;
    const MergeOptions& m_options;
    MergeReport* m_report;
    bool m_tooDeep = false;
    size_t m_unitCount = 0;
    // Indexed by the numbers kept in `open`, `parent`, `children` and pieces.
    std::vector<Field> m_fields;
};

// --- package level ---------------------------------------------------------

struct Relationship {
    QString id, type, target;
    bool external = false;
};

// A missing or malformed relationships part gives an empty list; the read error is dropped. Only
// elements whose local name is Relationship are taken.
std::vector<Relationship> ReadRelationships(const DocxPackage& pkg, const QString& relsPart) {
    std::vector<Relationship> out;
    QString ignored;
    const auto bytes = pkg.Has(relsPart) ? pkg.Read(relsPart, &ignored) : std::nullopt;
    pugi::xml_document doc;
    if (!bytes || !docx::ParseXml(*bytes, &doc)) return out;
    for (pugi::xml_node r : doc.document_element().children())
        if (std::strcmp(docx::LocalName(r), "Relationship") == 0)
            out.push_back({QString::fromUtf8(r.attribute("Id").value()),
                           QString::fromUtf8(r.attribute("Type").value()),
                           QString::fromUtf8(r.attribute("Target").value()),
                           QString::fromUtf8(r.attribute("TargetMode").value()) ==
                               QStringLiteral("External")});
    return out;
}

// Compares case-insensitively as a suffix, so "/header" matches a full relationship type URI that
// ends in /header.
bool TypeEnds(const QString& type, const char* suffix) {
    return type.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

// The edits a merge makes to the package, gathered before anything is written.
class PackageEdit {
public:
    explicit PackageEdit(const DocxPackage& source) : m_src(source) {}

    // Staged bytes win over the source and are found case-insensitively, so a later edit builds on
    // an earlier one.
    std::optional<QByteArray> Current(const QString& part, QString* error) const {
        for (const auto& [k, v] : m_replaced)
            if (k.compare(part, Qt::CaseInsensitive) == 0) return v;
        return m_src.Read(part, error);
    }
    void Replace(const QString& part, QByteArray bytes) { m_replaced[part] = std::move(bytes); }
    // Lookups are case-insensitive because names are stored in lower case.
    bool Removed(const QString& part) const { return m_removed.contains(part.toLower()); }

    // Drops a part, its relationships and every part only they lead to.
    void DropPart(const QString& part) {
        // The part is marked before the recursion, so relationship cycles end. Relationships are
        // read from the source, not from staged bytes.
        if (part.isEmpty() || Removed(part) || !m_src.Has(part)) return;
        m_removed.insert(part.toLower());
        const QString rels = RelationshipsPartOf(part);
        for (const Relationship& r : ReadRelationships(m_src, rels))
            if (!r.external) DropPart(ResolvePartTarget(part, r.target));
        if (m_src.Has(rels)) m_removed.insert(rels.toLower());
    }

    // Removes the relationships of `part` whose type ends with one of `types`,
    // and the parts they lead to.
    void DropRelationships(const QString& part, const QStringList& types) {
        const QString rels = RelationshipsPartOf(part);
        if (!m_src.Has(rels)) return;
        QString error;
        const auto bytes = Current(rels, &error);
        pugi::xml_document doc;
        if (!bytes || !docx::ParseXml(*bytes, &doc)) return;
        bool changed = false;
        pugi::xml_node root = doc.document_element();
        for (pugi::xml_node r = root.first_child(); r;) {
            pugi::xml_node next = r.next_sibling();
            const QString type = QString::fromUtf8(r.attribute("Type").value());
            bool drop = false;
            // An entry is dropped when its type ends with any of the suffixes.
            for (const QString& t : types) drop = drop || TypeEnds(type, t.toLatin1().constData());
            if (drop) {
                if (QString::fromUtf8(r.attribute("TargetMode").value()) !=
                    QStringLiteral("External"))
                    DropPart(
                        ResolvePartTarget(part, QString::fromUtf8(r.attribute("Target").value())));
                root.remove_child(r);
                changed = true;
            }
            r = next;
        }
        if (changed) Replace(rels, docx::SaveXml(doc));
    }

    const std::map<QString, QByteArray>& Replaced() const { return m_replaced; }
    const QSet<QString>& RemovedParts() const { return m_removed; }

private:
    const DocxPackage& m_src;
    std::map<QString, QByteArray> m_replaced;
    QSet<QString> m_removed;  // lower-cased part names
};

// UTC to the second with a trailing Z, the W3CDTF form that core properties use.
QString W3cNow(const QDateTime& now) {
    return now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Both dates get the same stamp. When several children share a local name, the loop keeps the last
// one. A missing element is appended with the dcterms prefix and xsi:type, declaring both
// namespaces on the root unless those prefixed xmlns attributes already exist.
void SetCoreDates(pugi::xml_document& doc, const QDateTime& now) {
    pugi::xml_node root = doc.document_element();
    const char* kDcTerms = "http://purl.org/dc/terms/";
    const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";
    auto ensureNs = [&](const char* prefix, const char* uri) {
        const std::string attr = std::string("xmlns:") + prefix;
        if (!root.attribute(attr.c_str())) root.append_attribute(attr.c_str()) = uri;
    };
    const QByteArray stamp = W3cNow(now).toUtf8();
    for (const char* local : {"created", "modified"}) {
        pugi::xml_node el;
        for (pugi::xml_node c : root.children())
            if (std::strcmp(docx::LocalName(c), local) == 0) el = c;
        if (!el) {
            ensureNs("dcterms", kDcTerms);
            ensureNs("xsi", kXsi);
            el = root.append_child((std::string("dcterms:") + local).c_str());
            el.append_attribute("xsi:type") = "dcterms:W3CDTF";
        }
        el.text().set(stamp.constData());
    }
}

// A minimal core-properties part holding only the created and modified dates.
QByteArray NewCoreProperties(const QDateTime& now) {
    const QByteArray stamp = W3cNow(now).toUtf8();
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<cp:coreProperties "
               "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
               "core-properties\" "
               "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
               "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
               "<dcterms:created xsi:type=\"dcterms:W3CDTF\">") +
           stamp + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + stamp +
           "</dcterms:modified></cp:coreProperties>";
}

// Reads staged bytes before the source, so a part edited earlier in the plan is parsed in its
// edited form.
bool ParsePart(const PackageEdit& edit, const DocxPackage& pkg, const QString& part,
               pugi::xml_document* doc, QString* error) {
    const auto bytes = edit.Current(part, error);
    if (!bytes) return false;
    if (!docx::ParseXml(*bytes, doc)) {
        *error = DocxPackage::InvalidMessage(
            pkg.Path(), QStringLiteral("its part %1 is not well-formed XML").arg(part));
        return false;
    }
    return true;
}

// Every change a merge makes, staged in `edit`.
bool PlanMerge(const DocxPackage& pkg, const MergeData& data, const MergeOptions& options,
               MergeReport* report, PackageEdit& edit, QString* error) {
    const QString main = pkg.MainPart();
    const std::vector<Relationship> mainRels = ReadRelationships(pkg, RelationshipsPartOf(main));

    // Parts with fields.
    QStringList parts = {main};
    // Headers, footers, footnotes and endnotes are found only through the main part's internal
    // relationships, and each part is listed once, compared case-insensitively.
    for (const Relationship& r : mainRels) {
        if (r.external) continue;
        for (const char* t : {"/header", "/footer", "/footnotes", "/endnotes"})
            if (TypeEnds(r.type, t)) {
                const QString part = ResolvePartTarget(main, r.target);
                if (pkg.Has(part) && !parts.contains(part, Qt::CaseInsensitive)) parts.append(part);
            }
    }
    // Parts are read from the source; any failure aborts the whole plan before anything is
    // written, and the report counts across all parts.
    for (const QString& part : parts) {
        QString readError;
        const auto bytes = pkg.Read(part, &readError);
        if (!bytes) {
            *error = readError;
            return false;
        }
        const auto merged = MergePartXml(*bytes, data, options, report);
        if (!merged) {
            *error = DocxPackage::InvalidMessage(
                pkg.Path(), QStringLiteral("its part %1 is not well-formed XML").arg(part));
            return false;
        }
        edit.Replace(part, *merged);
    }

    // Macros go; so do the template's mail-merge settings and data sources.
    edit.DropRelationships(
        main, {"/vbaProject", "/wordVbaData", "/keyMapCustomizations", "/attachedToolbars"});
    // The mailMerge elements are removed from each settings part, and then the settings'
    // data-source relationships are dropped.
    for (const Relationship& r : mainRels) {
        if (r.external || !TypeEnds(r.type, "/settings")) continue;
        const QString settings = ResolvePartTarget(main, r.target);
        if (!pkg.Has(settings)) continue;
        pugi::xml_document doc;
        if (!ParsePart(edit, pkg, settings, &doc, error)) return false;
        pugi::xml_node root = doc.document_element();
        for (pugi::xml_node c = root.first_child(); c;) {
            pugi::xml_node next = c.next_sibling();
            if (std::strcmp(docx::LocalName(c), "mailMerge") == 0) root.remove_child(c);
            c = next;
        }
        edit.Replace(settings, docx::SaveXml(doc));
        edit.DropRelationships(settings,
                               {"/mailMergeSource", "/mailMergeHeaderSource", "/recipientData"});
    }

    // Document properties: the dates of this document, no stale statistics.
    const std::vector<Relationship> pkgRels = ReadRelationships(pkg, QStringLiteral("_rels/.rels"));
    QString corePart;
    // If several relationships point to core properties, the last one whose part exists is used.
    for (const Relationship& r : pkgRels) {
        if (r.external) continue;
        const QString part = ResolvePartTarget(QString(), r.target);
        if (TypeEnds(r.type, "/core-properties") && pkg.Has(part)) corePart = part;
        // Page, word, character, line and paragraph counts are removed because the merge changed
        // the text they counted.
        if (TypeEnds(r.type, "/extended-properties") && pkg.Has(part)) {
            pugi::xml_document doc;
            if (!ParsePart(edit, pkg, part, &doc, error)) return false;
            pugi::xml_node root = doc.document_element();
            for (pugi::xml_node c = root.first_child(); c;) {
                pugi::xml_node next = c.next_sibling();
                static const std::set<std::string> stale = {
                    "Pages", "Words", "Characters", "CharactersWithSpaces", "Lines", "Paragraphs"};
                if (stale.count(docx::LocalName(c))) root.remove_child(c);
                c = next;
            }
            edit.Replace(part, docx::SaveXml(doc));
        }
    }
    bool newCore = false;
    if (!corePart.isEmpty()) {
        pugi::xml_document doc;
        if (!ParsePart(edit, pkg, corePart, &doc, error)) return false;
        SetCoreDates(doc, options.now);
        edit.Replace(corePart, docx::SaveXml(doc));
    } else {
        // When docProps/core.xml exists but is not linked from the package relationships, another
        // name is used so that part is not overwritten.
        corePart = QStringLiteral("docProps/core.xml");
        if (pkg.Has(corePart)) corePart = QStringLiteral("docProps/core-telvanto.xml");
        edit.Replace(corePart, NewCoreProperties(options.now));
        newCore = true;
        pugi::xml_document rels;
        // The package relationships are read from the edit, so an earlier staged change to them is
        // kept.
        if (!ParsePart(edit, pkg, QStringLiteral("_rels/.rels"), &rels, error)) return false;
        pugi::xml_node r = rels.document_element().append_child("Relationship");
        r.append_attribute("Id") = "rIdTelvantoCore";
        r.append_attribute("Type") = kCorePropsRel;
        r.append_attribute("Target") = corePart.toUtf8().constData();
        edit.Replace(QStringLiteral("_rels/.rels"), docx::SaveXml(rels));
    }

    // Content types: the main part is a document; dropped parts are gone.
    pugi::xml_document types;
    if (!ParsePart(edit, pkg, QStringLiteral("[Content_Types].xml"), &types, error)) return false;
    pugi::xml_node root = types.document_element();
    for (pugi::xml_node c = root.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        const QString local = QString::fromUtf8(docx::LocalName(c));
        // Part names in content types start with '/', which is cut off to match the names used
        // elsewhere.
        const QString partName = QString::fromUtf8(c.attribute("PartName").value()).mid(1);
        const QString contentType = QString::fromUtf8(c.attribute("ContentType").value());
        if (local == QStringLiteral("Override")) {
            if (partName.compare(main, Qt::CaseInsensitive) == 0)
                c.attribute("ContentType").set_value(kDocumentMainType);
            else if (edit.Removed(partName))
                root.remove_child(c);
        } else if (local == QStringLiteral("Default") &&
                   contentType == QStringLiteral("application/vnd.ms-office.vbaProject")) {
            root.remove_child(c);
        }
        c = next;
    }
    // The added core part needs its own Override, or its content type would be unknown.
    if (newCore) {
        pugi::xml_node o = root.append_child("Override");
        o.append_attribute("PartName") = ("/" + corePart).toUtf8().constData();
        o.append_attribute("ContentType") = kCorePropsType;
    }
    edit.Replace(QStringLiteral("[Content_Types].xml"), docx::SaveXml(types));
    return true;
}

// A copy of `source` in `folder` under a name no job pattern matches, for
// writing a result that is moved into place when complete.
std::optional<QString> CopyToTemporary(const QString& source, const QString& folder,
                                       QString* error) {
    // QTemporaryFile replaces XXXXXX to make the name unique. Auto-removal is off so the file
    // outlives `tmp`, and each failure path removes it by hand.
    QTemporaryFile tmp(folder + QStringLiteral("/.telvanto-XXXXXX.tmp"));
    tmp.setAutoRemove(false);
    QFile in(source);
    if (!tmp.open() || !in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Unable to create a document in \"%1\".").arg(folder);
        if (!tmp.fileName().isEmpty()) QFile::remove(tmp.fileName());
        return std::nullopt;
    }
    while (!in.atEnd()) {
        // Copies in 1 MiB chunks. An empty read before the end counts as a failure, like a short
        // write.
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() || tmp.write(chunk) != chunk.size()) {
            *error = QStringLiteral("Unable to write in \"%1\".").arg(folder);
            tmp.close();
            QFile::remove(tmp.fileName());
            return std::nullopt;
        }
    }
    tmp.close();
    return tmp.fileName();
}

// The order is: copy, open for change, removals, replacements, commit, close, then `place`. On any
// failure the temporary file is removed, and the destination is touched only by `place`.
bool WriteEdits(const QString& source, const QString& folder, const PackageEdit& edit,
                const std::function<bool(const QString&, QString*)>& place, QString* error) {
    const auto tmp = CopyToTemporary(source, folder, error);
    if (!tmp) return false;
    auto fail = [&] {
        QFile::remove(*tmp);
        return false;
    };
    QString openError;
    auto out = DocxPackage::Open(*tmp, DocxPackage::Mode::Change, &openError);
    if (!out) {
        *error = openError;
        return fail();
    }
    for (const QString& part : edit.RemovedParts()) out->Remove(part);
    for (const auto& [part, bytes] : edit.Replaced()) out->Replace(part, bytes);
    if (!out->Commit(error)) return fail();
    // The package is closed before `place` moves its file.
    out.reset();
    if (!place(*tmp, error)) return fail();
    return true;
}

QString FolderOf(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    // A path with no folder part resolves to ".".
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

}  // namespace

// Returns std::nullopt both for malformed XML and for a part refused by the field limits.
std::optional<QByteArray> MergePartXml(const QByteArray& xml, const MergeData& data,
                                       const MergeOptions& options, MergeReport* report) {
    pugi::xml_document doc;
    if (!docx::ParseXml(xml, &doc)) return std::nullopt;
    if (!PartMerger(doc, data, options, report).Run()) return std::nullopt;
    return docx::SaveXml(doc);
}

bool MergeDocx(const QString& templatePath, const MergeData& data, const QString& documentPath,
               const MergeOptions& options, MergeReport* report, QString* error) {
    // The symlink check catches a dangling link, for which exists() is false.
    if (QFileInfo::exists(documentPath) || QFileInfo(documentPath).isSymLink()) {
        *error = QStringLiteral("\"%1\" already exists.").arg(documentPath);
        return false;
    }
    auto pkg = DocxPackage::Open(templatePath, DocxPackage::Mode::Read, error);
    if (!pkg) return false;
    PackageEdit edit(*pkg);
    MergeReport local;
    // Without a caller report, the counts go to `local` and are discarded.
    if (!PlanMerge(*pkg, data, options, report ? report : &local, edit, error)) return false;
    return WriteEdits(
        templatePath, FolderOf(documentPath), edit,
        [&](const QString& tmp, QString* e) { return RenameNoReplace(tmp, documentPath, e); },
        error);
}

bool InsertTextAtStart(const QString& documentPath, const QString& text, QString* error) {
    auto pkg = DocxPackage::Open(documentPath, DocxPackage::Mode::Read, error);
    if (!pkg) return false;
    PackageEdit edit(*pkg);
    pugi::xml_document doc;
    if (!ParsePart(edit, *pkg, pkg->MainPart(), &doc, error)) return false;
    const WordNames w(doc.document_element());
    pugi::xml_node body = doc.document_element().child(w.body.c_str());
    if (!body) {
        *error = DocxPackage::InvalidMessage(documentPath, QStringLiteral("it has no body"));
        return false;
    }
    // \r\n and single \r both become \n, so every line ending splits the same way.
    QStringList lines = QString(text)
                            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                            .replace(u'\r', u'\n')
                            .split(u'\n');
    // A trailing line ending does not add an empty paragraph: "a\n" gives one paragraph.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    const pugi::xml_node first = body.first_child();
    // Each paragraph is inserted before the body's original first child, which keeps the lines in
    // order. An empty line gives an empty paragraph, and an empty body gets the paragraphs
    // appended.
    for (const QString& line : lines) {
        pugi::xml_node p =
            first ? body.insert_child_before(w.p.c_str(), first) : body.append_child(w.p.c_str());
        if (line.isEmpty()) continue;
        pugi::xml_node r = p.append_child(w.r.c_str());
        // Tabs become w:tab between the text pieces: "x\ty" gives t "x", tab, t "y".
        const QStringList cells = line.split(u'\t');
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0) r.append_child(w.tab.c_str());
            if (!cells[i].isEmpty()) docx::SetRunText(r.append_child(w.t.c_str()), cells[i]);
        }
    }
    edit.Replace(pkg->MainPart(), docx::SaveXml(doc));
    // The permissions are read before the rewrite and set on the temporary file, so the replaced
    // document keeps them.
    const QFile::Permissions perms = QFile::permissions(documentPath);
    return WriteEdits(
        documentPath, FolderOf(documentPath), edit,
        [&](const QString& tmp, QString* e) {
            QFile::setPermissions(tmp, perms);
            // rename replaces the existing document in one step.
            if (::rename(QFile::encodeName(tmp).constData(),
                         QFile::encodeName(documentPath).constData()) != 0) {
                *e = QStringLiteral("Unable to write \"%1\".").arg(documentPath);
                return false;
            }
            return true;
        },
        error);
}

}  // namespace telvanto
