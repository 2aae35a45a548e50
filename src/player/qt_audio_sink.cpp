/*
 * Plays float frames on the desktop's default output by wrapping a pull callback in a read-only,
 * sequential QIODevice that QAudioSink reads from. Start picks a format (float if the device takes
 * it, otherwise 16-bit integer), sizes the buffer to kBufferSeconds, applies the stored volume and
 * starts pulling. Stop tears down both sink and device, and Start always calls it first, so a
 * second Start replaces the running stream. The volume is kept across restarts, and
 * BufferedSeconds reports how much handed-over sound the sink still holds.
 */
#include "player/qt_audio_sink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace telvanto {

namespace {

// Sound handed to the desktop ahead of time: enough to ride out a busy moment
// of the GUI thread, little enough that a speed change or pause is prompt.
constexpr double kBufferSeconds = 0.15;

// Feeds QAudioSink from the pull function, converting to the device's format.
class PullDevice : public QIODevice {
public:
    PullDevice(AudioSink::Pull pull, QAudioFormat format)
        : m_pull(std::move(pull)), m_format(format) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxlen) override {
        const int bytesPerFrame = m_format.bytesPerFrame();
        const int channels = m_format.channelCount();
        // One request is capped at 65536 frames, so the scratch buffer stays bounded whatever
        // maxlen QAudioSink asks for.
        const int frames = int(std::min<qint64>(maxlen / bytesPerFrame, 1 << 16));
        if (frames <= 0) return 0;
        m_buffer.resize(size_t(frames) * size_t(channels));
        const int got = m_pull(m_buffer.data(), frames);
        // When the pull function gives zero or fewer frames, QAudioSink gets no data from this
        // read.
        if (got <= 0) return 0;
        const size_t samples = size_t(got) * size_t(channels);
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            std::memcpy(data, m_buffer.data(), samples * sizeof(float));
        } else {
            // For Int16 output each sample is clamped to [-1, 1] and scaled, so 0.5 becomes 16384
            // and 1.5 becomes 32767.
            for (size_t i = 0; i < samples; ++i) {
                const float s = std::clamp(m_buffer[i], -1.0f, 1.0f);
                const qint16 v = qint16(std::lrint(s * 32767.0f));
                std::memcpy(data + i * sizeof v, &v, sizeof v);
            }
        }
        // Returns the bytes of the frames actually pulled, which may be fewer than were asked for.
        return qint64(got) * bytesPerFrame;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioSink::Pull m_pull;
    QAudioFormat m_format;
    std::vector<float> m_buffer;
};

QAudioFormat FormatFor(const QAudioDevice& device, int rate, int channels) {
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    // Float is tried first; the Int16 fallback is not checked here, so callers test the returned
    // format again.
    if (!device.isFormatSupported(format)) format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

}  // namespace

struct QtAudioSink::Impl {
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<PullDevice> device;
    QAudioFormat format;
};

QtAudioSink::QtAudioSink() : m_impl(std::make_unique<Impl>()) {}

QtAudioSink::~QtAudioSink() {
    Stop();
}

int QtAudioSink::SupportedRate(int rate, int channels) const {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // With no output device the requested rate comes back unchanged, and Start then fails with its
    // own message.
    if (device.isNull()) return rate;
    if (device.isFormatSupported(FormatFor(device, rate, channels))) return rate;
    // When the device cannot play the requested rate, its preferred rate is returned instead.
    return device.preferredFormat().sampleRate();
}

bool QtAudioSink::Start(int rate, int channels, Pull pull) {
    Stop();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        m_error = QStringLiteral("No sound output was found on this computer.");
        return false;
    }
    m_impl->format = FormatFor(device, rate, channels);
    if (!device.isFormatSupported(m_impl->format)) {
        m_error = QStringLiteral("The sound output \"%1\" cannot play %2 Hz sound.")
                      .arg(device.description())
                      .arg(rate);
        return false;
    }
    m_impl->sink = std::make_unique<QAudioSink>(device, m_impl->format);
    // bytesForDuration takes microseconds: 0.15 s at 44100 Hz stereo float is 6615 frames of 8
    // bytes, or 52920 bytes.
    m_impl->sink->setBufferSize(
        qsizetype(m_impl->format.bytesForDuration(qint64(kBufferSeconds * 1e6))));
    // A volume set before Start is applied here, so it holds across every restart.
    m_impl->sink->setVolume(float(m_volume));
    m_impl->device = std::make_unique<PullDevice>(std::move(pull), m_impl->format);
    m_impl->device->open(QIODevice::ReadOnly);
    m_impl->sink->start(m_impl->device.get());
    if (m_impl->sink->error() != QAudio::NoError) {
        m_error = QStringLiteral("The sound output \"%1\" could not be opened.")
                      .arg(device.description());
        Stop();
        return false;
    }
    m_error.clear();
    return true;
}

void QtAudioSink::Stop() {
    // The sink is stopped and released before the device it pulls from.
    if (m_impl->sink) m_impl->sink->stop();
    m_impl->sink.reset();
    m_impl->device.reset();
}

bool QtAudioSink::Running() const {
    return m_impl->sink != nullptr;
}

void QtAudioSink::SetVolume(double volume) {
    m_volume = std::clamp(volume, 0.0, 1.0);
    if (m_impl->sink) m_impl->sink->setVolume(float(m_volume));
}

double QtAudioSink::BufferedSeconds() const {
    if (!m_impl->sink) return 0;
    // Bytes held are the buffer size minus the free space; durationForBytes gives microseconds,
    // hence the division by 1e6.
    const qsizetype held = m_impl->sink->bufferSize() - m_impl->sink->bytesFree();
    if (held <= 0) return 0;
    return double(m_impl->format.durationForBytes(qint32(held))) / 1e6;
}

}  // namespace telvanto
