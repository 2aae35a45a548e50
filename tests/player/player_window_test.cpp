/*
 * Drives a PlayerWindow built over a per-user store in a temporary directory and a NullAudioSink
 * whose raw pointer the test keeps, so a test can advance playback itself by consuming frames and
 * then ticking the controller. Tests find child widgets by object name and compare their text or
 * state with fixed strings. The tests cover the details and time labels, the play button and speed
 * box reaching the controller, saved options after closing, the hint labels' colour, and a format
 * with no decoder. main forces an offscreen platform and an English locale so the widgets can be
 * made without a display and the labels format as the expected strings do.
 */
#include "ui/player_window.h"
#include "platform/per_user_store.h"
#include "player/audio_fixtures.h"
#include "player/player_controller.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace telvanto {
namespace {

class PlayerWindowTest : public ::testing::Test {
protected:
    // The store is made before the window because the window is given a reference to it; the sink
    // pointer is taken before the move hands ownership to the window, so it stays valid only while
    // m_window lives.
    void SetUp() override {
        m_store = std::make_unique<PerUserStore>(m_dir.filePath(QStringLiteral("store.ini")));
        auto sink = std::make_unique<NullAudioSink>();
        m_sink = sink.get();
        m_window = std::make_unique<PlayerWindow>(*m_store, nullptr, std::move(sink));
    }
    // The window must have a QLabel with this object name; the result of findChild is used without
    // a check.
    QString Label(const char* name) const {
        return m_window->findChild<QLabel*>(QLatin1String(name))->text();
    }
    QTemporaryDir m_dir;
    std::unique_ptr<PerUserStore> m_store;
    NullAudioSink* m_sink = nullptr;
    // Declared last, the window is destroyed first, before the store it refers to and the
    // temporary directory that holds the store's file.
    std::unique_ptr<PlayerWindow> m_window;
};

TEST_F(PlayerWindowTest, ShowsTheJobAndFollowsPlaying) {
    const QString path = m_dir.filePath(QStringLiteral("D_03150001_00123ABCDE01.wav"));
    // 75 seconds at 8000 Hz, so the decoded length shows as 01:15 while the row passed below
    // carries a different estimate.
    ASSERT_TRUE(test::WriteWav(path, test::Tone(440, 75, 8000), 8000, test::WavCoding::Pcm16));
    ASSERT_TRUE(
        m_window->OpenJob(path, {QStringLiteral("D_03150001_00123ABCDE01.wav"),
                                 QStringLiteral("Dr. Ada Quill"), QStringLiteral("2.07min")}));
    EXPECT_TRUE(m_window->isVisible());
    // The decoded length, not the list's estimate from the file size.
    EXPECT_EQ(Label("details"), QStringLiteral("Dictator: Dr. Ada Quill   Length: 01:15"));
    EXPECT_EQ(Label("time"), QStringLiteral("00:00 / 01:15"));
    m_window->findChild<QToolButton*>(QStringLiteral("play"))->click();
    EXPECT_TRUE(m_window->Controller().Playing());
    // 8000 × 62 frames is 62 seconds, which the time label shows as 01:02 once Tick has run.
    m_sink->Consume(8000 * 62);
    m_window->Controller().Tick(0.05);
    EXPECT_EQ(Label("time"), QStringLiteral("01:02 / 01:15"));
    m_window->findChild<QSpinBox*>(QStringLiteral("speed"))->setValue(135);
    EXPECT_EQ(m_window->Controller().Speed(), 135);
    m_window->findChild<QToolButton*>(QStringLiteral("play"))->click();  // pause
    EXPECT_EQ(Label("time"), QStringLiteral("01:00 / 01:15"));           // 1.5 s rewind
    // Setting this variable to a file path saves a picture of the window there.
    if (qEnvironmentVariableIsSet("TELVANTO_PLAYER_SHOT"))
        m_window->grab().save(qEnvironmentVariable("TELVANTO_PLAYER_SHOT"));
    m_window->close();
    // Speed and volume are kept for the next start.
    EXPECT_EQ(LoadPlayerOptions(*m_store).speed, 135);
}

// The hotkey and pedal lines are written in the palette's normal text colour.
TEST_F(PlayerWindowTest, TheHintLinesUseTheNormalTextColour) {
    m_window->show();
    for (const char* name : {"hotkeyStatus", "pedalStatus"}) {
        auto* label = m_window->findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        // Polishing applies the style before the palette is read, so the check sees the colour the
        // label is really drawn with.
        label->ensurePolished();
        EXPECT_EQ(label->palette().color(label->foregroundRole()),
                  m_window->palette().color(QPalette::WindowText))
            << name;
    }
}

TEST_F(PlayerWindowTest, AFormatWithoutDecoderIsExplained) {
    const QString path = m_dir.filePath(QStringLiteral("D_job.ds2"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of filler under a .ds2 name: the extension alone decides the message, and the
    // file is never decoded.
    f.write(QByteArray(4096, '\x03'));
    f.close();
    EXPECT_FALSE(m_window->OpenJob(path, {QString(), QString(), QStringLiteral("0.07min")}));
    // Nothing decoded: the list's estimate is all there is.
    EXPECT_EQ(Label("details"), QStringLiteral("Length: 0.07min"));
    EXPECT_TRUE(m_window->MessageText().contains(
        QLatin1String("DSS Pro (.ds2) voice files cannot be played")));
    EXPECT_FALSE(m_window->findChild<QToolButton*>(QStringLiteral("play"))->isEnabled());
}

}  // namespace
}  // namespace telvanto

int main(int argc, char** argv) {
    // Test discovery runs the program at build time, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Test mode points QStandardPaths at test locations instead of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The application object has to exist before any widget is created in SetUp.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
