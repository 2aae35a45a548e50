#include "player/audio_fixtures.h"
#include "player/player_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

constexpr int kRate = 8000;
constexpr double kSeconds = 10.0;

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.filePath(QStringLiteral("job.wav"));
        ASSERT_TRUE(test::WriteWav(m_path, test::Tone(440, kSeconds, kRate), kRate,
                                   test::WavCoding::Pcm16));
        auto sink = std::make_unique<NullAudioSink>();
        m_sink = sink.get();
        m_player = std::make_unique<PlayerController>(std::move(sink));
        ASSERT_TRUE(m_player->Open(m_path)) << m_player->Error().toStdString();
    }
    // The sound card takes `seconds` of sound.
    void Hear(double seconds) { m_sink->Consume(int(seconds * kRate)); }
    void SetRewind(double seconds) {
        PlayerOptions o = m_player->Options();
        o.autoRewindSeconds = seconds;
        m_player->SetOptions(o);
    }

    QTemporaryDir m_dir;
    QString m_path;
    NullAudioSink* m_sink = nullptr;
    std::unique_ptr<PlayerController> m_player;
};

// Every pause steps back by the automatic rewind (1 to 2 s), never before the start.
TEST_F(ControllerTest, PauseRewindsBySetting) {
    struct {
        double played, rewind, expected;
    } cases[] = {
        {4.0, 1.5, 2.5},                                    // the default
        {4.0, 1.0, 3.0}, {4.0, 2.0, 2.0}, {4.0, 5.0, 2.0},  // more than 2 s is 2 s
        {4.0, 0.2, 3.0},                                    // less than 1 s is 1 s
        {0.6, 1.5, 0.0},                                    // never before the start
    };
    for (const auto& c : cases) {
        SetRewind(c.rewind);
        m_player->SeekTo(0);
        m_player->Play();
        ASSERT_TRUE(m_player->Playing());
        Hear(c.played);
        EXPECT_NEAR(m_player->Position(), c.played, 0.01);
        m_player->Pause();
        EXPECT_FALSE(m_player->Playing());
        EXPECT_NEAR(m_player->Position(), c.expected, 0.01) << c.played << " " << c.rewind;
        EXPECT_FALSE(m_sink->Running());  // nothing stale left in the output
    }
}

// Pause, stop and letting go of the play pedal are all pauses; play resumes
// where the rewind left the position.
TEST_F(ControllerTest, EveryWayOfStoppingRewinds) {
    SetRewind(1.0);
    m_player->Play();
    Hear(3.0);
    m_player->Stop();
    EXPECT_NEAR(m_player->Position(), 2.0, 0.01);
    m_player->PedalDown(PedalAction::Play);
    EXPECT_TRUE(m_player->Playing());
    Hear(2.0);
    EXPECT_NEAR(m_player->Position(), 4.0, 0.01);
    m_player->PedalUp(PedalAction::Play);
    EXPECT_FALSE(m_player->Playing());
    EXPECT_NEAR(m_player->Position(), 3.0, 0.01);
    m_player->TogglePlay();
    Hear(1.0);
    m_player->TogglePlay();
    EXPECT_NEAR(m_player->Position(), 3.0, 0.01);
}

// The play key plays and, pressed again, pauses with the automatic rewind.
TEST_F(ControllerTest, ThePlayKeyTogglesPlayAndPause) {
    SetRewind(1.0);
    m_player->Perform(TransportCommand::Play);
    EXPECT_TRUE(m_player->Playing());
    Hear(3.0);
    m_player->Perform(TransportCommand::Play);
    EXPECT_FALSE(m_player->Playing());
    EXPECT_NEAR(m_player->Position(), 2.0, 0.01);
    m_player->Perform(TransportCommand::Play);
    EXPECT_TRUE(m_player->Playing());
    EXPECT_NEAR(m_player->Position(), 2.0, 0.01);
}

