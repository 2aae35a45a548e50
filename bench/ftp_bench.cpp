// Downloads and uploads one large file against a local vsftpd as a user does
// it: the whole telvanto-ftp process next to the whole curl process, each
// started afresh, in alternating pairs (ours, then curl) so that both see the
// same load. Files live on tmpfs on both sides, so the disk plays no part.
// For each direction it prints every pair, the median wall, user and system
// time of each program, the median of the pairwise speed ratios and the peak
// resident memory of each program (ru_maxrss of wait4).
//
//   ftp_bench [--size-mib N] [--pairs N] [--tls] [--sftp [--rtt MS]] [--balanced]
//             [--dir TMPFS_DIR] [--direction get|put|both] [--ours PATH] [--against-ftp PATH]
//
// Each pair runs ours first; --balanced starts every other pair with the
// reference instead (the first run of a pair can be the faster one).
// --ours measures another telvanto-ftp build; --against-ftp puts a second
// telvanto-ftp build in curl's place (an A/B of two engine builds).
// --sftp measures `telvanto-ftp --protocol sftp` against OpenSSH's `sftp -b`
// (or against the --against-ftp build) instead, both logging on with the
// same key to an sshd of the tests' fixture (no system service), each with
// the cipher it chooses by default; --rtt puts a proxy between them that
// delays the stream by that round trip (delay_proxy.h), where the requests
// a program keeps in flight show.
#include "delay_proxy.h"
#include "support/ftp_servers.h"
#include "support/ssh_server.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using telvanto::test::FtpServer;
using telvanto::test::SshServer;

