/*
 * Drives playback of one dictation file from transport commands, pedals and a timer. An AudioSink
 * pulls frames from the PlaybackPipeline through a callback while playing; the sink is stopped and
 * restarted around each seek. Position subtracts audio still buffered in the sink, so it is the
 * place the listener hears. While a rewind or forward pedal is held, m_cue moves the position
 * silently on each timer tick, and m_playAfterCue and m_playPedalDown decide whether playback
 * resumes when the cue ends.
 */
#include "player/player_controller.h"

#include <algorithm>

namespace telvanto {

PlayerController::PlayerController(std::unique_ptr<AudioSink> sink, QObject* parent)
    : QObject(parent), m_sink(std::move(sink)) {
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &PlayerController::OnTimer);
}

PlayerController::~PlayerController() {
    StopOutput();
}

// Clamped values are stored, so later reads of m_options see them.
void PlayerController::SetOptions(const PlayerOptions& options) {
    m_options = options;
    m_options.skipSeconds = std::clamp(m_options.skipSeconds, 1.0, 30.0);
    m_options.autoRewindSeconds = std::clamp(m_options.autoRewindSeconds, 1.0, 2.0);
    m_options.volume = std::clamp(m_options.volume, 0, 100);
    m_options.speed = ClampSpeed(m_options.speed);
    m_pipeline.SetSpeed(m_options.speed);
    m_sink->SetVolume(m_options.volume / 100.0);
    emit StateChanged();
}

bool PlayerController::Open(const QString& path) {
    Close();
    if (!m_pipeline.Open(path)) {
        m_error = m_pipeline.Error();
        emit StateChanged();
        return false;
    }
    const int rate = m_sink->SupportedRate(m_pipeline.SampleRate(), m_pipeline.Channels());
    // The file is opened again if the sink runs at another rate, with the decoder asked to produce
    // that rate.
    if (rate != m_pipeline.SampleRate()) m_pipeline.Open(path, rate);
    m_pipeline.SetSpeed(m_options.speed);
    m_path = path;
    m_error.clear();
    emit StateChanged();
    emit PositionChanged(0);
    return true;
}

void PlayerController::Close() {
    StopOutput();
    m_playing = false;
    m_cue = 0;
    m_playAfterCue = m_playPedalDown = false;
    m_pipeline.Close();
    m_path.clear();
    UpdateTimer();
    emit StateChanged();
}

double PlayerController::Position() const {
    double pos = m_pipeline.Position();
    // Buffered sink audio is still unheard, and each second of it covers speed/100 source seconds:
    // pipeline at 12.0 s with 0.2 s buffered at 150 % gives 11.7 s.
    if (m_playing) pos -= m_sink->BufferedSeconds() * (m_pipeline.Speed() / 100.0);
    return std::clamp(pos, 0.0, std::max(0.0, Length()));
}

bool PlayerController::StartOutput() {
    const bool ok =
        m_sink->Start(m_pipeline.SampleRate(), m_pipeline.Channels(),
                      [this](float* out, int frames) { return m_pipeline.Render(out, frames); });
    if (!ok) {
        m_error = m_sink->ErrorText();
        emit Failed(m_error);
    }
    return ok;
}

void PlayerController::StopOutput() {
    if (m_sink->Running()) m_sink->Stop();
}

// If output cannot restart after the seek, playback ends there.
void PlayerController::MoveTo(double seconds) {
    const double target = std::clamp(seconds, 0.0, std::max(0.0, Length()));
    const bool wasPlaying = m_playing;
    if (wasPlaying) StopOutput();
    m_pipeline.Seek(target);
    if (wasPlaying && !StartOutput()) m_playing = false;
    emit PositionChanged(target);
}

void PlayerController::Play() {
    if (!HasFile() || m_playing) return;
    // During a cue, Play only marks that playback starts when the cue ends.
    if (m_cue != 0) {
        m_playAfterCue = true;
        return;
    }
    // At or within 50 ms of the end, playback starts over from the beginning.
    if (m_pipeline.AtEnd() || Position() >= Length() - 0.05) m_pipeline.Seek(0);
    if (!StartOutput()) return;
    m_playing = true;
    UpdateTimer();
    emit StateChanged();
}

void PlayerController::Pause() {
    m_playAfterCue = false;
    if (!m_playing) return;
    const double heard = Position();
    StopOutput();
    m_playing = false;
    // The rewind counts from the heard position: heard 42.3 s with 1.5 s gives 40.8 s, so resuming
    // repeats the last words.
    const double back = std::max(0.0, heard - m_options.autoRewindSeconds);
    m_pipeline.Seek(back);
    UpdateTimer();
    emit StateChanged();
    emit PositionChanged(back);
}

