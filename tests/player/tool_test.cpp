/*
 * Runs the command-line play tool as a child process, whose path comes from the TELVANTO_PLAY_BIN
 * build define, on a 4-second 440 Hz WAV. Rendered output is read back through PlaybackPipeline to
 * check its length and pitch. The second test checks the exit codes and the error text for refused
 * arguments and inputs.
 */
#include "player/audio_fixtures.h"
#include "player/playback_pipeline.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

struct ToolRun {
    int code;
    QString err;
};

// Waits up to a minute; a run that does not end normally is reported with the code -1, and stderr
// is decoded with the local 8-bit codec.
ToolRun Play(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(TELVANTO_PLAY_BIN), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

class PlayToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_in = m_dir.filePath(QStringLiteral("in.wav"));
        ASSERT_TRUE(test::WriteWav(m_in, test::Tone(440, 4, 16000), 16000, test::WavCoding::Pcm16));
    }
    QTemporaryDir m_dir;
    QString m_in;
};

// The offline render goes the player's own way: length by speed, pitch kept.
TEST_F(PlayToolTest, RendersAtTheSpeedGiven) {
    struct {
        const char* speed;
        double seconds;
    } cases[] = {{"150", 4 / 1.5}, {"50%", 8.0}, {"1.25x", 3.2}};
    for (const auto& c : cases) {
        // Every case renders to the same path, so each run replaces the previous output.
        const QString out = m_dir.filePath(QStringLiteral("out.wav"));
        const ToolRun r = Play({"--speed", c.speed, "--render", out, m_in});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        PlaybackPipeline p;
        ASSERT_TRUE(p.Open(out)) << p.Error().toStdString();
        EXPECT_NEAR(p.Length(), c.seconds, c.seconds * 0.02) << c.speed;
        // Ten seconds' worth of frames is more than the longest case (8 s), so one Render call
        // returns the whole file, and the buffer is cut to what came back.
        std::vector<float> all(size_t(p.SampleRate() * 10));
        const int got = p.Render(all.data(), int(all.size()));
        all.resize(size_t(got));
        EXPECT_NEAR(test::DominantFrequency(all, 1, p.SampleRate()), 440, 440 * 0.02);
    }
}

// Argument errors must end with code 2 and inputs that cannot be opened with code 1; the file
// holding "old" has to survive every refused run unchanged.
TEST_F(PlayToolTest, RefusesBadArgumentsAndKeepsTheOldOutput) {
    const QString out = m_dir.filePath(QStringLiteral("keep.wav"));
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    struct {
        QStringList args;
        int code;
    } cases[] = {
        {{"--speed", "45", "--render", out, m_in}, 2},   // below 50 %
        {{"--speed", "152", "--render", out, m_in}, 2},  // off the 5 % grid
        {{"--speed", "abc", "--render", out, m_in}, 2},
        {{"--speed", "100", "--render", m_in, m_in}, 2},  // would overwrite its input
        {{"--speed", "100", m_in}, 2},
        {{"--speed", "100", "--render", out, m_dir.filePath("nothing.wav")}, 1},
        {{"--speed", "100", "--render", out, m_dir.filePath("job.ds2")}, 1},
    };
    for (const auto& c : cases) {
        const ToolRun r = Play(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

}  // namespace
}  // namespace telvanto
