// The program over a link with latency, next to curl over the same link. A
// local server (vsftpd and pyftpdlib, or the one --server names) holds nine
// job folders with 370 jobs, ten of them new with a header each in type2; a
// delaying proxy (delay_proxy.h) stands between it and both clients and
// holds every chunk half a round trip in each direction. For every round
// trip time the bench runs, through the real workflows over the windows'
// fakes:
//   connect   SetConnection: logon, start folder, permissions, the nine
//             listings, the synchronisation;          curl: the nine raw LISTs
//   download  "Download New Files": header, lock, voice file, final name of
//             each of the ten jobs;                    curl: their 20 files
//   upload    the ten jobs typed (flag A, a document each): "Upload All New
//             Attachments", header and document of each, the server's voice
//             file renamed to its new flag;            curl: the same 20 files
// curl runs as one process per piece of work, its connection reused for
// every file. The table gives seconds, round trips (seconds / round trip),
// the ratio to curl, and the commands our client sent.
//
// With --tls explicit the FTP servers speak explicit FTPS (port 2500, which
// the program takes for explicit TLS with protected data) and curl runs with
// --ssl-reqd. The proxy cannot read a TLS control connection, so the server
// listens on 127.0.0.2 and names the proxy's 127.0.0.1 in its passive replies
// with a fixed range of data ports, which the proxy forwards each to the
// server's same port; commands are not counted then. The libcurl engine
// speaks plain FTP only, and curl no FTPS that pyftpdlib takes, so that
// server is left out.
//
// With --server sftp (or all) the same work runs over SFTP against an sshd of
// the tests' fixture, the proxy forwarding the SSH stream as it is; OpenSSH's
// `sftp -b` stands in curl's place (ls of the nine folders; get; put), one
// process per piece of work, logging on with the same key as our client.
//
//   latency_bench [--rtt 0,20,50,150] [--server vsftpd|pyftpdlib|both|sftp|all]
//                 [--engine component|curl] [--curl-runs 3] [--connections 1]
//                 [--tls none|explicit]
//
// --connections sets MaxConnections: the connections our client holds at
// once (the folders listed and the jobs moved together); curl keeps one.
//
// The reference's figure is the best of --curl-runs runs (see RunCurl).
#include "delay_proxy.h"
#include "jobs/job_file_name.h"
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "support/ssh_server.h"
#include "support/test_certs.h"
#include "workflow/connect.h"
#include "workflow/download.h"
#include "workflow/status_sync.h"
#include "workflow/upload.h"
#include "workflow/workflow_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace telvanto;
using bench::DelayProxy;
using test::FtpServer;
using test::SshServer;

namespace {

constexpr int kFolders = 9;
constexpr int kOtherJobs = 360;
constexpr int kNewJobs = 10;
constexpr int kVoiceBytes = 48 * 1024;
constexpr int kHeaderBytes = 400;
constexpr int kDocumentBytes = 6000;
const char kTransID[] = "00456";
// Explicit FTPS: the port the program speaks it on, the address the server
// listens on behind the proxy, and how many data ports it takes.
constexpr int kExplicitTlsPort = 2500;
const char kServerAddress[] = "127.0.0.2";
constexpr int kPassivePorts = 40;

// The first of `count` ports in a row free on both the proxy's and the
// server's address; 0 when none was found.
int FreePortRange(int count) {
    // Below the range the system hands out to outgoing connections.
    for (int low = 20000; low + count < 32768; low += count) {
        bool free = true;
        for (int p = low; p < low + count && free; ++p)
            free = test::PortFree("127.0.0.1", p) && test::PortFree(kServerAddress, p);
        if (free) return low;
    }
    return 0;
}

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

QString JobName(int i, const char* head, const char* ext) {
    return QString::asprintf("%s%02d%02d%04d_%05d%05d%02d%s", head, 1 + (i / 1000) % 12, 1 + i % 28,
                             i % 1000, 100 + i % 40, 500 + i % 12, 1 + i % 7, ext);
}

// Jobs others hold, in every state but new.
const char* OtherHead(int i) {
    static const char* const heads[] = {"C ", "U ", "D ", "A ", "E ", "R ", "Q ", "M "};
    return heads[i % (sizeof heads / sizeof *heads)];
}

bool WriteFile(const QString& path, int size, char fill) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(QByteArray(size, fill)) == size;
}

