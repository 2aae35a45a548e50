#pragma once

#include "player/audio_sink.h"
#include "player/playback_pipeline.h"
#include "player/player_settings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>

namespace telvanto {

// The transport of the built-in player: one voice file, its position, speed
// and volume, and what play, pause, skip and the held pedals do to them. The
// window, the hotkeys and the pedals all drive this one object; it drives the
// pipeline and the sound output, and tells the window through its signals.
//
// Rules the transcriptionist relies on:
//  - every pause (the button, the stop key, letting go of the play pedal)
//    steps back by the automatic rewind, never before the start;
//  - skip back/forward moves by the skip time from what is being heard;
//  - holding the rewind or forward pedal cues silently at kCueRate times
//    normal speed; letting go plays on if playing went on before, or if the
//    play pedal is still down;
//  - at the end of the file playing stops there, without a rewind;
//  - a file that cannot be played leaves the player empty and says why.
class PlayerController : public QObject {
    Q_OBJECT
public:
    static constexpr double kCueRate = 5.0;
    // How often a playing player or a held pedal updates the position.
    static constexpr int kTickMs = 50;

    explicit PlayerController(std::unique_ptr<AudioSink> sink, QObject* parent = nullptr);
    ~PlayerController() override;

    void SetOptions(const PlayerOptions& options);
    const PlayerOptions& Options() const { return m_options; }

    // Loads a voice file, paused at its start. False: Error() says why.
    bool Open(const QString& path);
    void Close();
    bool HasFile() const { return m_pipeline.IsOpen(); }
    const QString& FilePath() const { return m_path; }
    const QString& Error() const { return m_error; }

    bool Playing() const { return m_playing; }
    double Position() const;  // seconds being heard
    double Length() const { return m_pipeline.Length(); }
    int Speed() const { return m_pipeline.Speed(); }
    int Volume() const { return m_options.volume; }

    void Play();
    void Pause();  // with the automatic rewind
    void TogglePlay();
    void Stop();  // stops playing where it is, with the automatic rewind
    void SkipBack();
    void SkipForward();
    void SeekTo(double seconds);
    void SetSpeed(int percent);
    void Slower() { SetSpeed(Speed() - kSpeedStep); }
    void Faster() { SetSpeed(Speed() + kSpeedStep); }
    void SetVolume(int percent);
    void Perform(TransportCommand command);

    // Pedals: called on press and release.
    void PedalDown(PedalAction action);
    void PedalUp(PedalAction action);

    // Moves a held cue on by `seconds` of wall time and notices the end of
    // the file; the timer calls it, tests call it directly.
    void Tick(double seconds);

signals:
    void StateChanged();  // file, playing, speed or volume changed
    void PositionChanged(double seconds);
    void Failed(const QString& message);

private:
    bool StartOutput();
    void StopOutput();
    void MoveTo(double seconds);
    void UpdateTimer();
    void OnTimer();

    std::unique_ptr<AudioSink> m_sink;
    PlaybackPipeline m_pipeline;
    PlayerOptions m_options;
    QString m_path;
    QString m_error;
    bool m_playing = false;
    int m_cue = 0;  // -1 rewinding, +1 forwarding, 0 none
    bool m_playAfterCue = false;
    bool m_playPedalDown = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

}  // namespace telvanto
