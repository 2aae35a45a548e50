#include "player/audio_fixtures.h"
#include "player/playback_pipeline.h"
#include "player/voice_formats.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/missing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace telvanto {
namespace {

using test::DominantFrequency;
using test::Tone;
using test::WavCoding;

constexpr int kRate = 16000;
constexpr double kSeconds = 5.0;
constexpr double kHz = 440.0;

// Everything the pipeline gives for a file at a speed.
std::vector<float> RenderAll(PlaybackPipeline& p) {
    std::vector<float> out;
    std::vector<float> buf(size_t(1000) * size_t(p.Channels()));
    for (int guard = 0; guard < 100000; ++guard) {
        const int got = p.Render(buf.data(), 1000);
        if (got == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + ptrdiff_t(got) * p.Channels());
    }
    return out;
}

class PipelineTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString ToneWav() {
        const QString path = Path(QStringLiteral("tone.wav"));
        if (!QFile::exists(path)) {
            EXPECT_TRUE(test::WriteWav(path, Tone(kHz, kSeconds, kRate), kRate, WavCoding::Pcm16));
        }
        return path;
    }
    QTemporaryDir m_dir;
};

// Length and pitch through the whole pipeline: the stretch changes the one
// and keeps the other.
struct SpeedCase {
    int speed;
};
class SpeedTest : public PipelineTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedTest, LengthFollowsSpeedAndPitchStays) {
    PlaybackPipeline p;
    ASSERT_TRUE(p.Open(ToneWav())) << p.Error().toStdString();
    p.SetSpeed(GetParam().speed);
    const std::vector<float> out = RenderAll(p);
    const double seconds = double(out.size()) / kRate;
    const double expected = kSeconds * 100.0 / GetParam().speed;
    EXPECT_NEAR(seconds, expected, expected * 0.02);
    EXPECT_NEAR(DominantFrequency(out, 1, kRate), kHz, kHz * 0.02);
    EXPECT_TRUE(p.AtEnd());
}

INSTANTIATE_TEST_SUITE_P(Speeds, SpeedTest,
                         ::testing::Values(SpeedCase{50}, SpeedCase{70}, SpeedCase{100},
                                           SpeedCase{150}, SpeedCase{200}),
                         [](const auto& tp) { return std::to_string(tp.param.speed); });

TEST_F(PipelineTest, SpeedsSnapToTheOfferedGrid) {
    struct {
        int asked, got;
    } cases[] = {{10, 50}, {50, 50}, {52, 50}, {53, 55}, {148, 150}, {200, 200}, {400, 200}};
    for (const auto& c : cases) EXPECT_EQ(ClampSpeed(c.asked), c.got) << c.asked;
}

// A seek lands on the very frame asked for, also after the stretch has been
// running and whatever packet the frame sits in.
TEST_F(PipelineTest, SeekLandsOnTheExactFrame) {
    const QString path = Path(QStringLiteral("ramp.wav"));
    ASSERT_TRUE(test::WriteRampWav(path, kRate * 3, kRate));
    PlaybackPipeline p;
    ASSERT_TRUE(p.Open(path));
    std::vector<float> buf(64);
    for (double at : {1.2345, 0.0, 2.99, 0.5}) {
        ASSERT_TRUE(p.Seek(at));
        ASSERT_EQ(p.Render(buf.data(), 64), 64) << at;
        const int frame = int(std::lround(at * kRate));
        EXPECT_EQ(int(std::lround(buf[0] * 32768)), frame % 32768) << at;
        EXPECT_EQ(int(std::lround(buf[63] * 32768)), (frame + 63) % 32768) << at;
    }
    // Past the end: nothing more, and the position is the end.
    p.Seek(100);
    EXPECT_EQ(p.Render(buf.data(), 64), 0);
    EXPECT_NEAR(p.Position(), 3.0, 1e-3);
}

// The position counts what came out, not what went into the stretcher.
TEST_F(PipelineTest, PositionTracksWhatWasRenderedAtEverySpeed) {
    PlaybackPipeline p;
    ASSERT_TRUE(p.Open(ToneWav()));
    for (int speed : {150, 100, 50, 200}) {
        p.Seek(1.0);
        p.SetSpeed(speed);
        std::vector<float> buf(static_cast<size_t>(kRate));
        ASSERT_EQ(p.Render(buf.data(), kRate), kRate);  // one second of output
        EXPECT_NEAR(p.Position(), 1.0 + speed / 100.0, 0.05) << speed;
    }
}

// Changing between normal speed and a stretched one keeps the place.
TEST_F(PipelineTest, SpeedChangeMidwayKeepsThePlace) {
    PlaybackPipeline p;
    ASSERT_TRUE(p.Open(ToneWav()));
    std::vector<float> buf(size_t(kRate / 2));
    p.Render(buf.data(), kRate / 2);
    const double before = p.Position();
    p.SetSpeed(150);
    EXPECT_NEAR(p.Position(), before, 0.01);
    p.Render(buf.data(), kRate / 2);
    p.SetSpeed(100);
    EXPECT_NEAR(p.Position(), before + 0.75, 0.05);
}

