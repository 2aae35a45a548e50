/*
 * Helpers for the report tests: comparison against golden files, five sample jobs as local list
 * rows, a word processor fake that answers Measure from a table keyed by file name, and
 * ReportFixture, which ties these to the other fakes as a ReportEnv. The fixture's constructor
 * fills the list first. For four of the five jobs it then writes a placeholder file under
 * Documents and registers statistics under the same file name that DocumentOf gives. Report code
 * therefore finds both the file on disk and its statistics. Tests can then read what the fake was
 * asked in calls, layouts and cancelHooks, and what was written to logged.
 */
#pragma once

#include "documents/word_processor.h"
#include "jobs/job_file_name.h"
#include "reports/report_jobs.h"
#include "support/fakes.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace telvanto::test {

#ifdef TELVANTO_GOLDEN_DIR
// A golden file of tests/reports/golden. With TELVANTO_UPDATE_GOLDEN set the
// test writes what it made instead, to be read through once by eye.
inline void ExpectGolden(const QString& name, const QByteArray& made) {
    const QString path = QStringLiteral(TELVANTO_GOLDEN_DIR "/") + name;
    // In update mode the file is overwritten and nothing is compared, so the test always passes on
    // that run.
    if (qEnvironmentVariableIsSet("TELVANTO_UPDATE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(made);
        return;
    }
    QFile f(path);
    // A golden file that cannot be opened fails the test under its name rather than comparing
    // against empty data.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    EXPECT_EQ(made, f.readAll()) << name.toStdString();
}

#endif

// One local row by the fields the reports read.
struct JobSample {
    QString name;
    QString type;
    QString dictator;
    QString transcriptionist;
    QString size;
    QString length;
    QString modified;
    QString created;
    QString account;
    QString reportType;
    QString firstName;
    QString lastName;
    QString medRecNo;
};

// Columns follow the order of LocalListColumns, 23 of them: the status text comes from the name's
// first two characters, the second column from the eight characters after them, and the columns
// past the sample's fields hold fixed values or stay empty.
inline JobRow MakeReportRow(const JobSample& j) {
    JobRow r;
    r.caption = j.name;
    r.columns = QStringList{StatusText(j.name.left(2)),
                            j.name.mid(2, 8),
                            j.type,
                            j.dictator,
                            j.transcriptionist,
                            QString(),
                            j.size,
                            j.length,
                            j.modified,
                            j.created,
                            j.account,
                            j.reportType,
                            j.firstName,
                            j.lastName,
                            j.medRecNo,
                            QStringLiteral("P-1"),
                            QStringLiteral("Dr. Dict"),
                            QStringLiteral("Dr. Att"),
                            QString(),
                            QString(),
                            QStringLiteral("misc one"),
                            QStringLiteral("misc two"),
                            QStringLiteral("JT")};
    return r;
}

// Five jobs of December 2026 over three types, two dictators and two
// transcriptionists; the last one has no document.
inline QList<JobSample> FiveJobs() {
    // The rows carry cases the reports must handle: an account differing only in letter case, a
    // record number padded with spaces, an empty last name, a dictator given as a number, and a
    // very large size and length.
    return {
        {"D 12031234_0012300456.wav", "type3", "Dr. Alice Morgan", "Jo Typist", "234KB", "3.90min",
         "12/3/2026 2:30:00 PM", "12/3/2026 2:29:00 PM", "General Hospital", "Discharge", "Ann",
         "Smith", "MR-0001"},
        {"C~12041111_0077700999017.dss", "type12", "00777", "Jo Typist", "1020KB", "10.00min",
         "12/4/2026", "12/4/2026", "Mercy Clinic", "Consultation Summary Long", "Bartholomew",
         "Featherstonehaugh-Smythe", " 7788 "},
        {"A 12051212_0012300999.mp3", "type1", "Dr. Alice Morgan", "Lee Ward", "7000KB", "20.00min",
         "12/5/2026 9:05:00 AM", "12/5/2026 9:00:00 AM", "general hospital", "Operative", "Pat", "",
         "MR-0003"},
        {"U 12061313_0077700456.wav", "type3", "00777", "Jo Typist", "61440KB", "1024.00min",
         "12/6/2026 11:00:00 PM", "12/6/2026 10:00:00 PM", "Smithfield", "Discharge", "Ed",
         "Smithers", "MR-0004"},
        {"D 12071414_0012300456.wav", "type3", "Dr. Alice Morgan", "Jo Typist", "600KB", "10.00min",
         "12/7/2026 8:00:00 AM", "12/7/2026 8:00:00 AM", "General Hospital", "Discharge", "Al",
         "Smith", "MR-0005"},
    };
}

// The document a job's name gives it in "Documents".
inline QString DocumentOf(const QString& jobName) {
    // The stem JobFileName gives, without its first two characters, between the prefix "U " and
    // the suffix " Report.docx".
    return QStringLiteral("U ") + JobFileName(jobName).Stem().mid(2) +
           QStringLiteral(" Report.docx");
}

// A word processor that answers statistics from a table (by file name) and
// records what it was asked.
class FakeWordProcessor : public WordProcessor {
public:
    // Any template path is accepted as given; merging, inserting, opening and printing all fail.
    std::optional<QString> UsableTemplate(const QString& p, QString*) override { return p; }
    bool MergeToNewDocument(const QString&, const QString&, const QString&, MergeReport*,
                            QString*) override {
        return false;
    }
    bool InsertText(const QString&, const QString&, QString*) override { return false; }
    using WordProcessor::Measure;
    // Records the paths, the layout asked for and whether a cancel hook came before checking that
    // hook, and runs onMeasure first, so a test can cancel from inside the call and see layout
    // counts dropped in the same call.
    std::vector<MeasuredDocument> Measure(const QStringList& paths, LayoutCounts layout,
                                          const std::function<bool()>& cancelled) override {
        calls.append(paths);
        layouts.append(layout);
        if (onMeasure) onMeasure();
        // Like the word processor: once cancelled, layout counts stay unavailable.
        cancelHooks.append(static_cast<bool>(cancelled));
        // Once cancelled, the whole call is measured as if layout counts were skipped.
        if (cancelled && cancelled()) layout = LayoutCounts::Skip;
        std::vector<MeasuredDocument> out;
        for (const QString& p : paths) {
            MeasuredDocument m;
            m.path = p;
            const QString name = QFileInfo(p).fileName();
            // Statistics are looked up by file name only, so any directory finds them; an unknown
            // name gives an error for that path and the other paths are still measured.
            if (stats.contains(name)) {
                m.statistics = stats.value(name);
                // Pages and lines are the layout-dependent counts, so only they are cleared, while
                // words and characters stay.
                if (layout == LayoutCounts::Skip) {
                    m.statistics->pages.reset();
                    m.statistics->lines.reset();
                }
            } else {
                m.error = QStringLiteral("\"%1\" is not a document.").arg(p);
            }
            out.push_back(m);
        }
        return out;
    }
    bool OpenForEditing(const QString&, QString*) override { return false; }
    bool Print(const QString&, QString*) override { return false; }

    QMap<QString, DocumentStatistics> stats;
    QList<QStringList> calls;
    QList<LayoutCounts> layouts;
    QList<bool> cancelHooks;  // whether each call could be cancelled
    std::function<void()> onMeasure;
};

// Statistics of a document made at `created` (local time).
inline DocumentStatistics Stats(std::optional<qint64> pages, qint64 paras,
                                std::optional<qint64> lines, qint64 words, qint64 chars,
                                qint64 charsWithSpaces, const QDateTime& created) {
    // Pages and lines are optional so a document without layout counts can be modelled, as job 2's
    // is; the creation time is stored in UTC.
    DocumentStatistics s;
    s.pages = pages;
    s.paragraphs = paras;
    s.lines = lines;
    s.words = words;
    s.characters = chars;
    s.charactersWithSpaces = charsWithSpaces;
    s.created = created.toUTC();
    return s;
}

// A data folder with the windows' fakes and the five jobs in the local list,
// their documents in "Documents" (but for the fifth) and in the word processor.
struct ReportFixture {
    ReportFixture() {
        for (const JobSample& j : FiveJobs()) local.AddRow(MakeReportRow(j));
        // Turn-around times: 125 minutes, 6000, -90.7 and 120.
        AddDocument(
            0, Stats(2, 14, 40, 310, 1500, 1800, QDateTime(QDate(2026, 12, 3), QTime(16, 35))));
        AddDocument(1, Stats(1, 3, 12, 95, 480, 570, QDateTime(QDate(2026, 12, 8), QTime(4, 0))));
        // Very large word and character counts, with no pages or lines.
        AddDocument(2, Stats(std::nullopt, 7, std::nullopt, 1234567, 6000000, 7000000,
                             QDateTime(QDate(2026, 12, 5), QTime(7, 34, 18))));
        AddDocument(3,
                    Stats(3, 20, 77, 800, 4000, 4800, QDateTime(QDate(2026, 12, 7), QTime(1, 0))));
    }
    // The file is written so it exists under Documents; its content is never read, and its
    // statistics are keyed by the same file name the fake's Measure looks up.
    void AddDocument(int job, const DocumentStatistics& s) {
        const QString doc = DocumentOf(local.Row(job).caption);
        TempCwd::Write(QStringLiteral("Documents/") + doc, "not read by the fake");
        words.stats.insert(doc, s);
    }
    // The logging callback captures this, and the other entries refer to members, so the
    // environment must not be used after the fixture is gone.
    ReportEnv Env() {
        return {local,   JobRules{}, main,   busy,
                dialogs, shell,      &words, [this](const QString& line) { logged.append(line); }};
    }

    TempCwd cwd;
    // Uses the column layout that MakeReportRow fills.
    JobListModel local{LocalListColumns()};
    FakeMainView main;
    FakeBusyView busy;
    FakeDialogs dialogs;
    FakeShell shell;
    FakeWordProcessor words;
    QStringList logged;
};

}  // namespace telvanto::test
