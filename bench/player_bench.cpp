// The built-in player on a 60-minute dictation: how long a speed change and
// a seek take until the next sound is ready (goal < 50 ms), and how much of
// one core the pipeline needs to play at 150 % in real time into a sink that
// takes sound as a sound card does (goal < 5 %). The reference is FFmpeg's
// own command line doing the same work in the same run: its atempo filter
// for the stretch, and "-ss" for a seek (that figure includes starting the
// process). The dictation is a WAV file, and an MP3 of it when the ffmpeg
// program can make one.
//
//   player_bench [realtime-seconds]   (default 20)
#include "player/audio_sink.h"
#include "player/playback_pipeline.h"
#include "player/wav_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <random>
#include <vector>

using namespace telvanto;

namespace {

constexpr int kRate = 16000;
constexpr int kMinutes = 60;
constexpr int kBlock = kRate / 50;  // 20 ms, what a sound card asks for at a time

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double ChildrenCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Speech-like sound: a voice-band tone moving in pitch, in syllable-long bursts, with noise.
bool MakeDictation(const QString& path) {
    WavWriter w;
    if (!w.Open(path, kRate, 1)) return false;
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> block(static_cast<size_t>(kRate));
    double phase = 0;
    for (int s = 0; s < kMinutes * 60; ++s) {
        for (int i = 0; i < kRate; ++i) {
            const double t = s + double(i) / kRate;
            const double f = 180 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
            phase += 2 * std::numbers::pi * f / kRate;
            const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
            block[size_t(i)] = float(0.4 * envelope * std::sin(phase)) + noise(rng);
        }
        if (!w.Write(block.data(), kRate)) return false;
    }
    return w.Finish();
}

struct Stats {
    double median, p95, max;
};
Stats Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[size_t(double(ms.size()) * 0.95)], ms.back()};
}

void Print(const char* what, const Stats& s) {
    std::printf("  %-34s median %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, s.median, s.p95,
                s.max);
}