// The server's folders as every round starts: earlier rounds' changes gone.
bool MakeServerJobs(const QString& root, const QString& owner, QStringList* newFiles) {
    newFiles->clear();
    for (int t = 1; t <= kFolders; ++t) {
        QDir dir(root + QStringLiteral("/type%1").arg(t));
        dir.removeRecursively();
        if (!QDir().mkpath(dir.path())) return false;
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::WriteOther | QFileDevice::ExeOther);
    }
    for (int i = 0; i < kOtherJobs; ++i)
        if (!WriteFile(root + QStringLiteral("/type%1/").arg(1 + i % kFolders) +
                           JobName(i, OtherHead(i), ".wav"),
                       1000 + i, 'o'))
            return false;
    for (int k = 0; k < kNewJobs; ++k) {
        const int i = kOtherJobs + k;
        const QString header = JobName(i, "_ ", ".hdr");
        const QString voice = JobName(i, "N ", ".wav");
        if (!WriteFile(root + QStringLiteral("/type2/") + header, kHeaderBytes, 'h') ||
            !WriteFile(root + QStringLiteral("/type2/") + voice, kVoiceBytes, 'v'))
            return false;
        newFiles->append(QStringLiteral("type2/") + header);
        newFiles->append(QStringLiteral("type2/") + voice);
    }
    if (!owner.isEmpty()) QProcess::execute("chown", {"-R", owner, root});
    return true;
}

// ---- curl ----

// A server path as it stands in a URL.
std::string UrlPath(const QString& path) {
    return QUrl::toPercentEncoding(path, "/").toStdString();
}

std::string g_curl;

int g_curlRuns = 3;

std::string g_sftp;

// curl's options for the TLS of a round (none over plain FTP).
std::vector<std::string> g_curlTls;

// One curl process (or with `program`, that one); its wall time, or a
// negative number when it failed.
double RunCurlOnce(const std::vector<std::string>& args, const std::string& program = {}) {
    std::vector<char*> argv;
    static char name[] = "curl";
    static char silent[] = "-sS";
    argv.push_back(name);
    if (program.empty()) {
        argv.push_back(silent);
        for (const std::string& a : g_curlTls) argv.push_back(const_cast<char*>(a.c_str()));
    }
    // A trace of what curl did, for a figure that looks wrong.
    static char verbose[] = "-v";
    static char times[] = "--trace-time";
    if (program.empty() && std::getenv("LATENCY_BENCH_CURL_TRACE")) {
        argv.push_back(verbose);
        argv.push_back(times);
    }
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDOUT_FILENO);
        ::execv(program.empty() ? g_curl.c_str() : program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const double wall = Now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1;
}

// The best of a few curl runs: curl 7.88 now and then lets a whole second
// pass before it opens a data connection (its event loop waits on a timer),
// which is no cost of the link.
double RunCurl(const std::vector<std::string>& args, const std::string& program = {}) {
    double best = -1;
    for (int r = 0; r < g_curlRuns; ++r) {
        const double wall = RunCurlOnce(args, program);
        if (wall < 0) return -1;
        if (best < 0 || wall < best) best = wall;
    }
    return best;
}

// ---- the client ----

// The busy dialog, which also sees the command trail: LATENCY_BENCH_TRAIL
// puts every line on stderr with its time.
class TrailBusyView : public test::FakeBusyView {
public:
    void AddBusyLine(const QString& line) override {
        if (std::getenv("LATENCY_BENCH_TRAIL"))
            std::fprintf(stderr, "%.3f %s\n", Now(), qPrintable(line));
        FakeBusyView::AddBusyLine(line);
    }
};

// The server of a round: one of the FTP servers, or the sshd.
struct Target {
    FtpServer* ftp = nullptr;
    SshServer* ssh = nullptr;
    // Explicit FTPS: the server's data ports, which the proxy takes too.
    bool tls = false;
    int passiveLow = 0;
    int passiveHigh = 0;
    std::string Name() const { return ftp ? ftp->Name() : "sshd (SFTP)"; }
    int Port() const { return ftp ? ftp->Port() : ssh->Port(); }
    QString Root() const { return ftp ? QString::fromStdString(ftp->LocalDir()) : ssh->RootDir(); }
    // Who owns the job files, as they would had they been uploaded.
    QString Owner() const {
        if (ssh) return SshServer::User();
        return ftp->Name() == "vsftpd" ? QStringLiteral("ftp") : QString();
    }
};

