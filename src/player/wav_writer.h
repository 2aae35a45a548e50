#pragma once

#include <QSaveFile>
#include <QString>

#include <cstdint>

namespace telvanto {

// Writes 16-bit PCM WAV from float frames: what the offline renderer hands to
// the user. The file appears only when Finish has filled in the header's sizes:
// until then it is written beside its place, so a failed render leaves the
// old file as it was and no half file behind.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const QString& path, int rate, int channels);
    bool Write(const float* frames, int count);
    bool Finish();
    const QString& Error() const { return m_error; }

private:
    bool WriteHeader(uint32_t dataBytes);
    QSaveFile m_file;
    QString m_error;
    int m_rate = 0;
    int m_channels = 0;
    uint64_t m_dataBytes = 0;
};

}  // namespace telvanto
