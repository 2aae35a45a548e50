// The custom report with statistics over many jobs with documents, next to
// LibreOffice converting one of those documents in the same run.
//
//   reports_bench [JOBS]   (default 500)
//
// The report measures every document with one start of the word processor,
// so its cost per document should come out far below one conversion of one
// document (which pays for a whole start). Without LibreOffice the report
// runs without pages and lines and the reference is skipped.
#include "documents/libreoffice.h"
#include "documents/word_processor.h"
#include "jobs/job_file_name.h"
#include "reports/custom_report.h"
#include "support/docx_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

using namespace telvanto;
using namespace telvanto::test;

namespace {

// A main view that does nothing except keep the Qt event loop turning whenever the report asks it
// to process events; every other call is ignored, so the report runs with no window.
struct NullMain : MainView {
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    void SetMainEnabled(bool) override {}
    void SetFtpPanel(int, const QString&) override {}
    void SetLocalPanel(int, const QString&) override {}
    void SetReportView(JobListId) override {}
    void SetConnectState(bool) override {}
    void SetTransferPercent(int) override {}
};

// A busy view that is never visible and never asks to cancel, so the report always runs to its
// end.
struct NullBusy : BusyView {
    void ShowBusy() override {}
    void HideBusy() override {}
    bool BusyVisible() const override { return false; }
    void ClearBusyText() override {}
    void AddBusyLine(const QString&) override {}
    void ReplaceLastBusyLine(const QString&) override {}
    void SetBusyPanel(int, const QString&) override {}
    QString BusyPanelText(int) const override { return {}; }
    bool BusyCancelRequested() const override { return false; }
};

// Each message the report raises is printed to stderr and answered Ok. Input gives no text and
// Choose gives -1, so no question can hold up the run.
struct PrintingDialogs : Dialogs {
    MsgAnswer Message(const QString& text, const QString&, MsgIcon, MsgButtons) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return MsgAnswer::Ok;
    }
    std::optional<QString> Input(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    int Choose(const QString&, const QString&, MsgIcon, const QStringList&) override { return -1; }
};

// Each start, open and show-in-folder request reports success and does nothing.
struct NullShell : Shell {
    bool StartProgram(const QString&, const QStringList&) override { return true; }
    bool OpenPath(const QString&) override { return true; }
    bool ShowInFolder(const QString&) override { return true; }
};

// Seconds since `start` as a fraction, read from the steady clock so that changes to the wall
// clock do not distort a timing.
double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A one-page letter of a few paragraphs, different for each job.
DocxParts Letter(int job) {
    // Eight paragraphs, each naming its job and paragraph number, so no two documents have the
    // same text.
    DocxParts parts;
    for (int p = 0; p < 8; ++p)
        parts.body += Para(TextRun(QStringLiteral("Job %1, paragraph %2: the patient was seen "
                                                  "today for follow-up; findings and plan are "
                                                  "recorded in the usual order.")
                                       .arg(job)
                                       .arg(p)));
    // A fixed creation stamp, so the documents differ only in their text.
    parts.created = QStringLiteral("2026-12-03T10:00:00Z");
    return parts;
}

}  // namespace

