/*
 * Implements the desktop word processor. Merging, text insertion and document statistics work on
 * the document package directly, and a headless LibreOffice (m_office) handles conversions. It
 * converts legacy templates to .docx, converts other formats so they can be measured, renders PDFs
 * for page and line counts, and renders PDFs for printing. Conversions go into QTemporaryDir
 * directories removed when each call returns; only a legacy template's converted copy is kept,
 * beside the template. Printing hands the PDF to the configured print program.
 */
#include "documents/word_processor.h"

#include "documents/docx_package.h"
#include "documents/merge_data.h"
#include "documents/pdf_layout.h"
#include "platform/file_system.h"
#include "platform/ini_profile.h"
#include "platform/ui_seam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace telvanto {

namespace {
// Read limits: 16 MiB for a merge text and 256 MiB for a PDF made for measuring.
constexpr qint64 kMaxMergeTextBytes = qint64(16) << 20;
constexpr qint64 kMaxPdfBytes = qint64(256) << 20;

// The extension is compared without letter case.
bool IsLegacyTemplate(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    // A ".doc" that is really a package (renamed by hand) is merged as one.
    return (ext == QStringLiteral("doc") || ext == QStringLiteral("dot") ||
            ext == QStringLiteral("rtf")) &&
           !LooksLikeZip(path);
}

QString NoPrinterMessage(const QString& path) {
    return QStringLiteral(
               "No printer is available to print \"%1\".  Please set up a printer "
               "and try again.")
        .arg(path);
}
}  // namespace

QString WordProcessorMissingMessage() {
    return QStringLiteral(
        "Unable to load the word processor.  Please make sure it is installed properly.");
}

QString NoEditorMessage(const QString& path) {
    return QStringLiteral(
               "Unable to open \"%1\": no word processor is installed.  Install LibreOffice "
               "Writer (apt install libreoffice-writer) or any application registered for "
               ".%2 documents.  The document has been kept.")
        .arg(path, QFileInfo(path).suffix().toLower());
}

// The argument is ignored; every merge gives ".docx".
QString DocumentExtensionFor(const QString&) {
    return QStringLiteral(".docx");
}

// "Report.doc" in directory "t" gives "t/.Report.doc.docx".
QString LegacyTemplateCopy(const QString& templatePath) {
    const QFileInfo fi(templatePath);
    return fi.dir().filePath(u'.' + fi.fileName() + QStringLiteral(".docx"));
}

// An unreadable file, or one over the 16 MiB limit, gives nothing and an error naming it.
std::optional<QString> ReadMergeText(const QString& path, QString* error) {
    QByteArray bytes;
    if (ReadSmallFile(path, kMaxMergeTextBytes, &bytes) != SmallFileStatus::Read) {
        *error = QStringLiteral("Unable to read \"%1\".").arg(path);
        return std::nullopt;
    }
    return DecodeText(bytes);
}

DesktopWordProcessor::DesktopWordProcessor(Shell& shell, DesktopWordProcessorOptions options)
    : m_shell(shell),
      m_options(std::move(options)),
      m_office(LibreOfficeRunner::Options{m_options.libreOffice, 60000, 30000, m_options.pump}) {}

std::optional<QString> DesktopWordProcessor::UsableTemplate(const QString& templatePath,
                                                            QString* error) {
    if (!QFileInfo(templatePath).isFile()) {
        *error = QStringLiteral("Template \"%1\" does not exist.").arg(templatePath);
        return std::nullopt;
    }
    // Package templates are used as they are; only .doc, .dot and .rtf files that are not zip
    // packages are converted.
    if (!IsLegacyTemplate(templatePath)) return templatePath;
    const QString copy = LegacyTemplateCopy(templatePath);
    const QFileInfo made(copy);
    // Reuses the copy when it is at least as new as the template, so a template edited later is
    // converted again.
    if (made.isFile() && made.lastModified() >= QFileInfo(templatePath).lastModified()) return copy;
    if (!m_office.Available()) {
        *error = WordProcessorMissingMessage();
        return std::nullopt;
    }
    // The conversion output lands in a temporary directory that is removed on return; only the
    // staged copy below survives.
    QTemporaryDir out(QDir::tempPath() + QStringLiteral("/telvanto-conv-XXXXXX"));
    QString convertError;
    const auto converted = m_office.Convert({templatePath}, QStringLiteral("docx:MS Word 2007 XML"),
                                            QStringLiteral("docx"), out.path(), &convertError);
    if (!out.isValid() || !converted[0]) {
        *error = QStringLiteral(
                     "The template \"%1\" could not be converted by the word "
                     "processor.")
                     .arg(templatePath);
        return std::nullopt;
    }
    // Only a package that opens replaces an older copy.
    QString check;
    if (!DocxPackage::Open(*converted[0], DocxPackage::Mode::Read, &check)) {
        *error = QStringLiteral(
                     "The template \"%1\" could not be converted by the word "
                     "processor.")
                     .arg(templatePath);
        return std::nullopt;
    }
    // The copy is written under a staging name and then renamed over the target. POSIX rename
    // replaces it in one step, so readers see either the old copy or the whole new one. A failed
    // copy or rename removes the staging file and leaves any older copy in place.
    const QString staging = copy + QStringLiteral(".tmp");
    QFile::remove(staging);
    if (!QFile::copy(*converted[0], staging) ||
        ::rename(QFile::encodeName(staging).constData(), QFile::encodeName(copy).constData()) !=
            0) {
        QFile::remove(staging);
        *error = QStringLiteral("Unable to write \"%1\".").arg(copy);
        return std::nullopt;
    }
    return copy;
}