TEST_F(ControllerTest, SkipMovesFromWhatIsHeardAndStaysInTheFile) {
    m_player->Play();
    Hear(5.0);
    m_player->SkipBack();  // default 3 s
    EXPECT_NEAR(m_player->Position(), 2.0, 0.01);
    EXPECT_TRUE(m_player->Playing());
    m_player->SkipBack();
    EXPECT_NEAR(m_player->Position(), 0.0, 0.01);
    m_player->SeekTo(8.5);
    m_player->SkipForward();
    EXPECT_NEAR(m_player->Position(), kSeconds, 0.01);
}

// Held rewind/forward pedals cue silently; letting go plays on when playing
// went on before, or stays paused.
TEST_F(ControllerTest, HeldCuePedals) {
    m_player->Play();
    Hear(4.0);
    m_player->PedalDown(PedalAction::Rewind);
    EXPECT_FALSE(m_sink->Running());
    m_player->Tick(0.4);  // 0.4 s held at five times speed: 2 s back
    EXPECT_NEAR(m_player->Position(), 2.0, 0.01);
    m_player->PedalUp(PedalAction::Rewind);
    EXPECT_TRUE(m_player->Playing());  // was playing: plays on, no rewind
    EXPECT_NEAR(m_player->Position(), 2.0, 0.01);

    m_player->Pause();  // 2.0 - 1.5
    m_player->PedalDown(PedalAction::Forward);
    m_player->Tick(1.0);
    EXPECT_NEAR(m_player->Position(), 5.5, 0.01);
    m_player->PedalUp(PedalAction::Forward);
    EXPECT_FALSE(m_player->Playing());

    // Forward while the play pedal is down: playing resumes on release.
    m_player->PedalDown(PedalAction::Play);
    m_player->PedalDown(PedalAction::Forward);
    m_player->Tick(100);
    EXPECT_NEAR(m_player->Position(), kSeconds, 0.01);
    m_player->PedalDown(PedalAction::Rewind);  // the other pedal is ignored while one cues
    m_player->PedalUp(PedalAction::Rewind);
    m_player->Tick(0.0);
    m_player->PedalUp(PedalAction::Forward);
    EXPECT_TRUE(m_player->Playing());
}

TEST_F(ControllerTest, EndOfFileStopsThereWithoutRewind) {
    m_player->Play();
    Hear(kSeconds + 1);
    m_player->Tick(0.05);
    EXPECT_FALSE(m_player->Playing());
    EXPECT_NEAR(m_player->Position(), kSeconds, 0.01);
    m_player->Play();  // from the start again
    Hear(1.0);
    EXPECT_NEAR(m_player->Position(), 1.0, 0.01);
}

TEST_F(ControllerTest, SpeedAndVolumeSteps) {
    QSignalSpy changed(m_player.get(), &PlayerController::StateChanged);
    for (int i = 0; i < 30; ++i) m_player->Faster();
    EXPECT_EQ(m_player->Speed(), 200);
    for (int i = 0; i < 7; ++i) m_player->Slower();
    EXPECT_EQ(m_player->Speed(), 165);
    m_player->SetVolume(140);
    EXPECT_DOUBLE_EQ(m_sink->volume, 1.0);
    m_player->SetVolume(40);
    EXPECT_DOUBLE_EQ(m_sink->volume, 0.4);
    EXPECT_GE(changed.count(), 39);
    m_player->Play();
    Hear(2.0);  // two seconds heard at 165 %
    EXPECT_NEAR(m_player->Position(), 3.3, 0.05);
}

TEST_F(ControllerTest, AFileThatCannotBePlayedLeavesThePlayerEmpty) {
    EXPECT_FALSE(m_player->Open(m_dir.filePath(QStringLiteral("job.ds2"))));
    EXPECT_FALSE(m_player->HasFile());
    EXPECT_FALSE(m_player->Error().isEmpty());
    m_player->Play();
    m_player->PedalDown(PedalAction::Forward);
    m_player->Tick(1.0);
    EXPECT_FALSE(m_player->Playing());
    EXPECT_FALSE(m_sink->Running());
}

}  // namespace
}  // namespace telvanto
