/*
 * Builds test sound fixtures in memory and writes them out: WAV files with a hand-made 44-byte
 * header over 16-bit PCM or 8-bit companded samples, headerless 4-bit ADPCM, and conversions
 * through an external ffmpeg. Float samples pass through ToPcm before any encoding, so every coder
 * sees the same clamped 16-bit values. DominantFrequency measures a decoded result with a Goertzel
 * scan, letting tests check that a tone survived a format round trip.
 */
#include "player/audio_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace telvanto::test {

namespace {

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

// The header always describes one channel, so block align is bits/8 and the byte rate is
// rate*blockAlign: at 8000 Hz and 16 bits that is 2 and 16000. The RIFF size 36+data counts
// everything after its own field.
QByteArray WavHeader(int format, int bits, int rate, uint32_t dataBytes) {
    QByteArray h;
    const int blockAlign = bits / 8;
    h.append("RIFF");
    Put32(h, 36 + dataBytes);
    h.append("WAVEfmt ");
    Put32(h, 16);
    Put16(h, uint16_t(format));
    Put16(h, 1);
    Put32(h, uint32_t(rate));
    Put32(h, uint32_t(rate * blockAlign));
    Put16(h, uint16_t(blockAlign));
    Put16(h, uint16_t(bits));
    h.append("data");
    Put32(h, dataBytes);
    return h;
}

// G.711 encoders as the classic reference implementation writes them.
int Segment(int value, const int* ends) {
    // Returns 8 when the value is above every end, which callers turn into the largest code.
    int seg = 0;
    while (seg < 8 && value > ends[seg]) ++seg;
    return seg;
}

uint8_t MuLaw(int16_t pcm) {
    static const int kEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
    // Example: pcm 0 gives v 0, plus the bias 33 is 33, segment 0, mantissa (33>>1)&0x0F = 0, so
    // the byte is 0^0xFF = 0xFF.
    int v = pcm >> 2;
    int mask = 0xFF;
    if (v < 0) {
        v = -v;
        mask = 0x7F;
    }
    v = std::min(v, 8159) + (0x84 >> 2);
    const int seg = Segment(v, kEnds);
    if (seg >= 8) return uint8_t(0x7F ^ mask);
    return uint8_t(((seg << 4) | ((v >> (seg + 1)) & 0x0F)) ^ mask);
}

uint8_t ALaw(int16_t pcm) {
    static const int kEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int v = pcm >> 3;
    int mask = 0xD5;
    if (v < 0) {
        mask = 0x55;
        // Negatives map to -v-1, so pcm -8 (v -1) becomes 0 and encodes as 0x55, next to 0xD5 for
        // pcm 0.
        v = -v - 1;
    }
    const int seg = Segment(v, kEnds);
    if (seg >= 8) return uint8_t(0x7F ^ mask);
    const int mantissa = seg < 2 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F;
    return uint8_t(((seg << 4) | mantissa) ^ mask);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

int16_t ToPcm(float s) {
    // 0.5*32767 = 16383.5 rounds to 16384 under the default rounding mode; out-of-range floats
    // clip to ±32767.
    return int16_t(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
}

}  // namespace

std::vector<float> Tone(double hz, double seconds, int rate) {
    // The sample count is truncated: 10 s at 8000 Hz gives 80000.
    std::vector<float> v(size_t(seconds * rate));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return v;
}

bool WriteWav(const QString& path, const std::vector<float>& mono, int rate, WavCoding coding) {
    QByteArray data;
    for (float s : mono) {
        const int16_t pcm = ToPcm(s);
        switch (coding) {
            case WavCoding::Pcm16:
                Put16(data, uint16_t(pcm));
                break;
            case WavCoding::MuLaw:
                data.append(char(MuLaw(pcm)));
                break;
            case WavCoding::ALaw:
                data.append(char(ALaw(pcm)));
                break;
        }
    }
    // The format tag follows the coding: 1 for PCM, 6 for A-law, 7 for mu-law.
    const int format = coding == WavCoding::Pcm16 ? 1 : coding == WavCoding::ALaw ? 6 : 7;
    const int bits = coding == WavCoding::Pcm16 ? 16 : 8;
    return WriteFile(path, WavHeader(format, bits, rate, uint32_t(data.size())) + data);
}

bool WriteRampWav(const QString& path, int frames, int rate) {
    QByteArray data;
    // Values wrap at 32768 back to 0, so frame 32768 is stored as 0.
    for (int i = 0; i < frames; ++i) Put16(data, uint16_t(i % 32768));
    return WriteFile(path, WavHeader(1, 16, rate, uint32_t(data.size())) + data);
}

bool WriteVox(const QString& path, const std::vector<float>& mono) {
    static const int kSteps[49] = {
        16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
        80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
        408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
    static const int kAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    int predictor = 0;
    int index = 0;
    // Each sample is rebuilt the way a decoder would, so predictor and index track the decoder.
    // Example from rest: a sample of 0.5 gives target 1024, step 16, code 7, delta 2+16+8+4=30,
    // predictor 30, index 8.
    auto encode = [&](float s) {
        const int target = ToPcm(s) >> 4;  // 12-bit samples
        const int step = kSteps[index];
        int diff = target - predictor;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        int delta = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            delta += step;
        }
        if (diff >= step >> 1) {
            code |= 2;
            diff -= step >> 1;
            delta += step >> 1;
        }
        if (diff >= step >> 2) {
            code |= 1;
            delta += step >> 2;
        }
        // The predictor stays within the 12-bit range and the index within the 49 steps.
        predictor = std::clamp(predictor + ((code & 8) ? -delta : delta), -2048, 2047);
        index = std::clamp(index + kAdjust[code & 7], 0, 48);
        return code;
    };
    QByteArray data;
    // Two samples go into each byte, so an odd last sample is dropped.
    for (size_t i = 0; i + 1 < mono.size(); i += 2) {
        const int hi = encode(mono[i]);
        const int lo = encode(mono[i + 1]);
        data.append(char((hi << 4) | lo));
    }
    return WriteFile(path, data);
}

QString FfmpegProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

bool FfmpegConvert(const QString& wavIn, const QString& out, const QStringList& args) {
    const QString ffmpeg = FfmpegProgram();
    if (ffmpeg.isEmpty()) return false;
    QProcess p;
    p.start(ffmpeg, QStringList{"-hide_banner", "-loglevel", "error", "-y", "-i", wavIn} + args +
                        QStringList{out});
    // Success needs a normal exit with code 0 within 60 s and the output file present.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit &&
           p.exitCode() == 0 && QFile::exists(out);
}

double DominantFrequency(const std::vector<float>& samples, int channels, int rate, double lo,
                         double hi) {
    const size_t frames = samples.size() / size_t(channels);
    // One second of frames, or all of them if shorter, centered: 80000 frames at 8000 Hz start at
    // 36000.
    const size_t window = std::min<size_t>(size_t(rate), frames);
    const size_t start = (frames - window) / 2;
    double best = 0;
    double bestPower = -1;
    for (double f = lo; f <= hi; f += 1.0) {
        // Goertzel: the power of one frequency without a whole FFT.
        const double coeff = 2 * std::cos(2 * std::numbers::pi * f / rate);
        double s1 = 0, s2 = 0;
        for (size_t i = 0; i < window; ++i) {
            const double s0 = samples[(start + i) * size_t(channels)] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        // The comparison is strictly greater, so on a tie the lower frequency is kept.
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

std::vector<float> IndexRamp(int frames) {
    std::vector<float> v(static_cast<size_t>(frames));
    // Values lie in [0,1): frame 32769 gives 1/32768.
    for (int i = 0; i < frames; ++i) v[size_t(i)] = float(i % 32768) / 32768.0f;
    return v;
}

}  // namespace telvanto::test
