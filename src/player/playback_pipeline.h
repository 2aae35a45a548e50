#pragma once

#include "player/audio_decoder.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace telvanto {

// Speeds the player offers, in percent of normal speed, and its step.
inline constexpr int kMinSpeed = 50;
inline constexpr int kMaxSpeed = 200;
inline constexpr int kSpeedStep = 5;
// `percent` moved onto the 5 % grid between 50 % and 200 %.
int ClampSpeed(int percent);

// Decode and time-stretch as one pull pipeline: Render fills a buffer with the
// next frames of the voice file played at the current speed, pitch unchanged
// (SoundTouch's WSOLA, set up for speech). No audio device is involved, so the
// same pipeline feeds the sound card, renders a file offline and runs in tests.
//
// At 100 % the decoded frames pass through untouched. Position() is the
// source position of the next frame Render gives: frames still inside the
// stretcher are not yet played, so they are not counted.
class PlaybackPipeline {
public:
    PlaybackPipeline();
    ~PlaybackPipeline();
    PlaybackPipeline(const PlaybackPipeline&) = delete;
    PlaybackPipeline& operator=(const PlaybackPipeline&) = delete;

    // `outputRate` 0 keeps the file's rate. False: Error() says why.
    bool Open(const QString& path, int outputRate = 0);
    void Close();
    bool IsOpen() const { return m_decoder.IsOpen(); }
    const QString& Error() const { return m_decoder.Error(); }

    int SampleRate() const { return m_decoder.SampleRate(); }
    int Channels() const { return m_decoder.Channels(); }
    double Length() const;    // seconds
    double Position() const;  // seconds of the source

    int Speed() const { return m_speed; }
    // Takes effect with the next frame Render gives.
    void SetSpeed(int percent);
    // The next Render starts at `seconds` of the source (clamped to the file).
    bool Seek(double seconds);

    // Writes up to `frames` interleaved frames to `out`; fewer only at the
    // end of the file, 0 once everything has been given.
    int Render(float* out, int frames);
    bool AtEnd() const;

private:
    // Decodes more into m_pending; false at the end of the file.
    bool Refill();
    int64_t PositionFrames() const;

    AudioDecoder m_decoder;
    std::unique_ptr<soundtouch::SoundTouch> m_stretch;
    std::vector<float> m_pending;  // decoded frames not yet handed on
    size_t m_pendingStart = 0;     // first unused sample in m_pending
    int m_speed = 100;
    bool m_flushed = false;  // the stretcher was told the input ended
};

}  // namespace telvanto