bool DesktopWordProcessor::MergeToNewDocument(const QString& templatePath,
                                              const QString& headerPath,
                                              const QString& documentPath, MergeReport* report,
                                              QString* error) {
    // The template is checked or converted before the header is read, so a template error is
    // reported first.
    const auto usable = UsableTemplate(templatePath, error);
    if (!usable) return false;
    const auto data = ReadMergeData(headerPath, error);
    if (!data) return false;
    MergeOptions merge = m_options.merge;
    // A merge date set in the options is kept; otherwise the current time is used.
    if (!merge.now.isValid()) merge.now = QDateTime::currentDateTime();
    return MergeDocx(*usable, *data, documentPath, merge, report, error);
}

bool DesktopWordProcessor::InsertText(const QString& documentPath, const QString& text,
                                      QString* error) {
    return InsertTextAtStart(documentPath, text, error);
}

// Works in three passes. First each file is measured as a package. Next, when the word processor
// may run, the files that failed are converted together into work/docx and measured again. Last,
// every measured document is converted to PDF in one call for its pages and lines. legacyIndex and
// index map the positions of each conversion list back to entries of out.
std::vector<MeasuredDocument> DesktopWordProcessor::Measure(
    const QStringList& paths, LayoutCounts layout, const std::function<bool()>& cancelled) {
    std::vector<MeasuredDocument> out;
    out.reserve(static_cast<size_t>(paths.size()));
    QStringList legacy;
    std::vector<size_t> legacyIndex;
    // With LayoutCounts::Skip the word processor is never started, not even for conversion.
    const bool office = layout == LayoutCounts::IfAvailable && m_office.Available();
    for (const QString& path : paths) {
        MeasuredDocument m;
        m.path = path;
        if (!QFileInfo(path).isFile()) {
            m.error = QStringLiteral("\"%1\" does not exist.").arg(path);
        } else {
            m.statistics = MeasureDocx(path, &m.error);
            // Other formats (.doc, .rtf, .odt) are read by the word processor, when it may run.
            if (!m.statistics && office) {
                legacy.append(path);
                legacyIndex.push_back(out.size());
            }
        }
        out.push_back(std::move(m));
    }
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/telvanto-stats-XXXXXX"));
    if (!legacy.isEmpty()) {
        // Formats without a package are read through a converted copy.
        QString error;
        const QString dir = work.filePath(QStringLiteral("docx"));
        QDir().mkpath(dir);
        bool stopped = false;
        const auto converted =
            m_office.Convert(legacy, QStringLiteral("docx:MS Word 2007 XML"),
                             QStringLiteral("docx"), dir, &error, cancelled, &stopped);
        for (size_t k = 0; k < legacyIndex.size(); ++k) {
            MeasuredDocument& m = out[legacyIndex[k]];
            QString ignored;
            // The converted copy's own error is dropped; when it fails too, the error from the
            // original file stays.
            if (converted[k]) m.statistics = MeasureDocx(*converted[k], &ignored);
            if (m.statistics) m.error.clear();
        }
        // After a cancellation the PDF pass is not started.
        if (stopped) return out;
    }
    // Nothing more when layout is skipped, the word processor is missing, or the temporary
    // directory could not be made.
    if (layout == LayoutCounts::Skip || !m_office.Available() || !work.isValid()) return out;
    QStringList measurable;
    std::vector<size_t> index;
    for (size_t k = 0; k < out.size(); ++k)
        if (out[k].statistics) {
            measurable.append(out[k].path);
            index.push_back(k);
        }
    if (measurable.isEmpty()) return out;
    QString error;
    const QString dir = work.filePath(QStringLiteral("pdf"));
    QDir().mkpath(dir);
    const auto pdfs = m_office.Convert(measurable, QStringLiteral("pdf"), QStringLiteral("pdf"),
                                       dir, &error, cancelled);
    for (size_t k = 0; k < index.size(); ++k) {
        // A PDF that was not made, is too large or does not parse leaves that document's pages and
        // lines as MeasureDocx gave them.
        if (!pdfs[k]) continue;
        const auto bytes = ReadSmallFile(*pdfs[k], kMaxPdfBytes);
        const auto pdf = bytes ? ReadPdfLayout(*bytes) : std::nullopt;
        if (!pdf) continue;
        out[index[k]].statistics->pages = pdf->pages;
        // pdf->lines may itself be nothing, and that replaces any earlier value.
        out[index[k]].statistics->lines = pdf->lines;
    }
    return out;
}