void PlayerController::TogglePlay() {
    if (m_playing)
        Pause();
    else
        Play();
}

void PlayerController::Stop() {
    Pause();
}

void PlayerController::SkipBack() {
    if (HasFile()) MoveTo(Position() - m_options.skipSeconds);
}

void PlayerController::SkipForward() {
    if (HasFile()) MoveTo(Position() + m_options.skipSeconds);
}

void PlayerController::SeekTo(double seconds) {
    if (HasFile()) MoveTo(seconds);
}

void PlayerController::SetSpeed(int percent) {
    m_options.speed = ClampSpeed(percent);
    m_pipeline.SetSpeed(m_options.speed);
    emit StateChanged();
}

void PlayerController::SetVolume(int percent) {
    m_options.volume = std::clamp(percent, 0, 100);
    m_sink->SetVolume(m_options.volume / 100.0);
    emit StateChanged();
}

void PlayerController::Perform(TransportCommand command) {
    switch (command) {
        case TransportCommand::Stop:
            Stop();
            break;
        case TransportCommand::Play:
            // The play key of a transcription player plays and pauses.
            TogglePlay();
            break;
        case TransportCommand::Rewind:
            SkipBack();
            break;
        case TransportCommand::Forward:
            SkipForward();
            break;
        case TransportCommand::Slower:
            Slower();
            break;
        case TransportCommand::Faster:
            Faster();
            break;
    }
}

void PlayerController::PedalDown(PedalAction action) {
    if (!HasFile()) return;
    switch (action) {
        case PedalAction::Play:
            // A held play pedal plays while down and pauses on release.
            m_playPedalDown = true;
            Play();
            break;
        case PedalAction::PlayPause:
            TogglePlay();
            break;
        case PedalAction::Rewind:
        case PedalAction::Forward: {
            if (m_cue != 0) break;  // one cue at a time: the first pedal down leads
            const bool resume = m_playing || m_playAfterCue;
            if (m_playing) {
                // Cueing is silent; the place being heard is where it starts.
                const double heard = Position();
                StopOutput();
                m_playing = false;
                m_pipeline.Seek(heard);
            }
            m_playAfterCue = resume;
            m_cue = action == PedalAction::Rewind ? -1 : 1;
            UpdateTimer();
            emit StateChanged();
            break;
        }
        case PedalAction::None:
            break;
    }
}

void PlayerController::PedalUp(PedalAction action) {
    if (!HasFile()) return;
    switch (action) {
        case PedalAction::Play:
            m_playPedalDown = false;
            // During a cue, releasing the play pedal only cancels the resume.
            if (m_cue != 0)
                m_playAfterCue = false;
            else
                Pause();
            break;
        case PedalAction::Rewind:
        case PedalAction::Forward: {
            const int dir = action == PedalAction::Rewind ? -1 : 1;
            // Only releasing the pedal that started the cue ends it.
            if (m_cue != dir) break;
            m_cue = 0;
            // Playback resumes if it was playing before the cue or the play pedal is still held.
            const bool resume = m_playAfterCue || m_playPedalDown;
            m_playAfterCue = false;
            UpdateTimer();
            if (resume)
                Play();
            else
                emit StateChanged();
            break;
        }
        case PedalAction::PlayPause:
        case PedalAction::None:
            break;
    }
}

void PlayerController::Tick(double seconds) {
    if (!HasFile()) return;
    if (m_cue != 0) {
        // A cue moves kCueRate source seconds per elapsed second in its direction, clamped to the
        // file.
        const double target =
            std::clamp(m_pipeline.Position() + m_cue * kCueRate * seconds, 0.0, Length());
        m_pipeline.Seek(target);
        emit PositionChanged(target);
        return;
    }
    if (!m_playing) return;
    // Waiting for the sink buffer to empty lets the last audio be heard; parking at Length makes
    // the next Play start over.
    if (m_pipeline.AtEnd() && m_sink->BufferedSeconds() <= 0.0) {
        // The end of the dictation: stop there, nothing to rewind for.
        StopOutput();
        m_playing = false;
        m_pipeline.Seek(Length());
        UpdateTimer();
        emit StateChanged();
    }
    emit PositionChanged(Position());
}

void PlayerController::UpdateTimer() {
    // The clock restarts only when the timer starts, so the first tick measures from then.
    const bool want = m_playing || m_cue != 0;
    if (want && !m_timer.isActive()) {
        m_clock.start();
        m_timer.start();
    } else if (!want) {
        m_timer.stop();
    }
}

void PlayerController::OnTimer() {
    // Real elapsed time keeps cue speed steady despite timer jitter.
    const double elapsed = m_clock.isValid() ? m_clock.restart() / 1000.0 : kTickMs / 1000.0;
    Tick(elapsed);
}

}  // namespace telvanto
