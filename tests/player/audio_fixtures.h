#pragma once

// Sound files the player tests make for themselves: WAV written here byte by
// byte (PCM, G.711 mu-law and A-law), headerless Dialogic ADPCM, and other
// formats through the ffmpeg program when it is installed.

#include <QByteArray>
#include <QString>

#include <vector>

namespace telvanto::test {

enum class WavCoding { Pcm16, MuLaw, ALaw };

// `seconds` of a sine tone at `hz`, amplitude 0.5.
std::vector<float> Tone(double hz, double seconds, int rate);
// A ramp whose every sample is its own index modulo 32768 (as 16-bit PCM),
// so a decoded sample tells where it came from.
std::vector<float> IndexRamp(int frames);

bool WriteWav(const QString& path, const std::vector<float>& mono, int rate, WavCoding coding);
// The raw 16-bit samples of a ramp, bit-exact (no float rounding).
bool WriteRampWav(const QString& path, int frames, int rate);
// Dialogic (OKI) 4-bit ADPCM, high nibble first, no header.
bool WriteVox(const QString& path, const std::vector<float>& mono);

// The ffmpeg program, or "" when it is not installed.
QString FfmpegProgram();
// Converts `wavIn` to `out` with extra ffmpeg arguments; false on failure.
bool FfmpegConvert(const QString& wavIn, const QString& out, const QStringList& args);

// The strongest frequency between `lo` and `hi` Hz (1 Hz steps) in the
// first channel of `samples` (interleaved, `channels`), measured over the
// middle second.
double DominantFrequency(const std::vector<float>& samples, int channels, int rate, double lo = 200,
                         double hi = 1000);

}  // namespace telvanto::test
