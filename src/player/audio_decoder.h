#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace telvanto {

// Decodes a voice file into interleaved 32-bit float samples with FFmpeg's
// libraries: any container and codec libavformat/libavcodec know (WAV with PCM,
// G.711 or IMA ADPCM, MP3, MP4/M4A, WMA, Ogg, DSS, MPEG), plus headerless
// Dialogic ADPCM ".vox" files, which have no container to probe.
//
// Output: the source's sample rate unless SetOutputRate asked for another, and
// one channel for a mono source, two for anything else (more channels are
// mixed down: dictation is speech, and the player's output has two at most).
//
// Positions are counted in output frames from the start of the file. Seek is
// exact: the decoder starts at the packet before the target and drops the
// frames that lie before it, so a seek to 12.5 s returns the frame at 12.5 s
// whatever the codec's packet size. A file whose format has no index of its
// own (MP3) has one built on a thread of its own from Open on, so that a long
// seek need not read the file up to its target; Close stops that thread.
class AudioDecoder {
public:
    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // 0 keeps the source's rate. Takes effect at the next Open.
    void SetOutputRate(int rate) { m_wantedRate = rate; }

    // False when the file cannot be played; Error() then says why in words
    // fit for the user. Bad input never crashes: FFmpeg reads it.
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const;
    const QString& Error() const { return m_error; }

    int SampleRate() const { return m_rate; }
    int Channels() const { return m_channels; }
    // Frames of the whole file as the container states it (estimated for
    // streams without a length); 0 when unknown.
    int64_t LengthFrames() const { return m_lengthFrames; }
    // The frame the next Decode starts with.
    int64_t PositionFrames() const { return m_position; }

    // Appends the next decoded frames to `out` (interleaved); the number of
    // frames appended, 0 at the end of the file. A damaged packet is skipped.
    int Decode(std::vector<float>& out);
    // The next Decode starts at `frame` (clamped to the file).
    bool Seek(int64_t frame);
    bool AtEnd() const { return m_eof; }

    // Whether the background seek index has been read to the end of the
    // file (false while it is being built and for formats that need none).
    bool SeekIndexComplete() const;
    // Bytes the decoder itself has read from a container file since Open
    // (0 for headerless ADPCM): what a seek costs, for measuring.
    int64_t BytesRead() const;

private:
    // Adds what the background reader has found to the demuxer's index.
    // `timestamp`: the seek's target, which the reader is waited for briefly.
    void TakeSeekIndex(int64_t timestamp);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QString m_error;
    int m_wantedRate = 0;
    int m_rate = 0;
    int m_channels = 0;
    int64_t m_lengthFrames = 0;
    int64_t m_position = 0;
    int64_t m_dropUntil = -1;  // frames before this one are dropped after a seek
    bool m_eof = false;
};

}  // namespace telvanto
