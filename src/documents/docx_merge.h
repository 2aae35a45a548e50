#pragma once

#include "documents/merge_data.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace telvanto {

struct MergeOptions {
    QDateTime now = QDateTime::currentDateTime();  // DATE and TIME fields, document dates
    QLocale locale = QLocale::system();            // default date format, month and day names
};

// What a merge did, for the activity log.
struct MergeReport {
    int fieldsMerged = 0;
    QStringList unknownFields;  // merge fields the header does not name (merged as "")
};

// Merges one XML part (document, header, footer, footnotes, endnotes).
//
// Merge fields become plain text with the header's values, formatted by
// their switches; IF fields are decided and become the chosen text; the
// merge-record fields become "1" and NEXT, NEXTIF and SKIPIF vanish. DATE
// and TIME stay fields with a fresh result; every other field (PAGE,
// HYPERLINK, REF, INCLUDETEXT, ...) is left exactly as it was, with its
// cached result and whatever it holds: nothing is ever run or fetched.
// Nothing when the part is not well-formed XML.
std::optional<QByteArray> MergePartXml(const QByteArray& xml, const MergeData& data,
                                       const MergeOptions& options, MergeReport* report);

// Produces `documentPath` from a template package (.docx, .dotx, .docm,
// .dotm) and merge data:
//  - every part that can hold fields is merged (MergePartXml);
//  - a template becomes a document, and macros (the VBA project, its data
//    and key bindings) are dropped;
//  - the template's own mail-merge settings and data-source links are
//    removed, so that the result never asks for a data source;
//  - the document's created and modified dates are set to options.now, and
//    the stale statistics of the template are dropped.
// The result is written to a temporary file in the target folder and moved
// into place; an existing `documentPath` is never replaced (the caller's
// naming rule picks a free name). On failure nothing is left behind and
// `error` says what went wrong, naming the file.
bool MergeDocx(const QString& templatePath, const MergeData& data, const QString& documentPath,
               const MergeOptions& options, MergeReport* report, QString* error);

// Puts `text` at the start of the document: each line becomes a paragraph
// before the document's first paragraph (plain, without the first
// paragraph's section or list settings). The document is replaced only by
// a complete result.
bool InsertTextAtStart(const QString& documentPath, const QString& text, QString* error);

}  // namespace telvanto
