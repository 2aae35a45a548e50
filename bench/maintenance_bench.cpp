// The local housekeeping next to plain loops of the same file operations,
// measured in the same run on fresh data folders of the same shape:
//  - the start-up archive maintenance over 20,000 old local files, run start
//    after start (at most 101 moves each) until nothing is left to move,
//    against a loop of rename(2) of the same files to the same places;
//  - one start with nothing to move over 20,000 recent files (what every
//    start costs), against a loop that enumerates and lstats them;
//  - "Purge Files" over 5,000 finished jobs with a header and two documents
//    each (20,000 files, every removal logged), deleting and archiving,
//    against loops of unlink(2) or rename(2) of the same files.
// Each pair runs in turn for a number of rounds (argument, default 3);
// prints the median wall time of each side and the median of the rounds'
// ratios.
#include "jobs/local_jobs.h"
#include "workflow/archive.h"
#include "workflow/local_ops.h"
#include "workflow/workflow_fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace telvanto;

namespace {

constexpr int kOldFiles = 20000;
constexpr int kPurgeJobs = 5000;
constexpr int kTypes = 9;

// A file of `bytes` bytes last written at `mtime` (seconds since the epoch).
void Make(const std::string& path, size_t bytes, time_t mtime) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    static const std::string data(4096, 'v');
    if (::write(fd, data.data(), std::min(bytes, data.size())) < 0) std::exit(1);
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd, times);
    ::close(fd);
}

void MakeDirs(const std::vector<std::string>& dirs) {
    for (const std::string& d : dirs) QDir().mkpath(QString::fromStdString(d));
}

std::vector<std::string> JobFolders() {
    std::vector<std::string> out;
    for (int t = 1; t <= kTypes; ++t) out.push_back("Type" + std::to_string(t));
    out.push_back("Headers");
    out.push_back("Documents");
    return out;
}

// The folder a file of the tree goes to in the archive ("Type3" -> "type3").
std::string ArchiveName(const std::string& folder) {
    if (folder.rfind("Type", 0) == 0) return "type" + folder.substr(4);
    return folder;
}

struct FilePlace {
    std::string folder;
    std::string name;
};

// 20,000 local files: voice files across the type folders, headers and documents.
std::vector<FilePlace> MakeLocalFiles(time_t mtime) {
    MakeDirs(JobFolders());
    std::vector<FilePlace> files;
    files.reserve(kOldFiles);
    char job[32];
    for (int i = 0; i < kOldFiles; ++i) {
        std::snprintf(job, sizeof job, "%08d_%05d", 3000000 + i, i % 97);
        FilePlace f;
        switch (i % 4) {
            case 0:
                f = {"Headers", std::string("_ ") + job + "00456.hdr"};
                break;
            case 1:
                f = {"Documents", std::string("U ") + job + "00456 Report.doc"};
                break;
            default:
                f = {"Type" + std::to_string(i % kTypes + 1),
                     std::string("U ") + job + "00456.wav"};
        }
        Make(f.folder + '/' + f.name, 1024, mtime);
        files.push_back(std::move(f));
    }
    return files;
}

struct Job {
    std::string type;  // "Type3"
    std::string voice, header, report, letter;
};

// 5,000 uploaded jobs, each with a header and two documents.
std::vector<Job> MakePurgeJobs(time_t mtime) {
    MakeDirs(JobFolders());
    std::vector<Job> jobs;
    jobs.reserve(kPurgeJobs);
    char key[32];
    for (int i = 0; i < kPurgeJobs; ++i) {
        std::snprintf(key, sizeof key, "%08d_%05d", 4000000 + i, i % 97);
        Job j{"Type" + std::to_string(i % kTypes + 1), std::string("U ") + key + "00456.wav",
              std::string("_ ") + key + "00456.hdr", std::string("U ") + key + "00456 Report.docx",
              std::string("U ") + key + "00456 Letter.doc"};
        Make(j.type + '/' + j.voice, 4096, mtime);
        Make("Headers/" + j.header, 200, mtime);
        Make("Documents/" + j.report, 2048, mtime);
        Make("Documents/" + j.letter, 2048, mtime);
        jobs.push_back(std::move(j));
    }
    return jobs;
}

