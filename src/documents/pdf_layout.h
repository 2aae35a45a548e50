#pragma once

#include <QByteArray>

#include <optional>

namespace telvanto {

// What the PDF of a document tells about its layout.
struct PdfLayout {
    qint64 pages = 0;
    // Lines of text as laid out: on each page, the distinct baselines on
    // which text is drawn. Nothing when a page's content could not be read.
    std::optional<qint64> lines;
};

// Reads the page count and the text lines of a PDF as the word processor's
// PDF export writes it (uncompressed or Flate-compressed content streams, no
// object streams needed). Nothing when the bytes are not a PDF with pages.
// Inflating is bounded, so a hostile file cannot exhaust memory.
std::optional<PdfLayout> ReadPdfLayout(const QByteArray& pdf);

}  // namespace telvanto
