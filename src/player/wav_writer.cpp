/*
 * Builds a 16-bit PCM WAV file in a QSaveFile. Open writes a 44-byte header with zero sizes, Write
 * appends converted samples and counts their bytes, and Finish seeks back to rewrite the header
 * with the real size before it commits. Calls must come in that order: Open, any number of Write
 * calls, then Finish; most failures leave a message for Error.
 */
#include "player/wav_writer.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace telvanto {

namespace {

// A RIFF chunk size is 32 bits; longer output would wrap and corrupt the file.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

void Put16(QByteArray& b, uint16_t v) {
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}
void Put32(QByteArray& b, uint32_t v) {
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

}  // namespace

bool WavWriter::Open(const QString& path, int rate, int channels) {
    m_file.setFileName(path);
    m_rate = rate;
    m_channels = channels;
    m_dataBytes = 0;
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("Cannot write \"%1\": %2").arg(path, m_file.errorString());
        return false;
    }
    return WriteHeader(0);
}

bool WavWriter::WriteHeader(uint32_t dataBytes) {
    QByteArray h;
    h.append("RIFF");
    // The RIFF size counts everything after its own first 8 bytes: the remaining 36 header bytes
    // plus the data.
    Put32(h, 36 + dataBytes);
    h.append("WAVEfmt ");
    Put32(h, 16);
    Put16(h, 1);  // PCM
    Put16(h, uint16_t(m_channels));
    Put32(h, uint32_t(m_rate));
    // Bytes per second here and bytes per frame below, at two bytes per sample: 8000 Hz mono gives
    // 16000 and 2.
    Put32(h, uint32_t(m_rate * m_channels * 2));
    Put16(h, uint16_t(m_channels * 2));
    Put16(h, 16);
    h.append("data");
    Put32(h, dataBytes);
    if (m_file.write(h) != h.size()) {
        m_error =
            QStringLiteral("Cannot write \"%1\": %2").arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    return true;
}

bool WavWriter::Write(const float* frames, int count) {
    const size_t samples = size_t(count) * size_t(m_channels);
    // Checked before converting, so nothing is written past the 32-bit limit; frames holds count
    // times channels interleaved samples.
    if (m_dataBytes + samples * 2 > kMaxDataBytes) {
        m_error = QStringLiteral("The output is too long for a WAV file.");
        return false;
    }
    std::vector<char> bytes(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const float s = std::clamp(frames[i], -1.0f, 1.0f);
        qToLittleEndian(int16_t(std::lrint(s * 32767.0f)), bytes.data() + i * 2);
    }
    if (m_file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        m_error =
            QStringLiteral("Cannot write \"%1\": %2").arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    m_dataBytes += bytes.size();
    return true;
}

bool WavWriter::Finish() {
    // Also false after a failed Open or a second Finish, since commit closes the file.
    if (!m_file.isOpen()) return false;
    if (!m_file.seek(0) || !WriteHeader(uint32_t(m_dataBytes))) return false;
    if (!m_file.commit()) {
        m_error =
            QStringLiteral("Cannot write \"%1\": %2").arg(m_file.fileName(), m_file.errorString());
        return false;
    }
    return true;
}

}  // namespace telvanto
