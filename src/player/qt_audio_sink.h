#pragma once

#include "player/audio_sink.h"

#include <memory>

namespace telvanto {

// The desktop's default sound output through QtMultimedia (QAudioSink in
// pull mode), with a short buffer so a speed change is heard at once.
class QtAudioSink : public AudioSink {
public:
    QtAudioSink();
    ~QtAudioSink() override;
    int SupportedRate(int rate, int channels) const override;
    bool Start(int rate, int channels, Pull pull) override;
    void Stop() override;
    bool Running() const override;
    void SetVolume(double volume) override;
    double BufferedSeconds() const override;
    QString ErrorText() const override { return m_error; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QString m_error;
    double m_volume = 1.0;
};

}  // namespace telvanto