// Tries, in order, the configured editor program, the desktop's handler for the file and
// LibreOffice itself; the path is made absolute for all three. A program that fails to start gives
// WordProcessorMissingMessage.
bool DesktopWordProcessor::OpenForEditing(const QString& path, QString* error) {
    const QString full = QFileInfo(path).absoluteFilePath();
    bool ok = false;
    if (!m_options.editorProgram.isEmpty())
        ok = m_shell.StartProgram(m_options.editorProgram, {full});
    else if (m_shell.CanOpen(full))
        ok = m_shell.OpenPath(full);
    else if (m_office.Available())
        // LibreOffice installed without being the desktop's choice for the type.
        ok = m_shell.StartProgram(m_office.Program(), {full});
    else {
        *error = NoEditorMessage(path);
        return false;
    }
    if (!ok) *error = WordProcessorMissingMessage();
    return ok;
}

bool DesktopWordProcessor::Print(const QString& path, QString* error) {
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("\"%1\" does not exist.").arg(path);
        return false;
    }
    QString pdf;
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/telvanto-print-XXXXXX"));
    // A ".pdf" file, in any letter case, is printed as it is; any other document is first
    // converted into a temporary directory.
    if (QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0) {
        pdf = QFileInfo(path).absoluteFilePath();
    } else {
        if (!m_office.Available()) {
            *error = WordProcessorMissingMessage();
            return false;
        }
        QString convertError;
        const auto made = m_office.Convert({path}, QStringLiteral("pdf"), QStringLiteral("pdf"),
                                           work.path(), &convertError);
        if (!made[0]) {
            *error = QStringLiteral("Unable to print \"%1\": the word processor could not read it.")
                         .arg(path);
            return false;
        }
        pdf = *made[0];
    }
    QStringList args;
    // "-d printer" is passed only when a printer is configured; otherwise the print program picks
    // its default destination.
    if (!m_options.printer.isEmpty()) args << QStringLiteral("-d") << m_options.printer;
    args << pdf;
    const ProcessResult r =
        RunProcess(m_options.printProgram, args, m_options.printTimeoutMs, m_options.pump);
    // A print program that cannot be started is reported as no printer being available.
    if (!r.started) {
        *error = NoPrinterMessage(path);
        return false;
    }
    if (r.timedOut || r.exitCode != 0) {
        // A timeout or a nonzero exit reads standard error. Messages mentioning a destination,
        // "does not exist", the scheduler or connecting, or an empty message, are reported as no
        // printer. Any other message is shown by its first line.
        const QString why = QString::fromLocal8Bit(r.standardError).trimmed();
        const bool noDestination =
            why.contains(QStringLiteral("destination"), Qt::CaseInsensitive) ||
            why.contains(QStringLiteral("does not exist")) ||
            why.contains(QStringLiteral("scheduler"), Qt::CaseInsensitive) ||
            why.contains(QStringLiteral("connect"), Qt::CaseInsensitive);
        *error =
            noDestination || why.isEmpty()
                ? NoPrinterMessage(path)
                : QStringLiteral("Unable to print \"%1\": %2").arg(path, why.section(u'\n', 0, 0));
        return false;
    }
    return true;
}

}  // namespace telvanto