struct Client {
    Client(const Target& target, int port, bool curlEngine) {
        state.AttachViews(main, busy, progress, dialogs);
        AppSettings& s = state.settings;
        s.Host = QStringLiteral("127.0.0.1");
        s.FTPPort = port;
        if (target.ftp) {
            s.UserName = QString::fromStdString(target.ftp->User());
            s.Password = QString::fromStdString(target.ftp->Password());
            s.InitDir = QString::fromStdString(target.ftp->RemoteDir());
        } else {
            // The same key as the reference's sftp.
            s.Protocol = QStringLiteral("SFTP");
            s.UserName = SshServer::User();
            s.Password = SshServer::Password();
            s.KeyFile = target.ssh->KeyFile();
            s.InitDir = target.ssh->RootDir();
        }
        s.PassiveMode = true;
        s.WinInet = curlEngine;
        s.TransID = QString::fromLatin1(kTransID);
        s.UserType = QStringLiteral("1-9");
        session.syncAndSummarize = [](WorkflowContext& c) { SyncAndSummarize(c); };
    }
    WorkflowContext Context() { return {state, main, busy, progress, dialogs, shell}; }

    test::FakeMainView main;
    TrailBusyView busy;
    test::FakeProgressView progress;
    test::FakeDialogs dialogs;
    test::FakeShell shell;
    AppState state;
    ConnectSession session;
};

// The client's activity log, which says why a piece of work failed.
void PrintLog(Client& client) {
    QFile log(client.state.Log().Path());
    if (log.open(QIODevice::ReadOnly)) std::fprintf(stderr, "%s", log.readAll().constData());
}

// What the user does between download and upload: each downloaded job
// typed, with a document beside it, and marked for upload.
bool TypeJobs(WorkflowContext& ctx, QStringList* uploads) {
    uploads->clear();
    int typed = 0;
    for (int i = 0; i < ctx.state.local.Count(); ++i) {
        const QString name = ctx.state.local.Row(i).caption;
        if (!name.startsWith(u'D')) continue;
        const QString document = QStringLiteral("A ") + name.mid(2, 21) + " Report.doc";
        if (!WriteFile(QStringLiteral("Documents/") + document, kDocumentBytes, 'd') ||
            !ChangeLocalFlag(ctx, i, u'A'))
            return false;
        uploads->append(QStringLiteral("Documents/") + document);
        ++typed;
    }
    for (const QString& h : QDir(QStringLiteral("Headers")).entryList(QDir::Files))
        uploads->append(QStringLiteral("Headers/") + h);
    return typed == kNewJobs;
}

// ---- the table ----

struct Figure {
    double ours = 0;
    double curl = 0;
    std::map<std::string, int> commands;
};

std::string CommandText(const std::map<std::string, int>& commands) {
    if (commands.empty()) return {};  // an SSH stream is not read
    std::string out;
    int total = 0;
    for (const auto& [verb, n] : commands) {
        if (verb == "PASS" || verb == "USER" || verb == "QUIT") continue;
        total += n;
        out += ' ' + verb + ' ' + std::to_string(n);
    }
    return std::to_string(total) + ":" + out;
}

// The goal of a piece of work over a link with latency: our time at most
// this share of the reference's (connect 0.6, the transfers 1.0).
double Goal(const std::string& work) {
    return work == "connect" ? 0.6 : 1.0;
}

void PrintRow(const char* work, int rtt, const Figure& f) {
    const double trips = rtt > 0 ? f.ours / (rtt / 1000.0) : 0;
    const double curlTrips = rtt > 0 ? f.curl / (rtt / 1000.0) : 0;
    const double ratio = f.curl > 0 ? f.ours / f.curl : 0.0;
    // Goals hold over a link; on loopback the ratio only shows nothing got slower.
    std::string goal = "-";
    if (rtt > 0)
        goal = (ratio <= Goal(work) ? "met " : "MISSED ") +
               QString::number(Goal(work), 'f', 1).toStdString() + 'x';
    std::printf("  %-8s %4d ms | %7.2f s %6.1f | %7.2f s %6.1f | %5.2fx | %-11s | %s\n", work, rtt,
                f.ours, trips, f.curl, curlTrips, ratio, goal.c_str(),
                CommandText(f.commands).c_str());
}

