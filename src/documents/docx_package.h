#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

struct zip;

namespace telvanto {

// Bounds that keep a damaged or hostile package from exhausting memory or
// disk: a part is inflated only up to its declared size, and the declared
// sizes themselves are bounded.
struct PackageLimits {
    qint64 maxEntries = 20000;
    qint64 maxPartBytes = qint64(64) << 20;  // one part read into memory
    qint64 maxTotalBytes = qint64(1) << 30;  // all entries as declared
    qint64 maxCompressionRatio = 1000;       // declared size / stored size of a large entry
};

// A word-processing package (DOCX, DOTX, DOTM, ...): a zip of XML parts.
//
// Opening checks what every later step relies on: the file is a zip whose
// central directory agrees with its entries, no entry name is absolute or
// climbs out with "..", the declared sizes stay within the limits, and the
// main document part exists. Failures give a message that names the file.
//
// A package opened for changing works on a copy the caller owns: changes are
// staged with Replace and Remove and written by Commit, which copies the
// untouched entries as they are stored (never inflating them).
class DocxPackage {
public:
    enum class Mode { Read, Change };
    static std::unique_ptr<DocxPackage> Open(const QString& path, Mode mode, QString* error,
                                             const PackageLimits& limits = {});
    ~DocxPackage();
    DocxPackage(const DocxPackage&) = delete;
    DocxPackage& operator=(const DocxPackage&) = delete;

    const QString& Path() const { return m_path; }
    // Entry names as stored.
    QStringList Names() const;
    // Part names compare without regard to case, as the package format says.
    bool Has(const QString& name) const;
    // The bytes of a part (a staged replacement when there is one).
    std::optional<QByteArray> Read(const QString& name, QString* error) const;
    // The main document part ("word/document.xml" in nearly every package),
    // found through the package relationships.
    const QString& MainPart() const { return m_mainPart; }

    void Replace(const QString& name, QByteArray bytes);
    void Remove(const QString& name);
    // Writes the staged changes into the file and closes the package.
    bool Commit(QString* error);

    // "\"<path>\" is not a valid document: <reason>."
    static QString InvalidMessage(const QString& path, const QString& reason);

private:
    DocxPackage() = default;
    bool FindMainPart(QString* error);
    qint64 Locate(const QString& name) const;

    QString m_path;
    zip* m_zip = nullptr;
    PackageLimits m_limits;
    QString m_mainPart;
    std::map<QString, QByteArray> m_staged;  // kept alive until Commit: libzip reads them then
};

// Resolves a relationship target against the folder of the part that owns
// the relationships ("word/document.xml" + "header1.xml" -> "word/header1.xml";
// "/word/x.xml" is absolute). Empty when the target leaves the package.
QString ResolvePartTarget(const QString& sourcePart, const QString& target);

// The relationships part of `part` ("word/document.xml" ->
// "word/_rels/document.xml.rels"; "" -> "_rels/.rels").
QString RelationshipsPartOf(const QString& part);

// The first part that `sourcePart`'s relationships ("" for the package's own)
// lead to with a type ending in `typeSuffix` ("/core-properties"), when the
// package holds it; "" otherwise.
QString FindRelatedPart(const DocxPackage& pkg, const QString& sourcePart,
                        const QString& typeSuffix);

// Moves `from` to `to` unless `to` exists; never replaces a file, also when
// another process creates `to` at the same moment.
bool RenameNoReplace(const QString& from, const QString& to, QString* error);

// True for a file that begins like a zip, false for anything else (an
// encrypted package and the older binary format begin like an OLE file).
bool LooksLikeZip(const QString& path);
bool LooksLikeOle(const QString& path);

}  // namespace telvanto