// Builds JOBS jobs, each with its own document, in a temporary folder. It then times the custom
// report over all of them and, when LibreOffice is found, times one document's conversion twice
// for comparison.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A fixed locale means text formatted from numbers and dates does not depend on the machine
    // running the benchmark.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A missing argument gives 500 jobs. Text that is not a number reads as 0 and is raised to 1,
    // so "abc" runs a single job.
    const int jobs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 500;

    QTemporaryDir data;
    // The temporary folder becomes the current directory, so "Documents" and the report's output
    // are created inside it and are removed with it when `data` goes out of scope.
    if (!data.isValid() || !QDir::setCurrent(data.path())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    QDir().mkpath(QStringLiteral("Documents"));
    JobListModel local{LocalListColumns()};
    for (int i = 0; i < jobs; ++i) {
        // The job number is zero-padded to four digits: job 7 gives "D 12030007_0012300456.wav".
        // From 10000 jobs up the number grows to five digits.
        const QString name = QStringLiteral("D 1203%1_0012300456.wav").arg(i, 4, 10, QChar(u'0'));
        // The document's name is built from the job's own file name, giving one document per job
        // in "Documents".
        const QString doc = QStringLiteral("Documents/U ") + JobFileName(name).Stem().mid(2) +
                            QStringLiteral(" Letter.docx");
        if (!WriteDocx(doc, Letter(i))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(doc));
            return 1;
        }
        JobRow row;
        row.caption = name;
        // Fifteen columns that are the same for every job except the second, which is characters 2
        // to 9 of the name, for example "12030007".
        row.columns =
            QStringList{"Downloaded", name.mid(2, 8), "type3",   "Dr. Morgan", "Jo",
                        "",           "240KB",        "4.00min", "12/3/2026",  "12/3/2026",
                        "General",    "Letter",       "Ann",     "Smith",      "MR-1"};
        local.AddRow(row);
    }

    NullMain main;
    NullBusy busy;
    PrintingDialogs dialogs;
    NullShell shell;
    DesktopWordProcessor words(shell, {});
    // Finding LibreOffice only decides the message printed and whether the reference is run. The
    // report itself is started either way.
    const bool office = !FindLibreOffice().isEmpty();
    ReportEnv env{local, JobRules{}, main, busy, dialogs, shell, &words, {}};

    std::printf("custom report with statistics, %d jobs with documents%s\n", jobs,
                office ? "" : " (no LibreOffice: pages and lines not available)");
    auto start = std::chrono::steady_clock::now();
    // A failed report ends the run with status 1 and prints no timings.
    if (!CustomReport(env, {{}, true, false})) return 1;
    const double report = Seconds(start);
    std::printf("  report:            %8.3f s   %8.2f ms per document\n", report,
                report * 1000 / jobs);
    QFile written(QStringLiteral("report1.txt"));
    // Pages and lines count as measured only when "report1.txt" opens and does not contain "not
    // available". A report file that cannot be opened is also printed as "not available".
    const bool layout =
        written.open(QIODevice::ReadOnly) && !written.readAll().contains("not available");
    std::printf("  pages and lines:   %s\n", layout ? "counted" : "not available");

    if (!office) {
        std::printf("reference skipped: LibreOffice is not installed\n");
        return 0;
    }
    // The reference: what one document costs converted on its own, first
    // with a fresh profile (as the report's single start pays), then again
    // with the profile made.
    LibreOfficeRunner runner({});
    QTemporaryDir out;
    // A document from "Documents". The loop above wrote at least one document, so `first()` has an
    // element.
    const QString one = QDir("Documents").entryInfoList(QDir::Files).first().absoluteFilePath();
    QString error;
    start = std::chrono::steady_clock::now();
    // The first element of the result tells whether the single document converted. Only this timed
    // run is checked for failure.
    if (!runner.Convert({one}, "pdf", "pdf", out.path(), &error)[0]) {
        std::fprintf(stderr, "LibreOffice conversion failed: %s\n", qPrintable(error));
        return 1;
    }
    const double cold = Seconds(start);
    start = std::chrono::steady_clock::now();
    // The second run is only timed. Its result is not checked.
    runner.Convert({one}, "pdf", "pdf", out.path(), &error);
    const double warm = Seconds(start);
    std::printf("  one conversion:    %8.3f s (new profile), %.3f s (profile made)\n", cold, warm);
    // The report's cost per document divided by one conversion with the profile made. For example,
    // 5 s over 500 jobs is 10 ms per document, and against a 2 s conversion that gives 0.005.
    std::printf("  per document / one conversion (profile made): %.3f\n", report / jobs / warm);
    return 0;
}
