// telvanto-doc: the word-processor layer from the command line.
//
//   telvanto-doc merge TEMPLATE HEADERFILE OUT
//       Makes OUT from TEMPLATE with the job header HEADERFILE as merge data,
//       exactly as creating a new document does. OUT must not exist.
//   telvanto-doc stats [--no-layout] DOC
//       Prints one line: pages, paragraphs, lines, words, characters,
//       characters with spaces and the create date (UTC, ISO 8601). A count
//       that needs a layout is "-" when LibreOffice is not installed (or with
//       --no-layout); so is a missing create date.
//
// Bad input makes the program exit 1 with "error: MESSAGE" on stderr.
#include "documents/word_processor.h"
#include "platform/ui_seam.h"

#include <QCoreApplication>

#include <cstdio>

using namespace telvanto;

namespace {

// The tool opens nothing on the desktop.
class NoShell : public Shell {
public:
    bool StartProgram(const QString&, const QStringList&) override { return false; }
    bool OpenPath(const QString&) override { return false; }
    bool ShowInFolder(const QString&) override { return false; }
};

int Fail(const QString& message) {
    std::fprintf(stderr, "error: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: telvanto-doc merge TEMPLATE HEADERFILE OUT\n"
                 "       telvanto-doc stats [--no-layout] DOC\n");
    return 1;
}

QString Count(const std::optional<qint64>& v) {
    return v ? QString::number(*v) : QStringLiteral("-");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return Usage();
    const QString command = args.takeFirst();
    NoShell shell;
    DesktopWordProcessor wp(shell, DesktopWordProcessorOptions{});
    if (command == QStringLiteral("merge")) {
        if (args.size() != 3) return Usage();
        QString error;
        MergeReport report;
        if (!wp.MergeToNewDocument(args[0], args[1], args[2], &report, &error)) return Fail(error);
        for (const QString& name : report.unknownFields)
            std::fprintf(stderr, "warning: the header has no field \"%s\"\n",
                         name.toLocal8Bit().constData());
        return 0;
    }
    if (command == QStringLiteral("stats")) {
        LayoutCounts layout = LayoutCounts::IfAvailable;
        if (!args.isEmpty() && args[0] == QStringLiteral("--no-layout")) {
            layout = LayoutCounts::Skip;
            args.removeFirst();
        }
        if (args.size() != 1) return Usage();
        const MeasuredDocument m = wp.Measure({args[0]}, layout).front();
        if (!m.statistics) return Fail(m.error);
        const DocumentStatistics& s = *m.statistics;
        const QString created =
            s.created ? s.created->toUTC().toString(Qt::ISODate) : QStringLiteral("-");
        std::printf("%s %lld %s %lld %lld %lld %s\n", Count(s.pages).toLatin1().constData(),
                    static_cast<long long>(s.paragraphs), Count(s.lines).toLatin1().constData(),
                    static_cast<long long>(s.words), static_cast<long long>(s.characters),
                    static_cast<long long>(s.charactersWithSpaces), created.toLatin1().constData());
        return 0;
    }
    return Usage();
}