struct Options {
    std::vector<int> rtts = {0, 20, 50, 150};
    std::vector<FtpServer::Kind> servers = {FtpServer::Kind::Vsftpd, FtpServer::Kind::Pyftpdlib};
    bool sftp = false;  // a round over SFTP too
    bool curlEngine = false;
    int connections = 1;
    bool tls = false;
};

// One round trip time against one server: connect, download, upload. False
// when something failed (said on stderr).
// OpenSSH's sftp through the proxy: `lines` as its batch, one process.
class SftpReference {
public:
    SftpReference(const SshServer& ssh, int proxyPort, const QString& dir) : m_dir(dir) {
        // The host key as the proxy's address shows it.
        QString line = ssh.KnownHostsLine();
        line.replace(QStringLiteral("]:%1 ").arg(ssh.Port()),
                     QStringLiteral("]:%1 ").arg(proxyPort));
        QFile known(dir + QStringLiteral("/known_hosts"));
        if (known.open(QIODevice::WriteOnly)) known.write(line.toUtf8());
        m_args = {"-q",
                  "-F",
                  "/dev/null",
                  "-P",
                  std::to_string(proxyPort),
                  "-i",
                  ssh.KeyFile().toStdString(),
                  "-o",
                  "IdentitiesOnly=yes",
                  "-o",
                  "UserKnownHostsFile=" + known.fileName().toStdString(),
                  "-o",
                  "GlobalKnownHostsFile=/dev/null",
                  "-o",
                  "StrictHostKeyChecking=yes",
                  "-b",
                  (dir + QStringLiteral("/batch")).toStdString(),
                  SshServer::User().toStdString() + "@127.0.0.1"};
    }
    double Run(const QStringList& lines) const {
        QFile batch(m_dir + QStringLiteral("/batch"));
        if (!batch.open(QIODevice::WriteOnly) ||
            batch.write((lines.join(u'\n') + u'\n').toUtf8()) < 0)
            return -1;
        batch.close();
        return RunCurl(m_args, g_sftp);
    }
    static QString Quoted(const QString& path) { return u'"' + path + u'"'; }

private:
    QString m_dir;
    std::vector<std::string> m_args;
};

