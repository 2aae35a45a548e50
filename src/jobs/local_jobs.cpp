#include "local_jobs.h"

#include "jobs/job_file_name.h"
#include "jobs/job_sort.h"
#include "platform/locale_text.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace telvanto {

namespace {

const QString kLoadingLine = QStringLiteral("Please wait.  Loading local files.");
const QString kLoadingCount = QStringLiteral("Please wait.  Loading local files: ");

// Day counts beyond a century are treated as a century, and negative ones as
// none, so that any number read from the settings gives a date.
constexpr int kMaxFilterDays = 36500;

// `cutoffMs`: the earliest last-write instant that is shown, in milliseconds
// since the epoch (comparing instants needs no time-zone look-up per file).
bool IsHidden(const DirEntry& e, qint64 cutoffMs) {
    if (e.name.startsWith(u'N') || e.name.startsWith(u'S') || e.name.startsWith(u'.')) return false;
    return e.modified.toMSecsSinceEpoch() < cutoffMs;
}

// KB and minutes of a row, as the list totals add them.
void AddToTotals(JobListModel::Totals& t, const DirEntry& e, const JobRules& rules) {
    t.kilobytes += static_cast<double>(e.size) / 1024.0;
    t.minutes += Minutes(e.size, JobFileName(e.name).Extension(), rules);
}

}  // namespace

void ReadHeaderColumns(JobRow& row, const JobRules& rules, const CompanionFolders* folders) {
    row.columns.SetHeaderValues(ReadJobHeader(row.caption, rules, folders));
}

JobRow MakeLocalRow(const DirEntry& entry, const QString& typeText, const JobRules& rules,
                    const UserDirectory& users, const CompanionFolders* folders) {
    auto record = std::make_shared<JobRecord>(MakeJobRecord(
        entry.name, typeText, entry.size, entry.modified, users, rules, SizeRounding::Nearest));
    record->local = true;
    record->created = entry.created;
    JobCompanions companions = ReadJobCompanions(entry.name, rules, folders);
    record->header = std::move(companions.header);
    JobRow row = RowFromRecord(std::move(record));
    const AttachmentCount& att = companions.attachments;
    row.stateIcon = AttachmentStateIcon(att.files, att.anyDocument, JobFileName(entry.name).Flag());
    return row;
}

void ShowListTotals(const JobListModel& list, MainView& view) {
    const int n = list.Count();
    const auto& t = list.GetTotals();
    QString jobs = n == 1 ? QStringLiteral("1 job") : QString::number(n) + QStringLiteral(" jobs");
    if (t.hidden > 0) jobs += QStringLiteral(" (%1 hidden)").arg(t.hidden);
    view.SetLocalPanel(0, jobs);
    view.SetLocalPanel(1, QStringLiteral("Total Size:  ") + GroupedNumberText(t.kilobytes) + "KB");
    view.SetLocalPanel(2, QStringLiteral("Total Time:  ") + GroupedNumberText(t.minutes) + "min");
    view.SetLocalPanel(3, QString());
}

