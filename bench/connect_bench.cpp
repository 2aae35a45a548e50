// A whole connect as the user clicks it, next to the raw listing it is made
// of. A local vsftpd (pyftpdlib when vsftpd cannot run here, which it says)
// holds nine job folders with 20,000 voice files in all; the local data
// folder holds 5,000 jobs, 2,000 of them the same jobs as rows of the server.
// Each round fetches the nine raw LISTs with one curl process (one logon, the
// connection reused) and then runs SetConnection through the real
// workflow over the windows' fakes: logon, start folder, permissions, the
// nine folders into the remote list, the status synchronisation with the
// local jobs, the attachment indicators and the status summary. It prints
// wall and CPU time of both (the client's own CPU from getrusage, curl's from
// wait4), their ratios, and how the connect splits into logon, listings and
// the pass after them.
//
// The matched jobs carry the same names on both sides (some sent for QA
// locally while a reviewer has them on the server, some signed on the
// server), so the synchronisation compares every pair and renames nothing:
// rounds see the same server and the connect is not charged for round trips
// that the raw listing does not make.
//
// Afterwards the pass's three parts run alone over the connected lists, and
// the synchronisation over the full lists and over a quarter of each: work
// that grows with the rows (a sorted index: a little more than linear) takes
// about four times as long on the full lists, work per pair sixteen times.
//
//   connect_bench [--voice N] [--local N] [--matched N] [--rounds N]
//                 [--engine component|curl|both] [--attachments]
//                 [--server vsftpd|pyftpdlib]
//
// The engine is the component unless --engine says otherwise (the settings'
// default). --attachments also puts a header file and a document beside
// every matched job on the server (the attachment indicators then have work).
#include "jobs/job_file_name.h"
#include "jobs/local_jobs.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "workflow/connect.h"
#include "workflow/status_sync.h"
#include "workflow/workflow_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace telvanto;
using test::FtpServer;

namespace {

constexpr int kFolders = 9;

struct Options {
    int voice = 20000;
    int local = 5000;
    int matched = 2000;
    int rounds = 5;
    bool component = true;
    bool curlEngine = false;
    bool attachments = false;
    bool pyftpdlib = false;
};

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double Seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double SelfCpu() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

// Wall and CPU seconds of one measured piece of work.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    if (n == 0) return 0;
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- the jobs ----

// The job with number `i`: unique job numbers (month, day, sequence), forty
// dictators, twelve transcriptionists, seven locations.
QString JobName(int i, const char* head, const char* ext) {
    return QString::asprintf("%s%02d%02d%04d_%05d%05d%02d%s", head, 1 + (i / 10000) % 12,
                             1 + i % 28, i % 10000, 100 + i % 40, 500 + i % 12, 1 + i % 7, ext);
}

QString TypeFolder(int i) {
    return QStringLiteral("type%1").arg(1 + i % kFolders);
}

const char* RemoteOnlyHead(int i) {
    static const char* const heads[] = {"N ", "N~", "S ", "L ", "D ", "U ", "C ",
                                        "A ", "E ", "R ", "Q ", "M ", "e ", "T "};
    return heads[i % (sizeof heads / sizeof *heads)];
}

// The server keeps some voice files encrypted; the local folders hold them
// decrypted.
const char* Extension(int i, bool local = false) {
    static const char* const exts[] = {".wav", ".wav", ".wav", ".dss", ".mp3", ".wa_", ".ds2"};
    const char* ext = exts[i % (sizeof exts / sizeof *exts)];
    return local && std::strcmp(ext, ".wa_") == 0 ? ".wav" : ext;
}

// A matched job: its local head, and the server's for the same job.
struct MatchedHeads {
    const char* local;
    const char* remote;
};
MatchedHeads MatchedHead(int k) {
    static const MatchedHeads heads[] = {
        {"D ", "D "}, {"A ", "A "}, {"M ", "M "}, {"C ", "C "}, {"U ", "U "},
        {"D~", "D~"}, {"A~", "A~"}, {"Q ", "Q "}, {"Q ", "R "},  // a reviewer has it
        {"E ", "E "},                                            // signed on the server
    };
    return heads[k % (sizeof heads / sizeof *heads)];
}

bool WriteFile(const QString& path, int size) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    static const std::string bytes(4096, 'v');
    const bool ok = size == 0 || ::write(fd, bytes.data(), static_cast<size_t>(size)) == size;
    ::close(fd);
    return ok;
}

