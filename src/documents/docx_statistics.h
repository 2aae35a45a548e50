#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace telvanto {

// The counts a report shows of a document. Pages and lines depend on how the
// text is laid out, which only a word processor knows: they are nothing when
// none was asked or available, never a made-up 0.
struct DocumentStatistics {
    std::optional<qint64> pages;
    qint64 paragraphs = 0;  // paragraphs holding text; empty ones do not count
    std::optional<qint64> lines;
    qint64 words = 0;
    qint64 characters = 0;             // without blanks
    qint64 charactersWithSpaces = 0;   // blanks and tabs included, paragraph ends not
    std::optional<QDateTime> created;  // the document's own creation date (UTC)
};

// The counts of the main text of a main document part (headers, footers,
// notes and text boxes left out, as the word processor's statistics do):
// what shows counts, so field results count and field codes and deleted
// text do not. Nothing when the XML is not well-formed.
std::optional<DocumentStatistics> CountPartText(const QByteArray& documentXml);

// The creation date in a core-properties part (dcterms:created).
std::optional<QDateTime> ReadCreatedDate(const QByteArray& coreXml);

// The layout-free counts of a DOCX package and its creation date. Nothing and
// a message naming the file when it is not a valid package.
std::optional<DocumentStatistics> MeasureDocx(const QString& path, QString* error);

}  // namespace telvanto
