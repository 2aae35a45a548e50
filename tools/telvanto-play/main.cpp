// telvanto-play: the built-in player's decode and time-stretch path on the
// command line.
//
//   telvanto-play --speed S --render OUT.wav IN   renders IN at speed S to a
//                                                 16-bit PCM WAV file
//   telvanto-play --info IN                       prints what the player reads
//
// S is a percentage from 50 to 200 in steps of 5 ("150" or "150%"), or a
// factor with an "x" ("1.5x"). OUT is replaced only by a complete result.
// Exit codes: 0 done, 1 the file cannot be played or written, 2 usage.
#include "player/playback_pipeline.h"
#include "player/wav_writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace telvanto;

namespace {

const char kUsage[] =
    "usage: telvanto-play --speed S --render OUT.wav IN\n"
    "       telvanto-play --info IN\n"
    "S: 50 to 200 percent in steps of 5 (\"150\", \"150%\") or a factor (\"1.5x\").\n";

int Usage(const char* why) {
    std::fprintf(stderr, "telvanto-play: %s\n%s", why, kUsage);
    return 2;
}

// A speed as given, in percent; nothing when it is not one the player offers.
std::optional<int> ParseSpeed(QString text) {
    bool ok = false;
    double percent = 0;
    if (text.endsWith(u'x') || text.endsWith(u'X')) {
        text.chop(1);
        percent = text.toDouble(&ok) * 100;
    } else {
        if (text.endsWith(u'%')) text.chop(1);
        percent = text.toDouble(&ok);
    }
    if (!ok || !std::isfinite(percent)) return std::nullopt;
    const int rounded = int(std::lround(percent));
    if (std::fabs(percent - rounded) > 1e-6 || rounded < kMinSpeed || rounded > kMaxSpeed ||
        rounded % kSpeedStep != 0)
        return std::nullopt;
    return rounded;
}

void PrintError(const QString& text) {
    std::fprintf(stderr, "telvanto-play: %s\n", text.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    std::optional<int> speed;
    QString out;
    QString in;
    bool info = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--speed") && i + 1 < args.size()) {
            speed = ParseSpeed(args[++i]);
            if (!speed) return Usage("the speed must be 50 to 200 percent in steps of 5");
        } else if (a == QLatin1String("--render") && i + 1 < args.size()) {
            out = args[++i];
        } else if (a == QLatin1String("--info")) {
            info = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.startsWith(QLatin1String("--"))) {
            return Usage("unknown or incomplete option");
        } else if (in.isEmpty()) {
            in = a;
        } else {
            return Usage("one input file only");
        }
    }
    if (in.isEmpty()) return Usage("no input file");
    if (!info && out.isEmpty()) return Usage("--render OUT.wav or --info is needed");
    if (!info && QFileInfo(out).absoluteFilePath() == QFileInfo(in).absoluteFilePath())
        return Usage("the output must not be the input");

    PlaybackPipeline pipeline;
    if (!pipeline.Open(in)) {
        PrintError(pipeline.Error());
        return 1;
    }
    if (info) {
        std::printf("rate %d\nchannels %d\nlength %.3f\n", pipeline.SampleRate(),
                    pipeline.Channels(), pipeline.Length());
        return 0;
    }
    pipeline.SetSpeed(speed.value_or(100));
    WavWriter writer;
    if (!writer.Open(out, pipeline.SampleRate(), pipeline.Channels())) {
        PrintError(writer.Error());
        return 1;
    }
    std::vector<float> buffer(size_t(4096) * size_t(pipeline.Channels()));
    for (;;) {
        const int got = pipeline.Render(buffer.data(), 4096);
        if (got <= 0) break;
        if (!writer.Write(buffer.data(), got)) {
            PrintError(writer.Error());
            return 1;
        }
    }
    if (!writer.Finish()) {
        PrintError(writer.Error());
        return 1;
    }
    return 0;
}