// The server's nine folders and the local data folder (the current
// directory). Remote job i (0 <= i < voice) lies in folder type(i % 9 + 1);
// every (voice / matched)-th of them is also a local job; the other local
// jobs are numbered from `voice` on.
bool MakeJobs(const Options& o, const QString& serverRoot) {
    for (int t = 1; t <= kFolders; ++t) {
        QDir().mkpath(serverRoot + QStringLiteral("/type%1").arg(t));
        QDir().mkpath(QStringLiteral("type%1").arg(t));
    }
    QDir().mkpath(QStringLiteral("Headers"));
    QDir().mkpath(QStringLiteral("Documents"));
    const int step = o.matched > 0 ? std::max(1, o.voice / o.matched) : o.voice + 1;
    int matched = 0;
    for (int i = 0; i < o.voice; ++i) {
        const QString folder = TypeFolder(i);
        const bool isMatched = matched < o.matched && i % step == 0;
        const char* ext = Extension(i);
        const int size = i % 1500;
        if (isMatched) {
            const MatchedHeads heads = MatchedHead(matched++);
            if (!WriteFile(serverRoot + u'/' + folder + u'/' + JobName(i, heads.remote, ext),
                           size) ||
                !WriteFile(folder + u'/' + JobName(i, heads.local, Extension(i, true)), size))
                return false;
            if (o.attachments) {
                const QString dir = serverRoot + u'/' + folder + u'/';
                if (!WriteFile(dir + JobName(i, "_ ", ".hdr"), 120) ||
                    !WriteFile(dir + JobName(i, "U ", " Report.doc"), 900))
                    return false;
            }
        } else if (!WriteFile(
                       serverRoot + u'/' + folder + u'/' + JobName(i, RemoteOnlyHead(i), ext),
                       size)) {
            return false;
        }
    }
    static const char* const localHeads[] = {"D ", "A ", "M ", "C ", "U ", "D~", "Q "};
    for (int i = o.voice; i < o.voice + (o.local - matched); ++i)
        if (!WriteFile(TypeFolder(i) + u'/' + JobName(i, localHeads[i % 7], Extension(i, true)),
                       i % 1500))
            return false;
    return true;
}

// ---- curl, the reference ----

// One curl process fetching the raw LIST of every folder over one
// connection, its output thrown away; wall time and its CPU from wait4.
// curl and the nine folders' addresses.
struct Reference {
    std::string curl;
    std::vector<std::string> urls;
};

