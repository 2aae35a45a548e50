// The seek index an MP3 gets in the background: a long seek no longer reads
// the file up to its target, lands where a seek without the index lands, and
// closing the file while the index is being built stops it.
#include "player/audio_decoder.h"
#include "player/audio_fixtures.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include "support/missing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace telvanto {
namespace {

constexpr int kRate = 16000;

// Noise: no two places of it sound alike, so a sample run shows where it came from.
std::vector<float> Noise(double seconds) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-0.4f, 0.4f);
    std::vector<float> out(size_t(seconds * kRate));
    for (float& v : out) v = value(rng);
    return out;
}

class SeekIndexTest : public ::testing::Test {
protected:
    // Ten minutes of noise as an MP3, made once for all the tests here.
    static void SetUpTestSuite() {
        if (test::FfmpegProgram().isEmpty()) return;
        s_dir = new QTemporaryDir;
        const QString wav = s_dir->filePath(QStringLiteral("noise.wav"));
        const QString mp3 = s_dir->filePath(QStringLiteral("noise.mp3"));
        if (test::WriteWav(wav, Noise(600), kRate, test::WavCoding::Pcm16) &&
            test::FfmpegConvert(wav, mp3, {"-c:a", "libmp3lame", "-b:a", "32k"}))
            s_mp3 = mp3;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (test::FfmpegProgram().isEmpty())
            TELVANTO_MISSING("the ffmpeg program is not installed");
        ASSERT_FALSE(s_mp3.isEmpty()) << "the MP3 could not be made";
        m_mp3 = s_mp3;
    }
    static bool WaitForIndex(const AudioDecoder& d) {
        QElapsedTimer t;
        t.start();
        while (!d.SeekIndexComplete() && t.elapsed() < 20000) QThread::msleep(5);
        return d.SeekIndexComplete();
    }
    // `frames` frames from `at` after a seek.
    static std::vector<float> SoundAt(AudioDecoder& d, int64_t at, size_t frames) {
        std::vector<float> out;
        EXPECT_TRUE(d.Seek(at));
        while (out.size() < frames && d.Decode(out) > 0) {
        }
        out.resize(frames);
        return out;
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_mp3;
    QString m_mp3;
};

TEST_F(SeekIndexTest, ALongSeekReadsLittleOnceTheIndexIsBuilt) {
    AudioDecoder d;
    ASSERT_TRUE(d.Open(m_mp3)) << d.Error().toStdString();
    ASSERT_TRUE(WaitForIndex(d));
    const int64_t before = d.BytesRead();
    SoundAt(d, d.LengthFrames() - 30 * kRate, 320);
    // The file is some 2.4 MB; a seek that read up to its target would take 95 % of it.
    EXPECT_LT(d.BytesRead() - before, 200000);
}

// With the index or without it, a seek gives the sound that decoding the
// file from its start gives at that place (after the first frames, which
// hold what the decoder could not know coming in mid-stream).
TEST_F(SeekIndexTest, SeeksLandWhereDecodingFromTheStartFindsTheSound) {
    std::vector<float> whole;
    {
        AudioDecoder d;
        ASSERT_TRUE(d.Open(m_mp3));
        while (d.Decode(whole) > 0) {
        }
    }
    const int64_t targets[] = {590 * kRate, 12 * kRate + 345, 301 * kRate + 7,
                               0,           450 * kRate,      599 * kRate + 5000};
    constexpr size_t kSettled = 2000, kFrames = 6000;
    auto compare = [&](AudioDecoder& d, const char* how) {
        for (const int64_t at : targets) {
            const std::vector<float> sound = SoundAt(d, at, kFrames);
            double worst = 0;
            for (size_t k = kSettled; k < kFrames && size_t(at) + k < whole.size(); ++k)
                worst = std::max(worst, double(std::fabs(sound[k] - whole[size_t(at) + k])));
            EXPECT_LT(worst, 1e-4) << how << " " << at;
        }
    };
    AudioDecoder fresh;  // its first seeks come before its index has much
    ASSERT_TRUE(fresh.Open(m_mp3));
    compare(fresh, "fresh");
    AudioDecoder indexed;
    ASSERT_TRUE(indexed.Open(m_mp3));
    ASSERT_TRUE(WaitForIndex(indexed));
    compare(indexed, "indexed");
}

// Closing, opening another file or ending while the index is being built
// stops its reading at once; the decoder goes on as usual.
TEST_F(SeekIndexTest, ClosingWhileTheIndexIsBuiltStopsIt) {
    QElapsedTimer t;
    for (int i = 0; i < 20; ++i) {
        AudioDecoder d;
        ASSERT_TRUE(d.Open(m_mp3));
        t.start();
        switch (i % 3) {
            case 0:
                d.Close();
                EXPECT_FALSE(d.SeekIndexComplete());
                break;
            case 1:
                ASSERT_TRUE(d.Open(m_mp3));
                EXPECT_EQ(SoundAt(d, 300 * kRate, 100).size(), 100u);
                break;
            default:
                break;  // the decoder ends with it
        }
        EXPECT_LT(t.elapsed(), 1000) << i;
    }
}

}  // namespace
}  // namespace telvanto
