// Loads 20,000 local jobs with header files across the type folders and sorts
// them, next to a plain loop that only enumerates, stats and reads the same
// files. The two run in turn for a number of rounds (second argument,
// default 7); prints the median and best wall time of each, the CPU time of
// each (the list's on every thread it uses) and the ratios. On a machine that
// others share, the medians and the CPU times are the figures to compare.
#include "jobs/local_jobs.h"
#include "support/fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

using namespace telvanto;

namespace {

constexpr int kJobs = 20000;
constexpr int kTypes = 9;

void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    f.write(data);
}

void MakeData() {
    for (int t = 1; t <= kTypes; ++t) QDir().mkpath(QString("type%1").arg(t));
    QDir().mkpath("Headers");
    QDir().mkpath("Documents");
    const QByteArray names = "\"Account\",\"ReportType\",\"PatientFirstName\",\"PatientLastName\"";
    const char flags[] = "NDCUAQRM";
    for (int i = 0; i < kJobs; ++i) {
        const QString job = QString("%1%2_%3")
                                .arg(i % 97, 2, 10, QChar('0'))
                                .arg(i, 6, 10, QChar('0'))
                                .arg(i % 50, 5, 10, QChar('0'));
        const QString name =
            QString("%1 %2%3%4.wav").arg(QChar(flags[i % 8])).arg(job).arg("00456").arg("07");
        WriteFile(QString("type%1/%2").arg(i % kTypes + 1).arg(name),
                  QByteArray(4096 + (i % 1000) * 16, 'v'));
        WriteFile(QString("Headers/_ %1ABCDE07.hdr").arg(job),
                  names + "\r\n\"General Hospital\",\"Discharge\",\"Pat" + QByteArray::number(i) +
                      "\",\"Lee\"\r\n");
        if (i % 4 == 0) WriteFile(QString("Documents/U %1ABCDE07 Report.docx").arg(job), "doc");
    }
}

// Enumerates, stats and reads: the floor for what the job list has to do.
qint64 PlainLoop() {
    qint64 bytes = 0;
    char buf[4096];
    for (int t = 1; t <= kTypes; ++t) {
        const QByteArray dir = QString("type%1").arg(t).toUtf8();
        DIR* d = opendir(dir.constData());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            struct stat st {};
            fstatat(dirfd(d), e->d_name, &st, 0);
            bytes += st.st_size;
            // The header of this job: "_ " + characters 3..16 + ID + tail.
            std::string hdr =
                std::string("Headers/_ ") + std::string(e->d_name + 2, 14) + "ABCDE07.hdr";
            int fd = open(hdr.c_str(), O_RDONLY);
            if (fd >= 0) {
                bytes += read(fd, buf, sizeof buf);
                close(fd);
            }
        }
        closedir(d);
    }
    return bytes;
}

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // An argument names a folder to keep the data in (made on first use).
    QTemporaryDir tmp;
    const QString old = QDir::currentPath();
    const QString where = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(where);
    QDir::setCurrent(where);
    if (!QDir("Headers").exists()) {
        std::printf("making %d jobs with headers...\n", kJobs);
        MakeData();
    }

    JobRules rules;
    rules.filterDays = 100000;
    UserDirectory users;
    QStringList records;
    for (int i = 0; i < 50; ++i)
        records.append(
            QString("%1Dictator %2").arg(i, 5, 10, QChar('0')).arg(i).leftJustified(45, ' '));
    users.SetRecords(records);
    JobListModel list(LocalListColumns());
    test::FakeMainView view;
    test::FakeBusyView busy;

    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // Warm the page cache once so both sides read from memory.
    PlainLoop();
    std::vector<double> ours, plain, oursCpu, plainCpu, ratios;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        double cpu = CpuMs();
        t.start();
        const qint64 bytes = PlainLoop();
        plain.push_back(t.nsecsElapsed() / 1e6);
        plainCpu.push_back(CpuMs() - cpu);
        cpu = CpuMs();
        t.restart();
        LoadLocalJobs({list, rules, users, kTypes, view, busy, {}});
        ours.push_back(t.nsecsElapsed() / 1e6);
        oursCpu.push_back(CpuMs() - cpu);
        ratios.push_back(ours.back() / plain.back());
        if (list.Count() != kJobs || bytes <= 0) {
            std::fprintf(stderr, "unexpected result: %d rows\n", list.Count());
            return 1;
        }
    }
    std::printf("%d rounds, each side in turn; median (best) wall time, median CPU time\n", rounds);
    std::printf("plain enumerate+stat+read: %8.1f ms (%6.1f)  cpu %8.1f ms\n", Median(plain),
                *std::min_element(plain.begin(), plain.end()), Median(plainCpu));
    std::printf(
        "LoadLocalJobs + sort:      %8.1f ms (%6.1f)  cpu %8.1f ms  (%d rows, sorted by column "
        "%d)\n",
        Median(ours), *std::min_element(ours.begin(), ours.end()), Median(oursCpu), list.Count(),
        list.SortColumn());
    std::printf(
        "ratio ours/plain:          %8.2fx wall (median of the rounds' ratios), %.2fx cpu\n",
        Median(ratios), Median(oursCpu) / Median(plainCpu));
    QDir::setCurrent(old);
    return 0;
}
