#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace telvanto {

// Where the player's sound goes. The sink pulls: whenever it can take sound
// it calls the pull function for interleaved 32-bit float frames; the
// function returns how many it wrote, fewer at the end of the file.
//
// Start and Stop begin and end one stretch of playing; Stop drops whatever
// the sink still holds, so after a pause or a jump nothing stale is heard.
class AudioSink {
public:
    using Pull = std::function<int(float* out, int frames)>;

    virtual ~AudioSink() = default;
    // The rate to decode to: `rate` when the output takes it, else its own.
    virtual int SupportedRate(int rate, int channels) const = 0;
    // False when there is no sound output; ErrorText() says why.
    virtual bool Start(int rate, int channels, Pull pull) = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    // 0.0 (silent) to 1.0 (full).
    virtual void SetVolume(double volume) = 0;
    // Seconds of sound pulled but not yet heard.
    virtual double BufferedSeconds() const = 0;
    virtual QString ErrorText() const = 0;
};

// A sink without a device: it pulls only when its owner calls Consume, so
// tests step playback by hand and the benchmark drives it in real time.
class NullAudioSink : public AudioSink {
public:
    int SupportedRate(int rate, int) const override { return rate; }
    bool Start(int rate, int channels, Pull pull) override {
        m_rate = rate;
        m_channels = channels;
        m_pull = std::move(pull);
        m_running = true;
        ++starts;
        return true;
    }
    void Stop() override {
        m_running = false;
        m_pull = nullptr;
    }
    bool Running() const override { return m_running; }
    void SetVolume(double v) override { volume = v; }
    double BufferedSeconds() const override { return 0; }
    QString ErrorText() const override { return {}; }

    // Pulls `frames` frames as a sound card would; the frames delivered.
    int Consume(int frames) {
        if (!m_running || !m_pull) return 0;
        m_buffer.resize(size_t(frames) * size_t(m_channels > 0 ? m_channels : 1));
        const int got = m_pull(m_buffer.data(), frames);
        consumed += got;
        return got;
    }
    const std::vector<float>& LastBuffer() const { return m_buffer; }
    int Rate() const { return m_rate; }

    double volume = 1.0;
    long long consumed = 0;
    int starts = 0;

private:
    Pull m_pull;
    std::vector<float> m_buffer;
    int m_rate = 0;
    int m_channels = 0;
    bool m_running = false;
};

}  // namespace telvanto