// Files the player is given by users: none of them may crash it, and each
// failure comes with a sentence to show.
TEST_F(PipelineTest, BadFilesAreRefusedWithAReason) {
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return Path(name);
    };
    QByteArray noise;
    for (int i = 0; i < 50000; ++i) noise.append(char((i * 7919 + 13) % 251));
    QByteArray truncated = "RIFF\x24\x00\x00\x00WAVEfmt ";
    struct {
        QString path;
        const char* mustMention;
    } cases[] = {
        {write("empty.wav", {}), "empty.wav"},
        {write("noise.mp3", noise), "noise.mp3"},
        {write("cut.wav", truncated), "cut.wav"},
        {Path("missing.wav"), "not found"},
        {m_dir.path(), "not found"},
        {write("job.ds2", noise), "DSS Pro"},
        {write("job.msv", noise), "Memory Stick"},
        {write("job.dvf", noise), "Digital Voice"},
        {write("job.wa_", noise), "encrypted"},
    };
    for (const auto& c : cases) {
        PlaybackPipeline p;
        EXPECT_FALSE(p.Open(c.path)) << c.path.toStdString();
        EXPECT_TRUE(p.Error().contains(QLatin1String(c.mustMention))) << p.Error().toStdString();
        std::vector<float> buf(100);
        EXPECT_EQ(p.Render(buf.data(), 100), 0);
    }
}

// The dictation formats: each decodes to the tone it was made from, with its
// length. WAV codings and headerless ".vox" are written here; the rest are
// made by the ffmpeg program when it is installed.
struct FormatCase {
    const char* name;
    const char* file;
    std::vector<const char*> ffmpegArgs;  // empty: written by the test itself
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.file;
}

class FormatTest : public PipelineTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTest, DecodesTheToneWithItsLength) {
    const FormatCase& c = GetParam();
    const QString path = Path(QLatin1String(c.file));
    const std::vector<float> tone =
        Tone(kHz, kSeconds, c.file == std::string("job.vox") ? 8000 : kRate);
    const std::string name = c.name;
    if (name == "pcm")
        ASSERT_TRUE(test::WriteWav(path, tone, kRate, WavCoding::Pcm16));
    else if (name == "mulaw")
        ASSERT_TRUE(test::WriteWav(path, tone, kRate, WavCoding::MuLaw));
    else if (name == "alaw")
        ASSERT_TRUE(test::WriteWav(path, tone, kRate, WavCoding::ALaw));
    else if (name == "vox")
        ASSERT_TRUE(test::WriteVox(path, tone));
    else {
        if (test::FfmpegProgram().isEmpty())
            TELVANTO_MISSING("the ffmpeg program is not installed");
        QStringList args;
        for (const char* a : c.ffmpegArgs) args << QLatin1String(a);
        if (!test::FfmpegConvert(ToneWav(), path, args))
            GTEST_SKIP() << "this ffmpeg cannot write " << c.file;
    }
    PlaybackPipeline p;
    ASSERT_TRUE(p.Open(path)) << p.Error().toStdString();
    // Block codecs fill their last block (IMA ADPCM: 2,041 frames), so allow one.
    EXPECT_NEAR(p.Length(), kSeconds, 0.15);
    const std::vector<float> out = RenderAll(p);
    EXPECT_NEAR(double(out.size()) / p.Channels() / p.SampleRate(), kSeconds, 0.15);
    EXPECT_NEAR(DominantFrequency(out, p.Channels(), p.SampleRate()), kHz, kHz * 0.01);
    if (name == "mulaw" || name == "alaw" || name == "pcm") {
        // Sample by sample: G.711 keeps a tone within a few percent of full scale.
        double worst = 0;
        for (size_t i = 0; i < tone.size(); ++i)
            worst = std::max(worst, double(std::fabs(out[i] - tone[i])));
        EXPECT_LT(worst, 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FormatTest,
    ::testing::Values(FormatCase{"pcm", "job.wav", {}}, FormatCase{"mulaw", "mulaw.wav", {}},
                      FormatCase{"alaw", "alaw.wav", {}}, FormatCase{"vox", "job.vox", {}},
                      FormatCase{"imaadpcm", "ima.wav", {"-c:a", "adpcm_ima_wav"}},
                      FormatCase{"mp3", "job.mp3", {"-c:a", "libmp3lame", "-b:a", "32k"}},
                      FormatCase{"m4a", "job.m4a", {"-c:a", "aac", "-b:a", "32k"}},
                      FormatCase{"mp4", "job.mp4", {"-c:a", "aac", "-b:a", "32k"}},
                      FormatCase{"wma", "job.wma", {"-c:a", "wmav2", "-b:a", "32k"}},
                      FormatCase{"ogg", "job.ogg", {"-c:a", "libvorbis"}},
                      FormatCase{"stereo", "stereo.wav", {"-ac", "2", "-ar", "44100"}},
                      FormatCase{"mpg", "job.mpg", {"-c:a", "mp2", "-ar", "32000", "-f", "mpeg"}}),
    [](const auto& tp) { return std::string(tp.param.name); });

// A ".vox" that is really a WAV file (some recorders name them so) is read as one.
TEST_F(PipelineTest, VoxWithAWavHeaderIsReadAsWav) {
    const QString path = Path(QStringLiteral("wav_inside.vox"));
    ASSERT_TRUE(QFile::copy(ToneWav(), path));
    PlaybackPipeline p;
    ASSERT_TRUE(p.Open(path)) << p.Error().toStdString();
    EXPECT_EQ(p.SampleRate(), kRate);
    EXPECT_NEAR(p.Length(), kSeconds, 0.01);
}

// Played at a rate the output asks for, the file keeps its length and pitch.
TEST_F(PipelineTest, ResamplesToTheOutputRate) {
    PlaybackPipeline p;
    ASSERT_TRUE(p.Open(ToneWav(), 48000));
    EXPECT_EQ(p.SampleRate(), 48000);
    const std::vector<float> out = RenderAll(p);
    EXPECT_NEAR(double(out.size()) / 48000, kSeconds, 0.01);
    EXPECT_NEAR(DominantFrequency(out, 1, 48000), kHz, kHz * 0.01);
}

}  // namespace
}  // namespace telvanto
