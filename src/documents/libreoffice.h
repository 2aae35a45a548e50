#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace telvanto {

// What running an external program gave.
struct ProcessResult {
    bool started = false;
    bool timedOut = false;
    bool cancelled = false;  // stopped because `cancelled` turned true
    int exitCode = -1;
    QByteArray standardError;
};

// Runs `program` with `args` (an argument list, never a command shell) and
// waits at most `timeoutMs`, calling `pump` every few milliseconds so that a
// window stays live. `cancelled`, when given, is asked after each pump; once
// it answers true the program is stopped at once. The program runs in a
// process group of its own, and a program stopped (time out or cancel) is
// killed with everything it started: LibreOffice's launcher leaves its real
// process behind otherwise, still holding the profile and writing outputs.
ProcessResult RunProcess(const QString& program, const QStringList& args, int timeoutMs,
                         const std::function<void()>& pump,
                         const std::function<bool()>& cancelled = {});

// The LibreOffice program: "soffice" on the PATH or in its usual install
// folder; "" when it is not installed.
QString FindLibreOffice();

// LibreOffice started headless for conversions. Each instance keeps a profile
// of its own for its lifetime, so a LibreOffice the user has open is never
// handed our work (it would return at once without converting), and the
// profile is made only once however many batches run.
class LibreOfficeRunner {
public:
    struct Options {
        QString program;                   // "" -> FindLibreOffice()
        int startTimeoutMs = 60000;        // for the start and the first document
        int perDocumentTimeoutMs = 30000;  // added for each further document
        std::function<void()> pump;
    };
    // Asked while LibreOffice runs; true stops it (see RunProcess).
    using CancelCheck = std::function<bool()>;
    explicit LibreOfficeRunner(Options options);
    ~LibreOfficeRunner();

    bool Available() const { return !m_program.isEmpty(); }
    const QString& Program() const { return m_program; }

    // Converts every input with one start of LibreOffice. `filter` is what
    // --convert-to takes ("pdf", "docx:MS Word 2007 XML"), `extension` the
    // output's extension ("pdf", "docx"). The outputs go to `outDir`; for each
    // input, its output path, or nothing when LibreOffice made none (it exits
    // 0 also when a file could not be loaded, so each output is checked).
    // When `cancelled` stops the run, `*wasCancelled` (if given) is set, no
    // output counts (a killed run may leave a half-written one) and the
    // profile is dropped, to be made afresh by the next run. A `cancelled`
    // that is true already starts nothing.
    std::vector<std::optional<QString>> Convert(const QStringList& inputs, const QString& filter,
                                                const QString& extension, const QString& outDir,
                                                QString* error, const CancelCheck& cancelled = {},
                                                bool* wasCancelled = nullptr);

private:
    QString m_program;
    Options m_options;
    std::unique_ptr<QTemporaryDir> m_profile;
};

}  // namespace telvanto
