// Lists a server folder of 20,000 voice files into the remote job list with
// each engine and, in the same run, fetches the same raw LIST with curl; then
// downloads a 256 MiB file with each engine. Prints times and ratios.
#include "support/fakes.h"
#include "support/ftp_servers.h"
#include "transfer/transfer_facade.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace telvanto;
using test::FtpServer;

// Starts a local vsftpd and fills its folder with voice files and one large file, then times a raw
// curl LIST. It then times each transfer engine listing the same folder and downloading the large
// file, and prints the best times.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    int files = 20000;
    // A first argument sets the file count; atoi gives 0 for non-numeric text, which leaves the
    // folder empty.
    if (argc > 1) files = std::atoi(argv[1]);
    // Downloads run unless the second argument is exactly "--list-only".
    const bool download = !(argc > 2 && std::string(argv[2]) == "--list-only");
    FtpServer::Options o;
    o.kind = FtpServer::Kind::Vsftpd;
    std::string why;
    auto server = FtpServer::Start(o, &why);
    if (!server) {
        std::fprintf(stderr, "no vsftpd: %s\n", why.c_str());
        return 1;
    }
    const QString folder = QString::fromStdString(server->LocalDir()) + "/type1";
    QDir().mkpath(folder);
    const char flags[] = "NDUAL";
    for (int i = 0; i < files; ++i) {
        // Each name is a flag letter cycling through "NDUAL", the 8-digit index, a 5-digit field
        // of i % 90 + 10, then "00456". For example, i = 7 gives "U 00000007_0001700456.wav".
        QFile f(folder + QString("/%1 %2_%3%4.wav")
                             .arg(QChar(flags[i % 5]))
                             .arg(i, 8, 10, QChar('0'))
                             .arg(i % 90 + 10, 5, 10, QChar('0'))
                             .arg("00456"));
        f.open(QIODevice::WriteOnly);
        // Sizes cycle from 0 to 3,999 bytes, so every 4,000th file, starting with the first, is
        // empty.
        f.write(QByteArray(i % 4000, 'v'));
    }
    QFile big(QString::fromStdString(server->LocalDir()) + "/big.wav");
    big.open(QIODevice::WriteOnly);
    const QByteArray mib(1 << 20, 'b');
    // 256 writes of 1 MiB make the 256 MiB that the download rates divide by.
    for (int i = 0; i < 256; ++i) big.write(mib);
    big.close();
    QProcess::execute("chown", {"-R", "ftp", QString::fromStdString(server->LocalDir())});

    // Raw LIST with curl.
    const std::string url = "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/pub/type1/";
    QElapsedTimer t;
    // Starting at 1e18 lets the first round's time win the minimum, so the result is the best of
    // the three rounds.
    double raw = 1e18;
    for (int i = 0; i < 3; ++i) {
        t.start();
        // Any curl failure ends the run with exit code 1 before any figures are printed.
        if (std::system(("curl -s -o /dev/null " + url).c_str()) != 0) return 1;
        raw = std::min(raw, t.nsecsElapsed() / 1e6);
    }

    test::TempCwd cwd;
    test::FakeMainView view;
    test::FakeBusyView busy;
    test::FakeProgressView progress;
    test::FakeDialogs dialogs;
    ActivityLog log(view, dialogs);
    UserDirectory users;
    // Index 0 holds the component engine (WinInet false) and index 1 the curl engine (WinInet
    // true), matching the report lines.
    double listMs[2] = {1e18, 1e18}, getMs[2] = {1e18, 1e18};
    int rows[2] = {0, 0};
    for (int engine = 0; engine < 2; ++engine) {
        AppSettings settings;
        settings.Host = "127.0.0.1";
        settings.FTPPort = server->Port();
        settings.UserName = "anonymous";
        settings.Password = "guest";
        settings.PassiveMode = true;
        settings.WinInet = engine == 1;
        settings.FilterDays = 100000;
        JobListModel remote(RemoteListColumns());
        TfrmComFunc com(settings, log, TransferViews{view, busy, progress, dialogs}, remote, users);
        if (!com.FtpLogon([&] { return com.FtpSetDir("/pub"); })) return 1;
        // LISTING_ROUNDS overrides the round count when it is positive, otherwise three rounds
        // run. The report still says "best of 3".
        const int rounds = qEnvironmentVariableIntValue("LISTING_ROUNDS") > 0
                               ? qEnvironmentVariableIntValue("LISTING_ROUNDS")
                               : 3;
        for (int i = 0; i < rounds; ++i) {
            // Clearing before each round means the row count recorded is that of one listing.
            remote.Clear();
            t.start();
            if (!com.FtpListFolder("type1")) return 1;
            listMs[engine] = std::min(listMs[engine], t.nsecsElapsed() / 1e6);
            rows[engine] = remote.Count();
        }
        // With --list-only this loop runs zero times, and getMs keeps 1e18; the early return at
        // 110 keeps that value from being printed.
        for (int i = 0; i < (download ? 2 : 0); ++i) {
            t.start();
            if (!com.FtpDownload("big.wav", cwd.Path() + "/big.wav")) return 1;
            getMs[engine] = std::min(getMs[engine], t.nsecsElapsed() / 1e6);
        }
        com.FtpLogoff();
    }
    std::printf("LIST of %d voice files from vsftpd on 127.0.0.1 (best of 3)\n", files);
    std::printf("  curl, raw LIST to /dev/null:          %8.1f ms\n", raw);
    std::printf("  component, rows in the remote list:   %8.1f ms  (%d rows)  %.2fx raw\n",
                listMs[0], rows[0], listMs[0] / raw);
    std::printf("  curl engine, rows in the remote list: %8.1f ms  (%d rows)  %.2fx raw\n",
                listMs[1], rows[1], listMs[1] / raw);
    if (!download) return 0;
    std::printf("256 MiB download through the facade (best of 2)\n");
    // Rate is 256 MiB divided by the best time in seconds; a best of 512 ms prints 500 MiB/s.
    std::printf("  component:   %8.0f MiB/s\n", 256 / (getMs[0] / 1000));
    std::printf("  curl engine: %8.0f MiB/s  (1,024-byte blocks with a progress call each)\n",
                256 / (getMs[1] / 1000));
    return 0;
}