void LoadLocalJobs(const LocalJobsContext& ctx, const QString& path) {
    const bool full = path.isEmpty();
    JobListModel& list = ctx.list;
    ctx.view.SetReportView(JobListId::Local);
    const int folderCount = ctx.typeFolderCount >= 10 ? ctx.typeFolderCount : 9;

    if (full) {
        ctx.busy.ShowBusy();
        ctx.view.SetMainEnabled(false);
        ctx.view.ProcessEvents();
        ctx.busy.AddBusyLine(kLoadingLine);
    }
    const QDateTime now = ctx.now.isValid() ? ctx.now : QDateTime::currentDateTime();
    const int filterDays = std::clamp(ctx.rules.filterDays, 0, kMaxFilterDays);
    const qint64 cutoffMs = now.addDays(-filterDays).toMSecsSinceEpoch();

    QList<JobRow> rows = full ? QList<JobRow>() : list.Rows();
    JobListModel::Totals totals = full ? JobListModel::Totals() : list.GetTotals();
    // A rebuild starts from an empty list. One read of the companion folders
    // serves all its rows; a second thread makes it, and lets go of the old
    // rows, while this one scans the type folders.
    std::optional<CompanionFolders> folders;
    std::jthread prepare;
    if (full) {
        prepare = std::jthread([&folders, old = list.TakeRows()]() mutable {
            old = {};
            folders = CompanionFolders::Read();
        });
    }

    // First the entries that become rows (and the hidden count), then the rows.
    struct Candidate {
        DirEntry entry;
        QString typeText;
    };
    QList<Candidate> candidates;
    // IsVoiceExt's list, made once for every entry.
    const QString voiceExts =
        (ctx.rules.voiceExts + ctx.rules.addlExt1 + ctx.rules.addlExt2).toLower();
    auto isVoice = [&](const QString& ext) {
        return !ext.isEmpty() && voiceExts.contains(ext.toLower());
    };
    auto scan = [&](const QString& pattern, const QString& typeText) {
        for (DirEntry& e : FindFiles(pattern)) {
            if (IsHidden(e, cutoffMs)) {
                if (full) ++totals.hidden;
                continue;
            }
            if (e.name.size() <= 2 || !isVoice(JobFileName(e.name).Extension())) continue;
            AddToTotals(totals, e, ctx.rules);
            candidates.append({std::move(e), typeText});
        }
    };
    if (full) {
        for (int n = 1; n <= folderCount; ++n) {
            const QString type = QStringLiteral("type") + QString::number(n);
            scan(type + QStringLiteral("/*.???"), type);
        }
    } else {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : path.left(slash);
        scan(path, folder.mid(folder.lastIndexOf(u'/') + 1).toLower());
    }

    if (prepare.joinable()) prepare.join();

    const qsizetype count = candidates.size();
    const qsizetype first = rows.size();
    rows.resize(first + count);
    const CompanionFolders* companions = folders ? &*folders : nullptr;
    // Plain pointers: the threads write distinct rows and never touch the lists themselves.
    JobRow* out = rows.data() + first;
    const Candidate* in = candidates.constData();
    // Both threads read the same user directory and companion listings: their
    // look-up indexes are built before the threads start and only read
    // afterwards (see UserDirectory and CompanionFolders::Read).
    const UserDirectory& users = ctx.users;
    auto build = [&](qsizetype i) {
        out[i] = MakeLocalRow(in[i].entry, in[i].typeText, ctx.rules, users, companions);
        out[i].selected = !full;
    };
    // A large rebuild shares the rows with a second thread (reading the
    // header files is most of the work); the window's thread keeps the busy
    // dialog counting. The threads take the rows in small runs from one
    // counter, so that neither waits for the other when the machine gives
    // one of them less time.
    const bool parallel = full && count >= 2000 && std::thread::hardware_concurrency() > 1;
    if (!parallel) {
        for (qsizetype i = 0; i < count; ++i) {
            build(i);
            if (full && (i + 1) % 100 == 0 && ctx.busy.BusyVisible()) {
                ctx.busy.ReplaceLastBusyLine(kLoadingCount + QString::number(i + 1));
                ctx.view.ProcessEvents();
            }
        }
    } else {
        constexpr qsizetype kRun = 64;
        std::atomic<qsizetype> next{0};
        std::atomic<qsizetype> done{0};
        auto work = [&](auto&& afterRun) {
            for (;;) {
                const qsizetype from = next.fetch_add(kRun, std::memory_order_relaxed);
                if (from >= count) return;
                const qsizetype to = std::min(count, from + kRun);
                for (qsizetype i = from; i < to; ++i) build(i);
                afterRun(done.fetch_add(to - from, std::memory_order_relaxed) + (to - from));
            }
        };
        std::jthread helper([&] { work([](qsizetype) {}); });
        qsizetype shown = 0;
        work([&](qsizetype built) {
            if (built / 100 == shown / 100 || !ctx.busy.BusyVisible()) return;
            shown = built;
            ctx.busy.ReplaceLastBusyLine(kLoadingCount + QString::number(built / 100 * 100));
            ctx.view.ProcessEvents();
        });
        helper.join();
    }

    list.SetRows(std::move(rows));
    list.MutableTotals() = totals;
    SortJobList(list, list.Ascending(), list.SortColumn());
    if (full) {
        ctx.busy.HideBusy();
        ctx.view.SetMainEnabled(true);
    }
    ShowListTotals(list, ctx.view);
}

void ShowSelectionTotals(const JobListModel& list, const JobRules& rules, MainView& view) {
    double kb = 0, minutes = 0;
    int selected = 0;
    for (const JobRow& r : list.Rows()) {
        if (!r.selected) continue;
        ++selected;
        const double rowKb = r.SizeKilobytes();
        kb += rowKb;
        const int perMinute = SizePerMinute(JobFileName(r.caption).Extension(), rules);
        if (perMinute > 0) minutes += rowKb / perMinute;
    }
    view.SetLocalPanel(
        0, QStringLiteral("%1 job(s) selected (%2 Total)").arg(selected).arg(list.Count()));
    view.SetLocalPanel(1, QStringLiteral("File Size:  ") + GroupedNumberText(kb) + "KB");
    view.SetLocalPanel(2, QStringLiteral("Job Time:  ") + GroupedNumberText(minutes) + "min");
}

void SelectAll(JobListModel* list, const JobRules& rules, MainView& view) {
    if (!list) return;
    list->SelectAllRows();
    ShowSelectionTotals(*list, rules, view);
}

}  // namespace telvanto