void LatencyRun(const QString& file) {
    PlaybackPipeline p;
    if (!p.Open(file)) {
        std::printf("  cannot open: %s\n", qPrintable(p.Error()));
        return;
    }
    std::printf("%s: %.0f s, %d Hz\n", qPrintable(file.section(u'/', -1)), p.Length(),
                p.SampleRate());
    std::vector<float> buf(size_t(kBlock) * size_t(p.Channels()));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> anywhere(0, p.Length() - 5);
    QElapsedTimer t;

    // The first long seek of a freshly opened file, at once and after the
    // second a user takes to reach for the pedal (a seek index built in the
    // background has had that time).
    for (const int waitMs : {0, 1000}) {
        std::vector<double> first;
        for (int i = 0; i < 5; ++i) {
            PlaybackPipeline fresh;
            if (!fresh.Open(file)) return;
            QThread::msleep(ulong(waitMs));
            t.start();
            fresh.Seek(fresh.Length() - 300);
            fresh.Render(buf.data(), kBlock);
            first.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        Print(waitMs ? "first long seek, 1 s after opening" : "first long seek, at once",
              Summarise(first));
    }

    std::vector<double> seeks;
    for (int i = 0; i < 100; ++i) {
        const double at = anywhere(rng);
        t.start();
        p.Seek(at);
        p.Render(buf.data(), kBlock);
        seeks.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    Print("seek + first 20 ms of sound", Summarise(seeks));

    // Speed changes while playing: within the stretch, and across 100 %
    // where the pipeline switches between passing through and stretching.
    const int speeds[] = {150, 100, 70, 200, 100, 135, 50, 100};
    std::vector<double> within;
    std::vector<double> across;
    p.Seek(600);
    for (int i = 0; i < 96; ++i) {
        for (int k = 0; k < 10; ++k) p.Render(buf.data(), kBlock);  // play a while
        const int before = p.Speed();
        const int next = speeds[i % std::size(speeds)];
        t.start();
        p.SetSpeed(next);
        p.Render(buf.data(), kBlock);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        ((before == 100) != (next == 100) ? across : within).push_back(ms);
    }
    Print("speed change within the stretch", Summarise(within));
    Print("speed change across 100 %", Summarise(across));
}

// Wall time of ffmpeg's own seek to `at` and decode of 20 ms, as a process.
double FfmpegSeekMs(const QString& ffmpeg, const QString& file, double at) {
    QElapsedTimer t;
    t.start();
    QProcess::execute(ffmpeg, {"-hide_banner", "-loglevel", "error", "-ss", QString::number(at),
                               "-i", file, "-t", "0.02", "-f", "null", "-"});
    return double(t.nsecsElapsed()) / 1e6;
}

// CPU seconds ffmpeg needs to decode and stretch `seconds` of the file to 150 %.
double FfmpegStretchCpu(const QString& ffmpeg, const QString& file, double seconds) {
    const double before = ChildrenCpuSeconds();
    QProcess::execute(ffmpeg, {"-hide_banner", "-loglevel", "error", "-threads", "1", "-t",
                               QString::number(seconds), "-i", file, "-filter:a", "atempo=1.5",
                               "-f", "null", "-"});
    return ChildrenCpuSeconds() - before;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double realtime = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20.0;
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("dictation.wav"));
    std::printf("making a %d-minute dictation...\n", kMinutes);
    if (!MakeDictation(wav)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(wav));
        return 1;
    }
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    QString mp3;
    if (!ffmpeg.isEmpty()) {
        mp3 = dir.filePath(QStringLiteral("dictation.mp3"));
        if (QProcess::execute(
                ffmpeg, {"-hide_banner", "-loglevel", "error", "-i", wav, "-b:a", "32k", mp3}) != 0)
            mp3.clear();
    }

    std::printf("\nLatency (goal < 50 ms)\n");
    LatencyRun(wav);
    if (!mp3.isEmpty()) LatencyRun(mp3);
    if (!ffmpeg.isEmpty()) {
        std::vector<double> ref;
        for (double at : {300.0, 1800.0, 3300.0, 900.0, 2700.0})
            ref.push_back(FfmpegSeekMs(ffmpeg, mp3.isEmpty() ? wav : mp3, at));
        Print("reference: ffmpeg -ss (a process)", Summarise(ref));
    }

    // Real time: a null sink takes 20 ms every 20 ms, as a sound card would.
    std::printf("\nCPU at 150 %% in real time, %.0f s (goal < 5 %% of one core)\n", realtime);
    for (const QString& file : {wav, mp3}) {
        if (file.isEmpty()) continue;
        PlaybackPipeline p;
        if (!p.Open(file)) continue;
        p.SetSpeed(150);
        p.Seek(1200);
        NullAudioSink sink;
        sink.Start(p.SampleRate(), p.Channels(),
                   [&](float* out, int frames) { return p.Render(out, frames); });
        QElapsedTimer wall;
        wall.start();
        const double cpu0 = CpuSeconds();
        qint64 next = 0;
        while (wall.elapsed() < qint64(realtime * 1000)) {
            sink.Consume(kBlock);
            next += 20;
            const qint64 wait = next - wall.elapsed();
            if (wait > 0) QThread::msleep(ulong(wait));
        }
        const double cpu = CpuSeconds() - cpu0;
        const double share = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
        // The same work as fast as it goes, per second of sound, for a steadier figure.
        const double cpu1 = CpuSeconds();
        std::vector<float> buf(size_t(kRate) * size_t(p.Channels()));
        for (int i = 0; i < 120; ++i) p.Render(buf.data(), kRate);
        const double perSecond = (CpuSeconds() - cpu1) / 120.0;
        std::printf(
            "  %-16s real time: %5.2f %% of one core; flat out: %6.3f ms CPU per second "
            "of sound (%.2f %%)\n",
            qPrintable(file.section(u'/', -1)), share, perSecond * 1000, perSecond * 100);
        if (!ffmpeg.isEmpty()) {
            const double seconds = 180;  // of source: 120 s of sound at 150 %
            const double ref = FfmpegStretchCpu(ffmpeg, file, seconds) / (seconds / 1.5);
            std::printf(
                "  %-16s reference ffmpeg atempo=1.5: %6.3f ms CPU per second of sound "
                "(%.2f %%; ours/ref %.2f, ref includes process start)\n",
                "", ref * 1000, ref * 100, perSecond / ref);
        }
    }
    return 0;
}
