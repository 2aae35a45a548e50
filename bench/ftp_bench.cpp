// Downloads and uploads one large file against a local vsftpd with
// telvanto-ftp and with curl in the same run; prints both throughputs, their
// ratio and the peak memory of each process.
//
//   ftp_bench [--size-mib N] [--tls]
#include "support/ftp_servers.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using telvanto::test::FtpServer;

namespace {

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

Run Spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Run r;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return r;
    // The kernel's high-water mark of the program's resident memory, read
    // while it runs (the rusage of a spawned child also counts this process).
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::ifstream f(statusFile);
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmHWM:", 0) == 0) r.peakKiB = std::max(r.peakKiB, std::atol(line.c_str() + 6));
        usleep(2000);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.status = status;
    return r;
}

Run Best(const std::vector<std::string>& argv, int rounds = 2) {
    Run best;
    best.seconds = 1e18;
    for (int i = 0; i < rounds; ++i) {
        Run r = Spawn(argv);
        if (r.status != 0) {
            std::fprintf(stderr, "failed (%d): %s\n", r.status, argv[0].c_str());
            std::exit(1);
        }
        if (r.seconds < best.seconds) best = r;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long sizeMiB = 1024;
    bool tls = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--size-mib") && i + 1 < argc) sizeMiB = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--tls")) tls = true;
    }
    QTemporaryDir work;
    const std::string dir = work.path().toStdString();
    const std::string cert = dir + "/server.pem";
    FtpServer::Options options;
    options.kind = FtpServer::Kind::Vsftpd;
    if (tls) {
        // A self-signed certificate for 127.0.0.1, trusted by fingerprint and by curl's --cacert.
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                "-addext subjectAltName=IP:127.0.0.1 -keyout " + cert + " -out " + cert +
                                " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) return 1;
        options.tls = FtpServer::Tls::Explicit;
        options.certFile = options.keyFile = cert;
    }
    std::string why;
    auto server = FtpServer::Start(options, &why);
    if (!server) {
        std::fprintf(stderr, "no vsftpd: %s\n", why.c_str());
        return 1;
    }
    const std::string source = dir + "/source.bin";
    {
        std::ofstream out(source, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 2654435761u >> 13);
        for (long i = 0; i < sizeMiB; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    const std::string port = std::to_string(server->Port());
    const std::string url = "ftp://127.0.0.1:" + port + "/pub/";
    std::vector<std::string> ours = {TELVANTO_FTP_BIN, "--port", port, "--timeout", "120"};
    std::vector<std::string> curl = {"/usr/bin/curl", "-s", "-S"};
    if (tls) {
        std::string fingerprint;
        const std::string cmd = "openssl x509 -in " + cert + " -noout -fingerprint -sha256 | sed 's/.*=//; s/://g'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256] = {};
            if (fgets(buf, sizeof buf, p)) fingerprint = buf;
            pclose(p);
        }
        while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r')) fingerprint.pop_back();
        ours.insert(ours.end(), {"--tls", "explicit", "--trust-cert", fingerprint});
        curl.insert(curl.end(), {"--ssl-reqd", "--cacert", cert});
    }
    auto with = [](std::vector<std::string> base, std::initializer_list<std::string> more) {
        base.insert(base.end(), more);
        return base;
    };
    const Run ourPut = Best(with(ours, {"127.0.0.1", "put", source, "pub/ours.bin"}));
    const Run curlPut = Best(with(curl, {"-T", source, url + "curl.bin"}));
    const Run ourGet = Best(with(ours, {"127.0.0.1", "get", "pub/curl.bin", dir + "/ours.got"}));
    const Run curlGet = Best(with(curl, {"-o", dir + "/curl.got", url + "ours.bin"}));
    if (std::system(("cmp -s " + source + " " + dir + "/ours.got && cmp -s " + source + " " + dir + "/curl.got")
                        .c_str()) != 0) {
        std::fprintf(stderr, "transferred files differ\n");
        return 1;
    }
    const double mib = static_cast<double>(sizeMiB);
    std::printf("%ld MiB over %s FTP to vsftpd on 127.0.0.1 (best of 2)\n", sizeMiB, tls ? "explicit-TLS" : "plain");
    std::printf("%-14s %12s %12s %14s\n", "", "MiB/s", "ratio", "peak RSS KiB");
    std::printf("%-14s %12.0f %12s %14ld\n", "curl get", mib / curlGet.seconds, "", curlGet.peakKiB);
    std::printf("%-14s %12.0f %11.2fx %14ld\n", "ours get", mib / ourGet.seconds, curlGet.seconds / ourGet.seconds,
                ourGet.peakKiB);
    std::printf("%-14s %12.0f %12s %14ld\n", "curl put", mib / curlPut.seconds, "", curlPut.peakKiB);
    std::printf("%-14s %12.0f %11.2fx %14ld\n", "ours put", mib / ourPut.seconds, curlPut.seconds / ourPut.seconds,
                ourPut.peakKiB);
    return 0;
}
