/*
 * Pulls decoded audio through a SoundTouch time-stretcher so it plays at 50 to 200 % without a
 * change of pitch. Decoded samples collect in m_pending, with m_pendingStart marking the first one
 * not yet handed on; at 100 % Render copies straight from there, otherwise it feeds them to the
 * stretcher and takes stretched frames back. Seek, a switch between the two paths, and Close each
 * empty pending samples and the stretcher together, so the position stays consistent.
 */
#include "player/playback_pipeline.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace telvanto {

// Rounds half up onto the grid after clamping: 87 gives (87+2)/5*5 = 85, 88 gives 90, 300 gives
// 200.
int ClampSpeed(int percent) {
    percent = std::clamp(percent, kMinSpeed, kMaxSpeed);
    return (percent + kSpeedStep / 2) / kSpeedStep * kSpeedStep;
}

PlaybackPipeline::PlaybackPipeline() = default;
PlaybackPipeline::~PlaybackPipeline() = default;

// The stretcher takes the decoder's rate, which already reflects outputRate; the speed set before
// the open carries over.
bool PlaybackPipeline::Open(const QString& path, int outputRate) {
    Close();
    m_decoder.SetOutputRate(outputRate);
    if (!m_decoder.Open(path)) return false;
    m_stretch = std::make_unique<soundtouch::SoundTouch>();
    m_stretch->setSampleRate(uint(m_decoder.SampleRate()));
    m_stretch->setChannels(uint(m_decoder.Channels()));
    // Speech: short sequences keep syllables crisp; quick seek keeps the CPU
    // low enough to run beside a word processor all day.
    m_stretch->setSetting(SETTING_SEQUENCE_MS, 40);
    m_stretch->setSetting(SETTING_SEEKWINDOW_MS, 15);
    m_stretch->setSetting(SETTING_OVERLAP_MS, 8);
    m_stretch->setSetting(SETTING_USE_QUICKSEEK, 1);
    m_stretch->setTempo(m_speed / 100.0);
    return true;
}

void PlaybackPipeline::Close() {
    m_decoder.Close();
    m_stretch.reset();
    m_pending.clear();
    m_pendingStart = 0;
    m_flushed = false;
}

double PlaybackPipeline::Length() const {
    return SampleRate() > 0 ? double(m_decoder.LengthFrames()) / SampleRate() : 0;
}

// Counts back from the decoder: pending frames are not yet given out, and when stretching,
// SoundTouch's unprocessed input and its ready output, scaled back by the speed, are subtracted
// too. At 150 %: decoder 10000, 200 pending, 300 unprocessed, 400 ready gives 10000-200-300-600 =
// 8900.
int64_t PlaybackPipeline::PositionFrames() const {
    const int channels = std::max(1, Channels());
    int64_t pos = m_decoder.PositionFrames() -
                  int64_t((m_pending.size() - m_pendingStart) / size_t(channels));
    if (m_stretch && m_speed != 100) {
        pos -= m_stretch->numUnprocessedSamples();
        pos -= int64_t(std::llround(m_stretch->numSamples() * (m_speed / 100.0)));
    }
    return std::max<int64_t>(0, pos);
}

double PlaybackPipeline::Position() const {
    return SampleRate() > 0 ? double(PositionFrames()) / SampleRate() : 0;
}

void PlaybackPipeline::SetSpeed(int percent) {
    percent = ClampSpeed(percent);
    if (percent == m_speed) return;
    // With no file open the speed is only stored; Open applies it.
    if (!IsOpen()) {
        m_speed = percent;
        return;
    }
    const bool wasStretching = m_speed != 100;
    const bool stretching = percent != 100;
    if (wasStretching != stretching) {
        // Frames inside the stretcher were made for the other path: start
        // again from the frame the listener is at.
        const int64_t at = PositionFrames();
        m_speed = percent;
        m_stretch->setTempo(m_speed / 100.0);
        m_decoder.Seek(at);
        m_stretch->clear();
        m_pending.clear();
        m_pendingStart = 0;
        m_flushed = false;
        return;
    }
    m_speed = percent;
    m_stretch->setTempo(m_speed / 100.0);
}

// Negative times seek to 0. Buffers are emptied even if the decoder's seek fails.
bool PlaybackPipeline::Seek(double seconds) {
    if (!IsOpen()) return false;
    const bool ok = m_decoder.Seek(int64_t(std::llround(std::max(0.0, seconds) * SampleRate())));
    m_stretch->clear();
    m_pending.clear();
    m_pendingStart = 0;
    m_flushed = false;
    return ok;
}

bool PlaybackPipeline::Refill() {
    // Consumed samples are dropped from the front before decoding more, so m_pending holds only
    // unused samples.
    if (m_pendingStart > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(m_pendingStart));
        m_pendingStart = 0;
    }
    return m_decoder.Decode(m_pending) > 0;
}

bool PlaybackPipeline::AtEnd() const {
    if (!IsOpen()) return true;
    return m_decoder.AtEnd() && m_pendingStart >= m_pending.size() &&
           (m_speed == 100 || (m_flushed && m_stretch->numSamples() == 0));
}

int PlaybackPipeline::Render(float* out, int frames) {
    if (!IsOpen() || frames <= 0) return 0;
    const size_t channels = size_t(Channels());
    int done = 0;
    if (m_speed == 100) {
        while (done < frames) {
            size_t have = (m_pending.size() - m_pendingStart) / channels;
            if (have == 0) {
                if (!Refill()) break;
                continue;
            }
            const size_t take = std::min(have, size_t(frames - done));
            std::memcpy(out + size_t(done) * channels, m_pending.data() + m_pendingStart,
                        take * channels * sizeof(float));
            m_pendingStart += take * channels;
            done += int(take);
        }
        return done;
    }
    // Ready output is taken first, then all pending input is fed in. Once the decoder is
    // exhausted, flush pushes out the stretcher's tail, which the next pass collects before the
    // loop stops.
    while (done < frames) {
        const uint got =
            m_stretch->receiveSamples(out + size_t(done) * channels, uint(frames - done));
        done += int(got);
        if (done >= frames) break;
        if (m_flushed) break;  // everything has come out
        if (m_pendingStart >= m_pending.size() && !Refill()) {
            m_stretch->flush();
            m_flushed = true;
            continue;
        }
        const size_t have = (m_pending.size() - m_pendingStart) / channels;
        m_stretch->putSamples(m_pending.data() + m_pendingStart, uint(have));
        m_pendingStart += have * channels;
    }
    return done;
}

}  // namespace telvanto