namespace {

constexpr long kTmpfsMagic = 0x01021994;

// What one finished program cost.
struct Run {
    int status = -1;
    double wall = 0;    // seconds
    double user = 0;    // seconds
    double system = 0;  // seconds
    long peakKiB = 0;   // ru_maxrss
    double load1 = 0;   // one-minute load average when it started
};

// ---- The launcher ----
//
// A program's ru_maxrss also counts the memory of the process it was forked
// or spawned from, up to the exec: spawned from this benchmark (Qt, buffers)
// a small program would be charged with the benchmark's memory. So the
// programs are started by a small helper forked before anything is loaded;
// it forks, execs, waits with wait4 and sends back the figures.

int g_toLauncher = -1;
int g_fromLauncher = -1;

bool ReadAll(int fd, void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
}

double Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

[[noreturn]] void LauncherLoop(int in, int out) {
    for (;;) {
        // A request: the file for standard error, then the arguments.
        std::uint32_t count = 0;
        if (!ReadAll(in, &count, sizeof count)) ::_exit(0);
        std::vector<std::string> args(count);
        for (auto& a : args) {
            std::uint32_t len = 0;
            if (!ReadAll(in, &len, sizeof len)) ::_exit(0);
            a.resize(len);
            if (len && !ReadAll(in, a.data(), len)) ::_exit(0);
        }
        std::vector<char*> argv;
        for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
        argv.push_back(nullptr);
        Run r;
        double loads[1] = {0};
        if (::getloadavg(loads, 1) == 1) r.load1 = loads[0];
        const double t0 = Now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int devnull = ::open("/dev/null", O_RDWR);
            const int err = ::open(args[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(err >= 0 ? err : devnull, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid > 0) {
            int status = 0;
            rusage use{};
            while (::wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {
            }
            r.wall = Now() - t0;
            r.status = status;
            r.user = Seconds(use.ru_utime);
            r.system = Seconds(use.ru_stime);
            r.peakKiB = use.ru_maxrss;
        }
        if (!WriteAll(out, &r, sizeof r)) ::_exit(0);
    }
}

void StartLauncher() {
    int request[2], reply[2];
    if (::pipe(request) != 0 || ::pipe(reply) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid < 0) std::exit(1);
    if (pid == 0) {
        ::close(request[1]);
        ::close(reply[0]);
        LauncherLoop(request[0], reply[1]);
    }
    ::close(request[0]);
    ::close(reply[1]);
    g_toLauncher = request[1];
    g_fromLauncher = reply[0];
}

Run Launch(const std::vector<std::string>& argv, const std::string& errFile) {
    std::vector<std::string> all = {errFile};
    all.insert(all.end(), argv.begin(), argv.end());
    const auto count = static_cast<std::uint32_t>(all.size());
    Run r;
    if (!WriteAll(g_toLauncher, &count, sizeof count)) return r;
    for (const auto& a : all) {
        const auto len = static_cast<std::uint32_t>(a.size());
        if (!WriteAll(g_toLauncher, &len, sizeof len) ||
            !WriteAll(g_toLauncher, a.data(), a.size()))
            return r;
    }
    if (!ReadAll(g_fromLauncher, &r, sizeof r)) r.status = -1;
    return r;
}

// ---- Figures ----

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class F>
std::vector<double> Column(const std::vector<Run>& runs, F f) {
    std::vector<double> out;
    for (const Run& r : runs) out.push_back(f(r));
    return out;
}

std::string FileText(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::string LoadText() {
    double l[3] = {0, 0, 0};
    ::getloadavg(l, 3);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return buf;
}

struct Direction {
    std::string name;  // "get" or "put"
    std::vector<std::string> ours, reference;
    std::string oursResult, referenceResult;  // files the runs make, removed before each run
};

// A failed run: the benchmark stops, its server and files are cleaned up.
struct RunFailed {};

// Runs one program, removing its result first; a failure or a result of the
// wrong size ends the benchmark.
Run Measure(const std::vector<std::string>& argv, const std::string& result, long long size,
            const std::string& errFile) {
    ::unlink(result.c_str());
    const Run r = Launch(argv, errFile);
    if (r.status != 0 || FileSize(result) != size) {
        std::fprintf(stderr, "failed (status %d, %lld of %lld bytes): %s\n%s", r.status,
                     FileSize(result), size, argv[0].c_str(), FileText(errFile).c_str());
        throw RunFailed{};
    }
    return r;
}

// The SFTP commands: `ours` and `reference` as every run starts them, and
// each direction's runs. Both log on with the fixture's key; the host key is
// known to both (sftp from a known-hosts file, ours by its fingerprint).
bool SftpDirections(const SshServer& ssh, int reach, const std::string& oursBin,
                    const std::string& dir, const std::string& source, const std::string& direction,
                    std::vector<std::string>* ours, std::vector<std::string>* reference,
                    std::vector<Direction>* directions) {
    const std::string knownHosts = dir + "/known_hosts";
    if (FILE* f = std::fopen(knownHosts.c_str(), "w")) {
        // The host key as the port the programs reach shows it.
        QString line = ssh.KnownHostsLine();
        line.replace(QStringLiteral("]:%1 ").arg(ssh.Port()), QStringLiteral("]:%1 ").arg(reach));
        std::fputs(line.toStdString().c_str(), f);
        std::fclose(f);
    }
    std::string fingerprint;
    if (FILE* p = popen(("ssh-keygen -lf " + knownHosts).c_str(), "r")) {
        char buf[512] = {};
        if (std::fgets(buf, sizeof buf, p)) fingerprint = buf;
        pclose(p);
    }
    const std::size_t at = fingerprint.find("SHA256:");
    if (at == std::string::npos) {
        std::fprintf(stderr, "no fingerprint of the server's host key\n");
        return false;
    }
    fingerprint = fingerprint.substr(at, fingerprint.find(' ', at) - at);
    const std::string port = std::to_string(reach), user = SshServer::User().toStdString();
    const std::string key = ssh.KeyFile().toStdString();
    *ours = {oursBin, "--protocol", "sftp", "--port",          port,       "--user",
             user,    "--key",      key,    "--trust-hostkey", fingerprint};
    *reference = {"/usr/bin/sftp",
                  "-q",
                  "-F",
                  "/dev/null",
                  "-P",
                  port,
                  "-i",
                  key,
                  "-o",
                  "IdentitiesOnly=yes",
                  "-o",
                  "UserKnownHostsFile=" + knownHosts,
                  "-o",
                  "GlobalKnownHostsFile=/dev/null",
                  "-o",
                  "StrictHostKeyChecking=yes"};
    auto batch = [&](const std::string& name, const std::string& line) {
        const std::string file = dir + "/" + name + ".batch";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
        std::vector<std::string> r = *reference;
        r.insert(r.end(), {"-b", file, user + "@127.0.0.1"});
        return r;
    };
    auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
        base.insert(base.end(), more);
        return base;
    };
    const std::string home = ssh.RootDir().toStdString();
    if (direction != "put")
        directions->push_back({"get",
                               with(*ours, {"127.0.0.1", "get", "source.bin", dir + "/ours.got"}),
                               batch("get", "get source.bin " + dir + "/ref.got"),
                               dir + "/ours.got", dir + "/ref.got"});
    if (direction != "get")
        directions->push_back({"put", with(*ours, {"127.0.0.1", "put", source, "ours.put"}),
                               batch("put", "put " + source + " ref.put"), home + "/ours.put",
                               home + "/ref.put"});
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt or any buffer: the launcher stays small (see above).
    StartLauncher();
    long sizeMiB = 512;
    int pairs = 7;
    bool tls = false;
    bool sftp = false;
    int rttMs = 0;  // SFTP through a delaying proxy
    bool balanced = false;
    std::string tmpfs = "/dev/shm", direction = "both", oursBin = TELVANTO_FTP_BIN, againstFtp;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--size-mib" && more)
            sizeMiB = std::atol(argv[++i]);
        else if (a == "--pairs" && more)
            pairs = std::atoi(argv[++i]);
        else if (a == "--tls")
            tls = true;
        else if (a == "--sftp")
            sftp = true;
        else if (a == "--rtt" && more)
            rttMs = std::atoi(argv[++i]);
        else if (a == "--balanced")
            balanced = true;
        else if (a == "--dir" && more)
            tmpfs = argv[++i];
        else if (a == "--direction" && more)
            direction = argv[++i];
        else if (a == "--ours" && more)
            oursBin = argv[++i];
        else if (a == "--against-ftp" && more)
            againstFtp = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: ftp_bench [--size-mib N] [--pairs N] [--tls] [--sftp [--rtt MS]] "
                "[--balanced] "
                "[--dir TMPFS_DIR]\n"
                "                 [--direction get|put|both] [--ours PATH] [--against-ftp PATH]\n");
            return 2;
        }
    }
    if ((sftp && tls) || (rttMs > 0 && !sftp)) {
        std::fprintf(stderr, "--sftp measures SFTP: no --tls; --rtt is for --sftp\n");
        return 2;
    }
    if (pairs < 1 || sizeMiB < 1 ||
        (direction != "get" && direction != "put" && direction != "both")) {
        std::fprintf(stderr, "bad --pairs, --size-mib or --direction\n");
        return 2;
    }
    struct statfs fs {};
    if (::statfs(tmpfs.c_str(), &fs) != 0 || fs.f_type != kTmpfsMagic)
        std::fprintf(stderr, "warning: %s is not tmpfs; the disk will be part of the figures\n",
                     tmpfs.c_str());
    // The server's folders (QTemporaryDir) go there too.
    ::setenv("TMPDIR", tmpfs.c_str(), 1);
    QCoreApplication app(argc, argv);

    char dirTemplate[4096];
    std::snprintf(dirTemplate, sizeof dirTemplate, "%s/ftp_bench.XXXXXX", tmpfs.c_str());
    if (!::mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = dirTemplate;
    // The work folder holds large files in memory: it goes however the
    // benchmark ends.
    struct RemoveDir {
        std::string path;
        ~RemoveDir() {
            if (std::system(("rm -rf " + path).c_str()) != 0)
                std::fprintf(stderr, "could not remove %s\n", path.c_str());
        }
    } removeDir{dir};
    const std::string cert = dir + "/server.pem";
    FtpServer::Options options;
    options.kind = FtpServer::Kind::Vsftpd;
    if (tls) {
        // A self-signed certificate for 127.0.0.1, trusted by fingerprint and by curl's --cacert.
        const std::string cmd =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
            "-addext subjectAltName=IP:127.0.0.1 -keyout " +
            cert + " -out " + cert + " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return 1;
        options.tls = FtpServer::Tls::Explicit;
        options.certFile = options.keyFile = cert;
    }
    std::string why;
    std::unique_ptr<FtpServer> server;
    std::unique_ptr<SshServer> ssh;
    std::unique_ptr<telvanto::bench::DelayProxy> proxy;
    if (sftp) {
        ssh = SshServer::Start(&why);
        if (!ssh) {
            std::fprintf(stderr, "no sshd: %s\n", why.c_str());
            return 1;
        }
    } else if (!(server = FtpServer::Start(options, &why))) {
        std::fprintf(stderr, "no vsftpd: %s\n", why.c_str());
        return 1;
    }
    // One file in the server's folder: downloaded from there and uploaded from there.
    const std::string pub = sftp ? ssh->RootDir().toStdString() : server->LocalDir();
    const std::string source = pub + "/source.bin";
    const long long size = static_cast<long long>(sizeMiB) << 20;
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 2654435761u >> 13);
        for (long i = 0; i < sizeMiB; ++i)
            if (fd < 0 || !WriteAll(fd, chunk.data(), chunk.size())) {
                std::fprintf(stderr, "cannot write %s\n", source.c_str());
                return 1;
            }
        ::close(fd);
    }
    const std::string port = std::to_string(sftp ? ssh->Port() : server->Port());
    const std::string url = "ftp://127.0.0.1:" + port + "/pub/";
    std::vector<std::string> ours = {oursBin, "--port", port, "--timeout", "120"};
    std::vector<std::string> reference = {"/usr/bin/curl", "-s", "-S"};
    if (!againstFtp.empty()) reference = {againstFtp, "--port", port, "--timeout", "120"};
    if (tls) {
        std::string fingerprint;
        const std::string cmd =
            "openssl x509 -in " + cert + " -noout -fingerprint -sha256 | sed 's/.*=//; s/://g'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256] = {};
            if (fgets(buf, sizeof buf, p)) fingerprint = buf;
            pclose(p);
        }
        while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r'))
            fingerprint.pop_back();
        ours.insert(ours.end(), {"--tls", "explicit", "--trust-cert", fingerprint});
        if (againstFtp.empty())
            reference.insert(reference.end(), {"--ssl-reqd", "--cacert", cert});
        else
            reference.insert(reference.end(), {"--tls", "explicit", "--trust-cert", fingerprint});
    }
    auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
        base.insert(base.end(), more);
        return base;
    };
    std::string refName = againstFtp.empty() ? "curl" : "other";
    std::vector<Direction> directions;
    if (sftp) {
        if (againstFtp.empty()) refName = "sftp";
        if (rttMs > 0) {
            proxy = std::make_unique<telvanto::bench::DelayProxy>(
                ssh->Port(), rttMs, 0, telvanto::bench::DelayProxy::Stream::Plain);
            if (!proxy->Listening()) return 1;
        }
        if (!SftpDirections(*ssh, proxy ? proxy->Port() : ssh->Port(), oursBin, dir, source,
                            direction, &ours, &reference, &directions))
            return 1;
        // Another telvanto-ftp build in sftp's place: the same commands.
        if (!againstFtp.empty())
            for (Direction& d : directions) {
                d.reference = d.ours;
                d.reference[0] = againstFtp;
                d.reference.back() = d.name == "get" ? dir + "/ref.got" : "ref.put";
                reference = d.reference;
            }
    } else {
        if (direction != "put") {
            Direction d{"get",
                        with(ours, {"127.0.0.1", "get", "pub/source.bin", dir + "/ours.got"}),
                        {},
                        dir + "/ours.got",
                        dir + "/ref.got"};
            d.reference =
                againstFtp.empty()
                    ? with(reference, {"-o", dir + "/ref.got", url + "source.bin"})
                    : with(reference, {"127.0.0.1", "get", "pub/source.bin", dir + "/ref.got"});
            directions.push_back(d);
        }
        if (direction != "get") {
            Direction d{"put",
                        with(ours, {"127.0.0.1", "put", source, "pub/ours.put"}),
                        {},
                        pub + "/ours.put",
                        pub + "/ref.put"};
            d.reference = againstFtp.empty()
                              ? with(reference, {"-T", source, url + "ref.put"})
                              : with(reference, {"127.0.0.1", "put", source, "pub/ref.put"});
            directions.push_back(d);
        }
    }
    std::printf(
        "%ld MiB over %s, %s on 127.0.0.1, files on %s; whole processes, %d alternating "
        "pairs%s\n",
        sizeMiB,
        sftp  ? "SFTP"
        : tls ? "explicit-TLS FTP"
              : "plain FTP",
        sftp ? "sshd" : "vsftpd", tmpfs.c_str(), pairs,
        balanced ? ", every other one started by the reference" : ", ours first in each");
    std::printf("ours: %s\nreference (%s): %s\n", oursBin.c_str(), refName.c_str(),
                reference[0].c_str());
    if (proxy) std::printf("through a proxy that delays the stream by %d ms a round trip\n", rttMs);
    std::printf("load average at start: %s\n", LoadText().c_str());
    const std::string errFile = dir + "/stderr.txt";
    struct Summary {
        std::string name;
        std::vector<Run> ours, ref;
        std::vector<double> ratios;
    };
    std::vector<Summary> summaries;
    try {
        for (const Direction& d : directions) {
            Summary s{d.name, {}, {}, {}};
            // One pair to warm up (not counted); its results are checked byte for byte.
            Measure(d.ours, d.oursResult, size, errFile);
            Measure(d.reference, d.referenceResult, size, errFile);
            const std::string cmp = "cmp -s " + source + " " + d.oursResult + " && cmp -s " +
                                    source + " " + d.referenceResult;
            if (std::system(cmp.c_str()) != 0) {
                std::fprintf(stderr, "%s: transferred files differ from the source\n",
                             d.name.c_str());
                return 1;
            }
            std::printf("\n%s   %8s %8s %8s %9s | %8s %8s %8s %9s | %6s %6s\n", d.name.c_str(),
                        "ours s", "user", "sys", "peak KiB", (refName + " s").c_str(), "user",
                        "sys", "peak KiB", "ratio", "load1");
            for (int i = 0; i < pairs; ++i) {
                // Balanced: every other pair starts with the reference, so a
                // program's place in the pair cannot favour it.
                const bool refFirst = balanced && i % 2 == 1;
                Run o, r;
                if (refFirst) r = Measure(d.reference, d.referenceResult, size, errFile);
                o = Measure(d.ours, d.oursResult, size, errFile);
                if (!refFirst) r = Measure(d.reference, d.referenceResult, size, errFile);
                s.ours.push_back(o);
                s.ref.push_back(r);
                s.ratios.push_back(r.wall / o.wall);
                std::printf(
                    "%3d   %8.3f %8.2f %8.2f %9ld | %8.3f %8.2f %8.2f %9ld | %5.2fx %6.2f\n", i + 1,
                    o.wall, o.user, o.system, o.peakKiB, r.wall, r.user, r.system, r.peakKiB,
                    r.wall / o.wall, o.load1);
                std::fflush(stdout);
            }
            ::unlink(d.oursResult.c_str());
            ::unlink(d.referenceResult.c_str());
            summaries.push_back(s);
        }
    } catch (const RunFailed&) {
        return 1;
    }

    const double mib = static_cast<double>(sizeMiB);
    std::printf("\nload average at end: %s\n", LoadText().c_str());
    std::printf(
        "\nmedians over %d pairs (min-max in brackets); ratio = %s time / our time, above 1 we are "
        "faster\n",
        pairs, refName.c_str());
    std::printf("%-9s %7s %17s %21s %21s %18s\n", "", "MiB/s", "wall s", "user s", "sys s",
                "peak RSS KiB");
    for (const Summary& s : summaries) {
        for (int which = 0; which < 2; ++which) {
            const std::vector<Run>& runs = which == 0 ? s.ours : s.ref;
            auto range = [&](auto f) {
                const auto v = Column(runs, f);
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.2f [%.2f-%.2f]", Median(v),
                              *std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
                return std::string(buf);
            };
            const auto wall = Column(runs, [](const Run& r) { return r.wall; });
            const auto peak =
                Column(runs, [](const Run& r) { return static_cast<double>(r.peakKiB); });
            std::printf("%-9s %7.0f %17s %21s %21s %8.0f [%.0f]\n",
                        (s.name + " " + (which == 0 ? "ours" : refName)).c_str(),
                        mib / Median(wall), range([](const Run& r) { return r.wall; }).c_str(),
                        range([](const Run& r) { return r.user; }).c_str(),
                        range([](const Run& r) { return r.system; }).c_str(), Median(peak),
                        *std::max_element(peak.begin(), peak.end()));
        }
    }
    std::printf("\n");
    for (const Summary& s : summaries) {
        const double oursPeak =
            Median(Column(s.ours, [](const Run& r) { return static_cast<double>(r.peakKiB); }));
        const double refPeak =
            Median(Column(s.ref, [](const Run& r) { return static_cast<double>(r.peakKiB); }));
        std::printf(
            "%s: speed ratio %.2fx (median of %d pairs; pairs %.2fx-%.2fx), peak memory %.2fx of "
            "%s's\n",
            s.name.c_str(), Median(s.ratios), pairs,
            *std::min_element(s.ratios.begin(), s.ratios.end()),
            *std::max_element(s.ratios.begin(), s.ratios.end()), oursPeak / refPeak,
            refName.c_str());
    }
    ::close(g_toLauncher);
    return 0;
}