int CountFiles(const std::string& dir) {
    int n = 0;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "unexpected result: %s\n", what);
    std::exit(1);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One comparison: `ours` and `plain` each run on a data folder of their own;
// each side times only its file operations, not the set-up.
struct Pair {
    const char* title;
    const char* oursName;
    const char* plainName;
    std::vector<double> ours = {}, plain = {}, ratios = {};
    // A second reference: the plain loop and the same activity-log lines
    // through the program's log, to tell our own cost from the log's.
    const char* loggedName = nullptr;
    std::vector<double> logged = {}, loggedRatios = {};
};

using Timed = std::function<double()>;  // runs one side in a fresh folder, returns ms

void RunPair(Pair& p, const Timed& ours, const Timed& plain, int round) {
    // Alternate which side goes first, so neither always meets a cold cache.
    double a = 0, b = 0;
    if (round % 2 == 0) {
        a = ours();
        b = plain();
    } else {
        b = plain();
        a = ours();
    }
    p.ours.push_back(a);
    p.plain.push_back(b);
    p.ratios.push_back(a / b);
}

void Print(const Pair& p) {
    std::printf("%s\n", p.title);
    std::printf("  %-44s %9.1f ms (best %7.1f)\n", p.plainName, Median(p.plain),
                *std::min_element(p.plain.begin(), p.plain.end()));
    if (p.loggedName)
        std::printf("  %-44s %9.1f ms (best %7.1f)\n", p.loggedName, Median(p.logged),
                    *std::min_element(p.logged.begin(), p.logged.end()));
    std::printf("  %-44s %9.1f ms (best %7.1f)\n", p.oursName, Median(p.ours),
                *std::min_element(p.ours.begin(), p.ours.end()));
    std::printf("  ratio ours/plain: %.2fx (median of the rounds' ratios)\n", Median(p.ratios));
    if (p.loggedName)
        std::printf("  ratio ours/(plain + the same log lines): %.2fx\n", Median(p.loggedRatios));
}