bool RunRound(const Options& o, const Target& target, int rtt) {
    const QString root = target.Root();
    QStringList newFiles;
    if (!MakeServerJobs(root, target.Owner(), &newFiles)) {
        std::fprintf(stderr, "could not make the server's jobs\n");
        return false;
    }
    DelayProxy proxy(
        target.Port(), rtt, target.tls ? kExplicitTlsPort : 0,
        target.ftp && !target.tls ? DelayProxy::Stream::Ftp : DelayProxy::Stream::Plain,
        target.tls ? kServerAddress : "127.0.0.1");
    if (!proxy.Listening() ||
        (target.tls && !proxy.MirrorPorts(target.passiveLow, target.passiveHigh))) {
        std::fprintf(stderr, "the proxy cannot listen\n");
        return false;
    }
    std::string base = "ftp://";
    if (target.ftp) {
        if (target.ftp->Name() != "vsftpd")
            base += target.ftp->User() + ':' + target.ftp->Password() + '@';
        base += "127.0.0.1:" + std::to_string(proxy.Port()) + target.ftp->RemoteDir();
        if (base.back() != '/') base += '/';
    }
    QTemporaryDir scratch;  // the reference's files
    std::unique_ptr<SftpReference> sftp;
    if (target.ssh)
        sftp = std::make_unique<SftpReference>(*target.ssh, proxy.Port(), scratch.path());

    test::TempCwd cwd;  // the local data folder
    for (int t = 1; t <= kFolders; ++t) QDir().mkpath(QStringLiteral("type%1").arg(t));
    QDir().mkpath(QStringLiteral("Headers"));
    QDir().mkpath(QStringLiteral("Documents"));
    if (target.ssh) QFile::copy(scratch.path() + QStringLiteral("/known_hosts"), "known_hosts");
    Client client(target, proxy.Port(), o.curlEngine);
    client.state.settings.MaxConnections = o.connections;
    client.dialogs.chosen = {0};  // "Trust once", should the test CA not be trusted
    WorkflowContext ctx = client.Context();

    // Connect.
    Figure connect;
    {
        std::vector<std::string> urls;
        QStringList lines;
        for (int t = 1; t <= kFolders; ++t) {
            urls.push_back(base + "type" + std::to_string(t) + '/');
            lines.append(QStringLiteral("ls -l ") +
                         SftpReference::Quoted(root + QStringLiteral("/type%1").arg(t)));
        }
        connect.curl = sftp ? sftp->Run(lines) : RunCurl(urls);
        proxy.ResetCommands();
        const double start = Now();
        const ConnectOutcome outcome = SetConnection(ctx, client.session, true);
        connect.ours = Now() - start;
        connect.commands = proxy.Commands();
        if (connect.curl < 0 || outcome != ConnectOutcome::Connected ||
            client.state.remote.Count() != kOtherJobs + kNewJobs) {
            std::fprintf(stderr, "connect failed: curl %.2f, outcome %d, %d rows\n", connect.curl,
                         static_cast<int>(outcome), client.state.remote.Count());
            return false;
        }
    }
    PrintRow("connect", rtt, connect);

    // Download.
    Figure download;
    {
        std::vector<std::string> urls;
        QStringList lines;
        for (const QString& f : newFiles) {
            urls.push_back(base + UrlPath(f));
            lines.append(QStringLiteral("get ") + SftpReference::Quoted(root + u'/' + f) + u' ' +
                         SftpReference::Quoted(scratch.path()));
        }
        download.curl = sftp ? sftp->Run(lines) : RunCurl(urls);
        proxy.ResetCommands();
        const double start = Now();
        const DownloadOutcome outcome = DownloadNewFiles(ctx);
        download.ours = Now() - start;
        download.commands = proxy.Commands();
        if (download.curl < 0 || outcome.downloaded.size() != kNewJobs) {
            std::fprintf(stderr, "download failed: curl %.2f, %lld jobs\n", download.curl,
                         static_cast<long long>(outcome.downloaded.size()));
            PrintLog(client);
            return false;
        }
    }
    PrintRow("download", rtt, download);

    // Upload.
    Figure upload;
    {
        QStringList files;
        if (!TypeJobs(ctx, &files) || files.size() != 2 * kNewJobs) {
            std::fprintf(stderr, "could not prepare the upload (%lld files)\n",
                         static_cast<long long>(files.size()));
            return false;
        }
        std::vector<std::string> args;
        QStringList lines;
        for (const QString& f : files) {
            const QString name = f.mid(f.indexOf(u'/') + 1);
            args.push_back("-T");
            args.push_back(f.toStdString());
            args.push_back(base + "type2/" + UrlPath(name));
            lines.append(QStringLiteral("put ") + SftpReference::Quoted(f) + u' ' +
                         SftpReference::Quoted(root + QStringLiteral("/type2/ref ") + name));
        }
        upload.curl = sftp ? sftp->Run(lines) : RunCurl(args);
        proxy.ResetCommands();
        const double start = Now();
        const UploadOutcome outcome = UploadAllFiles(ctx);
        upload.ours = Now() - start;
        upload.commands = proxy.Commands();
        int renamed = 0;
        for (const JobRow& r : client.state.remote.Rows())
            if (r.caption.startsWith(QLatin1String("U ")) && r.caption.contains(kTransID))
                ++renamed;
        if (upload.curl < 0 || outcome.finished.size() != kNewJobs || renamed != kNewJobs) {
            std::fprintf(stderr, "upload failed: curl %.2f, %lld jobs, %d renamed\n", upload.curl,
                         static_cast<long long>(outcome.finished.size()), renamed);
            PrintLog(client);
            return false;
        }
    }
    PrintRow("upload", rtt, upload);
    SetConnection(ctx, client.session, false);
    return true;
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--rtt") {
            o->rtts.clear();
            for (const QString& part : QString::fromStdString(v).split(u',')) {
                bool ok = false;
                const int ms = part.toInt(&ok);
                if (!ok || ms < 0) return false;
                o->rtts.push_back(ms);
            }
        } else if (a == "--server") {
            o->servers.clear();
            const bool all = v == "all";
            if (v == "vsftpd" || v == "both" || all) o->servers.push_back(FtpServer::Kind::Vsftpd);
            if (v == "pyftpdlib" || v == "both" || all)
                o->servers.push_back(FtpServer::Kind::Pyftpdlib);
            o->sftp = v == "sftp" || all;
            if (o->servers.empty() && !o->sftp) return false;
        } else if (a == "--curl-runs") {
            g_curlRuns = std::atoi(v.c_str());
            if (g_curlRuns < 1) return false;
        } else if (a == "--connections") {
            o->connections = std::atoi(v.c_str());
            if (o->connections < 1 || o->connections > 10) return false;
        } else if (a == "--tls") {
            o->tls = v == "explicit";
            if (!o->tls && v != "none") return false;
        } else if (a == "--engine") {
            o->curlEngine = v == "curl";
            if (!o->curlEngine && v != "component") return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: latency_bench [--rtt 0,20,50,150] "
                     "[--server vsftpd|pyftpdlib|both|sftp|all] [--engine component|curl] "
                     "[--curl-runs N] [--connections N] [--tls none|explicit]\n");
        return 2;
    }
    g_curl = QStandardPaths::findExecutable(QStringLiteral("curl")).toStdString();
    if (g_curl.empty()) {
        std::fprintf(stderr, "no curl to compare with\n");
        return 1;
    }
    if (o.tls && o.curlEngine) {
        std::fprintf(stderr, "the libcurl engine speaks plain FTP only\n");
        return 2;
    }
    std::printf(
        "%s engine through a delaying proxy%s: %d jobs in %d folders, %d new with headers; curl "
        "with one reused connection in the same run\n",
        o.curlEngine ? "libcurl" : "component", o.tls ? ", explicit FTPS" : "",
        kOtherJobs + kNewJobs, kFolders, kNewJobs);
    // Explicit FTPS: a server certificate for 127.0.0.1 from a test CA that
    // both clients trust.
    QTemporaryDir certDir;
    std::unique_ptr<test::TestCertificates> certs;
    std::string certFile;
    int passiveLow = 0;
    if (o.tls) {
        certs = std::make_unique<test::TestCertificates>(certDir.path().toStdString());
        certFile = certs->Make("server", {});
        ::setenv("SSL_CERT_FILE", certs->CaFile().c_str(), 1);
        // TLS 1.2 as our client speaks it: vsftpd requires every data connection
        // to resume the control connection's session, which curl cannot keep up
        // under 1.3 after an upload (522).
        g_curlTls = {"--ssl-reqd", "--tls-max", "1.2", "--cacert", certs->CaFile()};
        passiveLow = FreePortRange(kPassivePorts);
        if (passiveLow == 0) {
            std::fprintf(stderr, "no free range of %d ports\n", kPassivePorts);
            return 1;
        }
    }
    for (FtpServer::Kind kind : o.servers) {
        if (o.tls && kind == FtpServer::Kind::Pyftpdlib) {
            // curl 7.88 starts a data connection's TLS handshake before it
            // sends the command the connection is for; pyftpdlib resets it.
            std::printf("\npyftpdlib: no FTPS reference (curl cannot list or fetch over it)\n");
            continue;
        }
        FtpServer::Options so;
        so.kind = kind;
        if (o.tls) {
            so.tls = FtpServer::Tls::Explicit;
            so.certFile = so.keyFile = certFile;
            so.bindHost = kServerAddress;
            so.passiveAddress = "127.0.0.1";
            so.passiveLow = passiveLow;
            so.passiveHigh = passiveLow + kPassivePorts - 1;
        }
        std::string why;
        auto server = FtpServer::Start(so, &why);
        if (!server) {
            std::fprintf(stderr, "%s cannot run: %s\n", FtpServer::KindName(kind).c_str(),
                         why.c_str());
            continue;
        }
        std::printf(
            "\n%s\n  work        rtt |    ours   trips |    curl   trips | ratio | goal        | "
            "our commands (besides logon)\n",
            server->Name().c_str());
        const Target target{server.get(), nullptr, o.tls, so.passiveLow, so.passiveHigh};
        for (int rtt : o.rtts)
            if (!RunRound(o, target, rtt)) return 1;
    }
    if (o.sftp) {
        g_sftp = QStandardPaths::findExecutable(QStringLiteral("sftp")).toStdString();
        std::string why;
        auto ssh = SshServer::Start(&why);
        if (g_sftp.empty() || !ssh) {
            std::fprintf(stderr, "SFTP cannot run: %s\n", g_sftp.empty() ? "no sftp" : why.c_str());
            return 1;
        }
        std::printf(
            "\nsshd (SFTP; our engine and sftp -b log on with one key)\n  work        rtt |    "
            "ours   trips |    sftp   trips | ratio | goal        |\n");
        for (int rtt : o.rtts)
            if (!RunRound(o, {nullptr, ssh.get()}, rtt)) return 1;
    }
    return 0;
}