bool RawListing(const Reference& reference, Cost* cost) {
    std::vector<char*> argv;
    static char curl[] = "curl";
    static char silent[] = "-s";
    static char fail[] = "-S";
    argv.push_back(curl);
    argv.push_back(silent);
    argv.push_back(fail);
    for (const std::string& u : reference.urls) argv.push_back(const_cast<char*>(u.c_str()));
    argv.push_back(nullptr);
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execv(reference.curl.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return false;
    cost->wall = Now() - start;
    cost->cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- the synchronisation alone ----

class NoRenames : public SyncRenames {
public:
    bool ChangeLocal(int, QChar) override {
        ++calls;
        return true;
    }
    bool RenameRemote(int, int, const QString&) override {
        ++calls;
        return true;
    }
    int calls = 0;
};

// Every `keep`-th row of a list, in a list of the same kind.
void Thin(const JobListModel& from, int keep, JobListModel& to) {
    QList<JobRow> rows;
    for (int i = 0; i < from.Count(); i += keep) rows.append(from.Row(i));
    to.SetRows(std::move(rows));
}

// Best of a few runs of the synchronisation over two lists, in seconds.
// Best CPU seconds of five runs of `work`.
template <typename Work>
double BestCpuSeconds(Work work) {
    double best = 1e18;
    for (int r = 0; r < 5; ++r) {
        timespec a{}, b{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        work();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        best = std::min(best, static_cast<double>(b.tv_sec - a.tv_sec) +
                                  static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9);
    }
    return best;
}

double SyncSeconds(const JobListModel& local, const JobListModel& remote, const JobRules& rules,
                   int* calls) {
    return BestCpuSeconds([&] {
        NoRenames renames;
        SyncJobNames(local, remote, rules, QStringLiteral("00456"), renames);
        *calls = renames.calls;
    });
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](int* v) {
            if (i + 1 >= argc) return false;
            *v = std::atoi(argv[++i]);
            return *v >= 0;
        };
        bool ok = true;
        if (a == "--voice")
            ok = next(&o->voice);
        else if (a == "--local")
            ok = next(&o->local);
        else if (a == "--matched")
            ok = next(&o->matched);
        else if (a == "--rounds")
            ok = next(&o->rounds) && o->rounds > 0;
        else if (a == "--attachments")
            o->attachments = true;
        else if (a == "--server" && i + 1 < argc) {
            const std::string server = argv[++i];
            o->pyftpdlib = server == "pyftpdlib";
            ok = o->pyftpdlib || server == "vsftpd";
        } else if (a == "--engine" && i + 1 < argc) {
            const std::string e = argv[++i];
            o->component = e == "component" || e == "both";
            o->curlEngine = e == "curl" || e == "both";
            ok = o->component || o->curlEngine;
        } else
            ok = false;
        if (!ok) return false;
    }
    o->matched = std::min({o->matched, o->local, o->voice});
    return true;
}

// Marks where a connect is: the first folder listing starts after the
// logon, the start folder and the permissions.
class PhaseBusyView : public test::FakeBusyView {
public:
    void AddBusyLine(const QString& line) override {
        if (!listingStarted && line.startsWith(QLatin1String("Loading folder "))) {
            listingStarted = true;
            listingStart = {Now(), SelfCpu()};
        }
        FakeBusyView::AddBusyLine(line);
    }
    bool listingStarted = false;
    Cost listingStart;
};

// One connect: the whole and its parts (logon with start folder and
// permissions, the nine listings, the pass after them).
struct Round {
    Cost raw, connect, logon, listing, pass;
};

Cost Minus(const Cost& a, const Cost& b) {
    return {a.wall - b.wall, a.cpu - b.cpu};
}

void PrintRound(const char* label, const Round& r) {
    std::printf(
        "  %-6s %6.1f %6.1f | %7.1f %6.1f | %6.1f %6.1f | %6.1f %6.1f | %6.1f %6.1f | %5.2f "
        "%5.2f\n",
        label, r.raw.wall * 1e3, r.raw.cpu * 1e3, r.connect.wall * 1e3, r.connect.cpu * 1e3,
        r.logon.wall * 1e3, r.logon.cpu * 1e3, r.listing.wall * 1e3, r.listing.cpu * 1e3,
        r.pass.wall * 1e3, r.pass.cpu * 1e3, r.connect.wall / r.raw.wall,
        r.raw.cpu > 0 ? r.connect.cpu / r.raw.cpu : 0.0);
}

// The rounds of one engine: curl's raw listing and a whole connect, in
// turn. False when something failed (said on stderr).
bool RunEngine(const Options& o, const FtpServer& server, const Reference& reference,
               bool curlEngine) {
    test::FakeMainView main;
    PhaseBusyView busy;
    test::FakeProgressView progress;
    test::FakeDialogs dialogs;
    test::FakeShell shell;
    AppState state;
    state.AttachViews(main, busy, progress, dialogs);
    AppSettings& s = state.settings;
    s.Host = QStringLiteral("127.0.0.1");
    s.FTPPort = server.Port();
    s.UserName = QString::fromStdString(server.User());
    s.Password = QString::fromStdString(server.Password());
    s.PassiveMode = true;
    s.WinInet = curlEngine;
    s.InitDir = QString::fromStdString(server.RemoteDir());
    s.TransID = QStringLiteral("00456");
    s.UserType = QStringLiteral("1-9");
    WorkflowContext ctx{state, main, busy, progress, dialogs, shell};

    const JobRules rules = state.Rules();
    LoadLocalJobs({state.local, rules, state.users, kFolders, main, busy, QDateTime()});
    if (state.local.Count() != o.local) {
        std::fprintf(stderr, "local list has %d jobs, expected %d\n", state.local.Count(), o.local);
        return false;
    }

    Cost passStart, passEnd;
    ConnectSession session;
    session.syncAndSummarize = [&](WorkflowContext& c) {
        passStart = {Now(), SelfCpu()};
        SyncAndSummarize(c);
        passEnd = {Now(), SelfCpu()};
    };

    std::printf(
        "\n%s engine: %d voice files in %d folders, %d local jobs, %d of them on the "
        "server%s\n",
        curlEngine ? "libcurl" : "component", o.voice, kFolders, o.local, o.matched,
        o.attachments ? ", a header and a document beside each" : "");
    std::printf(
        "  (ms)    curl raw LIST |  whole connect |  logon, perms  |  9 listings   | "
        "sync+summary  |  connect/curl\n"
        "  round    wall    cpu  |    wall    cpu |   wall    cpu |   wall    cpu |   wall    cpu "
        "|  wall   cpu\n");
    std::vector<Round> rounds;
    for (int r = 0; r < o.rounds; ++r) {
        Round round;
        if (!RawListing(reference, &round.raw)) {
            std::fprintf(stderr, "curl failed\n");
            return false;
        }
        busy.listingStarted = false;
        passStart = passEnd = {};
        const Cost start{Now(), SelfCpu()};
        const ConnectOutcome outcome = SetConnection(ctx, session, true);
        const Cost end{Now(), SelfCpu()};
        if (outcome != ConnectOutcome::Connected || state.remote.Count() != o.voice ||
            !busy.listingStarted || passEnd.wall == 0) {
            std::fprintf(stderr, "connect failed: outcome %d, %d remote rows\n",
                         static_cast<int>(outcome), state.remote.Count());
            return false;
        }
        round.connect = Minus(end, start);
        round.logon = Minus(busy.listingStart, start);
        round.listing = Minus(passStart, busy.listingStart);
        round.pass = Minus(passEnd, passStart);
        PrintRound(std::to_string(r + 1).c_str(), round);
        rounds.push_back(round);
        if (r + 1 < o.rounds &&
            SetConnection(ctx, session, false) != ConnectOutcome::NotConnected) {
            std::fprintf(stderr, "disconnect failed\n");
            return false;
        }
    }
    // The median of each figure on its own (so the parts need not add up).
    auto median = [&rounds](auto field) {
        std::vector<double> v;
        for (const Round& r : rounds) v.push_back(field(r));
        return Median(v);
    };
    Round m;
    m.raw = {median([](const Round& r) { return r.raw.wall; }),
             median([](const Round& r) { return r.raw.cpu; })};
    m.connect = {median([](const Round& r) { return r.connect.wall; }),
                 median([](const Round& r) { return r.connect.cpu; })};
    m.logon = {median([](const Round& r) { return r.logon.wall; }),
               median([](const Round& r) { return r.logon.cpu; })};
    m.listing = {median([](const Round& r) { return r.listing.wall; }),
                 median([](const Round& r) { return r.listing.cpu; })};
    m.pass = {median([](const Round& r) { return r.pass.wall; }),
              median([](const Round& r) { return r.pass.cpu; })};
    PrintRound("median", m);
    const double wallRatio = median([](const Round& r) { return r.connect.wall / r.raw.wall; });
    const double cpuRatio =
        median([](const Round& r) { return r.raw.cpu > 0 ? r.connect.cpu / r.raw.cpu : 0.0; });
    double worstCpu = 0;
    for (const Round& r : rounds) worstCpu = std::max(worstCpu, r.connect.cpu);

    const StatusSummary& summary = StatusSummaryOf(state);
    std::printf("  summary: %s, %s; %lld status groups, %lld dictators\n",
                qPrintable(summary.panels[0]), qPrintable(summary.panels[2]),
                static_cast<long long>(summary.List(SummaryTab::Status).rows.size()),
                static_cast<long long>(summary.List(SummaryTab::Dictator).rows.size()));
    std::printf(
        "  median ratio of the pairs: wall %.2fx, cpu %.1fx; goals: connect within 2.5x of the "
        "raw listing %s, under 2 s of client CPU (worst %.3f s) %s\n",
        wallRatio, cpuRatio, wallRatio <= 2.5 ? "met" : "MISSED", worstCpu,
        worstCpu < 2.0 ? "met" : "MISSED");

    // The parts of the pass alone, over the connected lists.
    {
        int calls = 0;
        const double sync = SyncSeconds(state.local, state.remote, rules, &calls);
        const double icons = BestCpuSeconds(
            [&] { UpdateRemoteStateIcons(state.remote, state.RemoteAttachments(), rules); });
        StatusSummary scratchSummary;
        const double figures =
            BestCpuSeconds([&] { RecomputeSummary(scratchSummary, state.remote); });
        std::printf(
            "  the pass's parts alone (cpu, best of 5): synchronisation %.1fms, attachment "
            "indicators %.1fms, summary %.1fms\n",
            sync * 1e3, icons * 1e3, figures * 1e3);
    }

    // The synchronisation alone, over the connected lists and a quarter of each.
    JobListModel localQuarter(LocalListColumns()), remoteQuarter(RemoteListColumns());
    Thin(state.local, 4, localQuarter);
    Thin(state.remote, 4, remoteQuarter);
    int fullCalls = 0, quarterCalls = 0;
    const double full = SyncSeconds(state.local, state.remote, rules, &fullCalls);
    const double quarter = SyncSeconds(localQuarter, remoteQuarter, rules, &quarterCalls);
    std::printf(
        "  synchronisation alone: %d x %d rows %.2fms, %d x %d rows %.2fms: %.1fx for "
        "4x the rows (16x would mean work per pair); %d local changes asked\n",
        state.local.Count(), state.remote.Count(), full * 1e3, localQuarter.Count(),
        remoteQuarter.Count(), quarter * 1e3, quarter > 0 ? full / quarter : 0.0, fullCalls);
    SetConnection(ctx, session, false);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(
            stderr,
            "usage: connect_bench [--voice N] [--local N] [--matched N] [--rounds N] "
            "[--engine component|curl|both] [--attachments] [--server vsftpd|pyftpdlib]\n");
        return 2;
    }
    FtpServer::Options so;
    so.kind = o.pyftpdlib ? FtpServer::Kind::Pyftpdlib : FtpServer::Kind::Vsftpd;
    std::string why;
    auto server = FtpServer::Start(so, &why);
    if (!server && !o.pyftpdlib) {
        std::fprintf(stderr, "vsftpd cannot run (%s): falling back to pyftpdlib\n", why.c_str());
        so.kind = FtpServer::Kind::Pyftpdlib;
        server = FtpServer::Start(so, &why);
    }
    if (!server) {
        std::fprintf(stderr, "no FTP server: %s\n", why.c_str());
        return 1;
    }

    test::TempCwd cwd;  // the local data folder
    const QString root = QString::fromStdString(server->LocalDir());
    if (!MakeJobs(o, root)) {
        std::fprintf(stderr, "could not make the jobs\n");
        return 1;
    }
    if (so.kind == FtpServer::Kind::Vsftpd) QProcess::execute("chown", {"-R", "ftp", root});

    Reference reference;
    reference.curl = QStandardPaths::findExecutable(QStringLiteral("curl")).toStdString();
    if (reference.curl.empty()) {
        std::fprintf(stderr, "no curl to compare with\n");
        return 1;
    }
    std::string base = "ftp://";
    if (so.kind == FtpServer::Kind::Pyftpdlib)
        base += server->User() + ':' + server->Password() + '@';
    base += "127.0.0.1:" + std::to_string(server->Port()) + server->RemoteDir();
    if (base.back() != '/') base += '/';
    for (int t = 1; t <= kFolders; ++t)
        reference.urls.push_back(base + "type" + std::to_string(t) + '/');

    std::printf("connect against %s on 127.0.0.1, raw LIST by curl in the same run\n",
                server->Name().c_str());
    if (o.component && !RunEngine(o, *server, reference, false)) return 1;
    if (o.curlEngine && !RunEngine(o, *server, reference, true)) return 1;
    return 0;
}