double MsSince(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

AppSettings MaintenanceSettings() {
    AppSettings s;
    s.ArchiveDir = QStringLiteral("Archive");
    s.ArchiveDays = 120;
    s.TypeFolderCount = kTypes;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    const QDateTime now = QDateTime::currentDateTime();
    const time_t oldTime = now.addDays(-400).toSecsSinceEpoch();
    const time_t recentTime = now.addDays(-3).toSecsSinceEpoch();
    const std::string year =
        std::to_string(now.addDays(-MaintenanceSettings().ArchiveDays).date().year());

    Pair archiveAll{"Archive maintenance: 20,000 old files, start after start until none is left",
                    "ArchiveOldFiles (every start, 101 moves each)", "rename(2) of the same files"};
    Pair quietStart{"One start with nothing to move: 20,000 recent files", "ArchiveOldFiles",
                    "readdir + lstat of the same folders"};
    Pair purge{"Purge Files: 5,000 finished jobs, header and two documents each",
               "PurgeJobs (deleting, every removal logged)", "unlink(2) of the same files"};
    purge.loggedName = "unlink(2) + the same 15,000 log lines";
    Pair purgeArchive{"Purge Files with DoArchive: the same jobs into the archive",
                      "PurgeJobs (archiving, every move logged)", "rename(2) of the same files"};
    purgeArchive.loggedName = "rename(2) + the same 15,000 log lines";

    for (int round = 0; round < rounds; ++round) {
        RunPair(
            archiveAll,
            [&] {
                test::TempCwd cwd;
                MakeLocalFiles(oldTime);
                const AppSettings s = MaintenanceSettings();
                int starts = 0, moved = 0;
                QElapsedTimer t;
                t.start();
                for (int n; (n = ArchiveOldFiles(s, now)) > 0; ++starts) moved += n;
                const double ms = MsSince(t);
                Check(moved == kOldFiles && starts == (kOldFiles + 100) / 101,
                      "every old file archived, 101 at a start");
                return ms;
            },
            [&] {
                test::TempCwd cwd;
                const std::vector<FilePlace> files = MakeLocalFiles(oldTime);
                QElapsedTimer t;
                t.start();
                for (const std::string& f : JobFolders())
                    QDir().mkpath(QString::fromStdString("Archive/" + year + '/' + ArchiveName(f)));
                for (const FilePlace& f : files) {
                    const std::string from = f.folder + '/' + f.name;
                    const std::string to =
                        "Archive/" + year + '/' + ArchiveName(f.folder) + '/' + f.name;
                    if (::rename(from.c_str(), to.c_str()) != 0) std::exit(1);
                }
                return MsSince(t);
            },
            round);

        RunPair(
            quietStart,
            [&] {
                test::TempCwd cwd;
                MakeLocalFiles(recentTime);
                const AppSettings s = MaintenanceSettings();
                QElapsedTimer t;
                t.start();
                const int moved = ArchiveOldFiles(s, now);
                const double ms = MsSince(t);
                Check(moved == 0, "nothing moved");
                return ms;
            },
            [&] {
                test::TempCwd cwd;
                MakeLocalFiles(recentTime);
                QElapsedTimer t;
                t.start();
                long seen = 0;
                for (const std::string& f : JobFolders()) {
                    DIR* d = ::opendir(f.c_str());
                    if (!d) continue;
                    while (dirent* e = ::readdir(d)) {
                        struct stat st {};
                        if (::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            st.st_mtime < recentTime - 86400)
                            ++seen;
                    }
                    ::closedir(d);
                }
                const double ms = MsSince(t);
                Check(seen == 0, "no old file");
                return ms;
            },
            round);

        for (const bool archive : {false, true}) {
            // The plain loop of the same removes; with `logged`, each removal
            // also writes the line the purge writes, through the same log.
            const auto plainPurge = [&](bool logged) {
                test::WorkflowFakes f;
                const std::vector<Job> jobs = MakePurgeJobs(oldTime);
                const std::string root = "Archive/" + std::to_string(now.date().year()) + '/';
                ActivityLog& log = f.state.Log();
                QElapsedTimer t;
                t.start();
                auto remove = [&](const std::string& folder, const std::string& name) {
                    const std::string from = folder + '/' + name;
                    const int r = archive
                                      ? ::rename(from.c_str(),
                                                 (root + ArchiveName(folder) + '/' + name).c_str())
                                      : ::unlink(from.c_str());
                    if (r != 0) std::exit(1);
                    if (logged && folder != "Headers")
                        log.LogLine(QStringLiteral("Purged:  ") +
                                    QString::fromStdString(ArchiveName(folder) + '/' + name));
                };
                if (archive)
                    for (const std::string& d : JobFolders())
                        QDir().mkpath(QString::fromStdString(root + ArchiveName(d)));
                for (const Job& j : jobs) {
                    remove(j.type, j.voice);
                    remove("Headers", j.header);
                    remove("Documents", j.report);
                    remove("Documents", j.letter);
                }
                return MsSince(t);
            };
            Pair& pair = archive ? purgeArchive : purge;
            RunPair(
                pair,
                [&] {
                    test::WorkflowFakes f;
                    MakePurgeJobs(oldTime);
                    AppSettings& s = f.state.settings;
                    s.DoArchive = archive;
                    s.ArchiveDir = QStringLiteral("Archive");
                    s.PurgeDays = 2;
                    s.FilterDays = 36500;
                    const JobRules rules = f.state.Rules();
                    LoadLocalJobs(
                        {f.state.local, rules, f.state.users, kTypes, f.main, f.busy, {}});
                    Check(f.state.local.Count() == kPurgeJobs, "every job listed");
                    WorkflowContext ctx = f.Context();
                    QElapsedTimer t;
                    t.start();
                    PurgeJobs(ctx, now);
                    const double ms = MsSince(t);
                    Check(f.state.local.Count() == 0 && CountFiles("Documents") == 0 &&
                              CountFiles("Headers") == 0,
                          "every job purged with its companions");
                    return ms;
                },
                [&] { return plainPurge(false); }, round);
            pair.logged.push_back(plainPurge(true));
            pair.loggedRatios.push_back(pair.ours.back() / pair.logged.back());
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
    }

    std::printf("%d rounds, each side on a fresh data folder in turn; median wall time\n", rounds);
    Print(archiveAll);
    Print(quietStart);
    Print(purge);
    Print(purgeArchive);
    return 0;
}
