#pragma once

#include "documents/docx_merge.h"
#include "documents/docx_statistics.h"
#include "documents/libreoffice.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace telvanto {

class Shell;

// One document of a statistics request.
struct MeasuredDocument {
    QString path;
    std::optional<DocumentStatistics> statistics;  // nothing when it could not be read
    QString error;                                 // why, naming the file
};

enum class LayoutCounts {
    Skip,         // pages and lines stay unavailable; nothing is started
    IfAvailable,  // pages and lines from the word processor when it is installed
};

// What the new-document dialog, the attachments window and the reports ask of
// the word processor. Every call returns whether it worked; a failure fills
// `error` with a message for the user that names the file. Nothing here
// throws, and a failed call leaves the files as they were.
class WordProcessor {
public:
    virtual ~WordProcessor() = default;

    // The template a merge reads for `templatePath`: the file itself when it
    // is a package (.docx, .dotx, .docm, .dotm); for a file in the older
    // binary format (.doc, .dot), its converted copy, made once beside it
    // (LegacyTemplateCopy) and made again when the original is newer.
    virtual std::optional<QString> UsableTemplate(const QString& templatePath, QString* error) = 0;

    // Creates `documentPath` by merging the template with the job's header
    // file (the merge data). Refuses an existing `documentPath`.
    virtual bool MergeToNewDocument(const QString& templatePath, const QString& headerPath,
                                    const QString& documentPath, MergeReport* report,
                                    QString* error) = 0;

    // Puts `text` (a job's merge text) at the start of the document.
    virtual bool InsertText(const QString& documentPath, const QString& text, QString* error) = 0;

    // The statistics of many documents at once: with LayoutCounts::IfAvailable
    // the word processor is started once for all of them, not once each.
    // The result has one entry per path, in order. `cancelled`, when given, is
    // asked while the word processor runs; once it answers true the word
    // processor is stopped and Measure returns soon, with what was read
    // without it: pages and lines stay unavailable (never 0), and documents
    // only it could read have no statistics.
    virtual std::vector<MeasuredDocument> Measure(const QStringList& paths, LayoutCounts layout,
                                                  const std::function<bool()>& cancelled) = 0;
    std::vector<MeasuredDocument> Measure(const QStringList& paths, LayoutCounts layout) {
        return Measure(paths, layout, {});
    }

    // Opens the document for editing in the word processor.
    virtual bool OpenForEditing(const QString& path, QString* error) = 0;

    // Prints the document on the default printer.
    virtual bool Print(const QString& path, QString* error) = 0;
};

// "Unable to load the word processor.  Please make sure it is installed properly."
QString WordProcessorMissingMessage();

// Editing found neither an application registered for the document's type
// nor LibreOffice: which program is missing and how to get it.
QString NoEditorMessage(const QString& path);

// The extension of a document made from `templatePath`: a merge always makes
// a macro-free document package, whatever the template was.
QString DocumentExtensionFor(const QString& templatePath);

// Where the converted copy of a legacy template lives: beside it, hidden
// (".Report.doc.docx" for "Report.doc"), so template lists never show it.
QString LegacyTemplateCopy(const QString& templatePath);

// Reads a job's merge text (its "_wav.txt" companion): at most 16 MiB, in
// the encoding the header reader accepts.
std::optional<QString> ReadMergeText(const QString& path, QString* error);

struct DesktopWordProcessorOptions {
    // A program to open documents with (a setting); "" opens them with the
    // desktop's default application for the file.
    QString editorProgram;
    QString libreOffice;                          // "" -> found on the PATH
    QString printProgram = QStringLiteral("lp");  // CUPS
    QString printer;                              // "" -> the default destination
    int printTimeoutMs = 60000;
    std::function<void()> pump;  // keeps windows live during waits
    MergeOptions merge;          // the date and locale a merge uses
};

// The word processor of this desktop: the merge, insertion and counting done
// on the document package itself; LibreOffice, started headless, for what
// needs a layout (pages and lines, PDF for printing) and for reading legacy
// binary templates; editing in the desktop's or the configured program.
class DesktopWordProcessor : public WordProcessor {
public:
    DesktopWordProcessor(Shell& shell, DesktopWordProcessorOptions options);

    std::optional<QString> UsableTemplate(const QString& templatePath, QString* error) override;
    bool MergeToNewDocument(const QString& templatePath, const QString& headerPath,
                            const QString& documentPath, MergeReport* report,
                            QString* error) override;
    bool InsertText(const QString& documentPath, const QString& text, QString* error) override;
    using WordProcessor::Measure;
    std::vector<MeasuredDocument> Measure(const QStringList& paths, LayoutCounts layout,
                                          const std::function<bool()>& cancelled) override;
    bool OpenForEditing(const QString& path, QString* error) override;
    bool Print(const QString& path, QString* error) override;

private:
    Shell& m_shell;
    DesktopWordProcessorOptions m_options;
    LibreOfficeRunner m_office;
};

}  // namespace telvanto
