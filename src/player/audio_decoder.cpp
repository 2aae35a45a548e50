#include "player/audio_decoder.h"

#include "player/seek_index.h"
#include "player/voice_formats.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace telvanto {

namespace {

QString AvErrorText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Bytes of headerless ADPCM handed to the decoder at a time: 1024 bytes are
// 2048 samples, a quarter of a second at 8 kHz.
constexpr qint64 kRawPacketBytes = 1024;

// How long a seek waits for the background index to reach its target
// before it reads the rest of the way itself.
constexpr int kSeekIndexWaitMs = 300;

bool StartsWithRiff(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == "RIFF";
}

}  // namespace

struct AudioDecoder::Impl {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    int64_t startTime = 0;  // the stream's first timestamp, in timeBase
    bool inputDone = false;
    // Headerless ADPCM: the file itself and where the next packet starts.
    QFile raw;
    qint64 rawOffset = 0;
    // What the resampler was set up for; a frame that differs sets it up anew.
    int swrRate = 0;
    int swrFormat = -1;
    AVChannelLayout swrLayout{};
    std::vector<float> scratch;
    // The seek index built in the background for a format that has none;
    // its entries join the demuxer's own index at the next seek.
    SeekIndexer indexer;
    bool indexing = false;
    std::vector<SeekIndexer::Entry> found;

    ~Impl() {
        indexer.Stop();
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

AudioDecoder::AudioDecoder() = default;
AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::IsOpen() const {
    return m_impl != nullptr;
}

void AudioDecoder::Close() {
    m_impl.reset();
    m_rate = m_channels = 0;
    m_lengthFrames = m_position = 0;
    m_dropUntil = -1;
    m_eof = false;
}

bool AudioDecoder::Open(const QString& path) {
    Close();
    m_error.clear();
    const VoiceFormatSupport support = CheckVoiceFormat(path);
    if (!support.playable) {
        m_error = support.reason;
        return false;
    }
    const QFileInfo info(path);
    if (!info.isFile()) {
        m_error = QStringLiteral("The voice file \"%1\" was not found.").arg(path);
        return false;
    }
    auto impl = std::make_unique<Impl>();
    const AVCodec* decoder = nullptr;
    double seconds = 0;
    const bool raw = support.rawDialogicAdpcm && !StartsWithRiff(path);
    if (raw) {
        impl->raw.setFileName(path);
        if (!impl->raw.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("The voice file \"%1\" could not be read.").arg(path);
            return false;
        }
        decoder = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_OKI);
        impl->timeBase = AVRational{1, kVoxSampleRate};
        seconds = double(impl->raw.size()) * 2 / kVoxSampleRate;
    } else {
        const QByteArray name = QFile::encodeName(path);
        int rc = avformat_open_input(&impl->format, name.constData(), nullptr, nullptr);
        if (rc < 0) {
            m_error = QStringLiteral("\"%1\" is not a sound file the player knows (%2).")
                          .arg(info.fileName(), AvErrorText(rc));
            return false;
        }
        rc = avformat_find_stream_info(impl->format, nullptr);
        if (rc < 0) {
            m_error = QStringLiteral("\"%1\" could not be read as a sound file (%2).")
                          .arg(info.fileName(), AvErrorText(rc));
            return false;
        }
        impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (impl->stream < 0 || decoder == nullptr) {
            m_error = QStringLiteral("\"%1\" holds no sound that the player can decode.")
                          .arg(info.fileName());
            return false;
        }
        const AVStream* st = impl->format->streams[impl->stream];
        impl->timeBase = st->time_base;
        impl->startTime = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        if (st->duration > 0)
            seconds = double(st->duration) * av_q2d(st->time_base);
        else if (impl->format->duration > 0)
            seconds = double(impl->format->duration) / AV_TIME_BASE;
    }
    if (decoder == nullptr) {
        m_error = QStringLiteral("No decoder for \"%1\" is installed.").arg(info.fileName());
        return false;
    }
    impl->codec = avcodec_alloc_context3(decoder);
    if (impl->codec == nullptr) {
        m_error = QStringLiteral("Out of memory.");
        return false;
    }
    if (raw) {
        impl->codec->sample_rate = kVoxSampleRate;
        av_channel_layout_default(&impl->codec->ch_layout, 1);
    } else {
        avcodec_parameters_to_context(impl->codec, impl->format->streams[impl->stream]->codecpar);
    }
    impl->codec->pkt_timebase = impl->timeBase;
    const int rc = avcodec_open2(impl->codec, decoder, nullptr);
    if (rc < 0 || impl->codec->sample_rate <= 0 || impl->codec->ch_layout.nb_channels <= 0) {
        m_error = QStringLiteral("The sound in \"%1\" cannot be decoded (%2).")
                      .arg(info.fileName(), AvErrorText(rc < 0 ? rc : AVERROR_INVALIDDATA));
        return false;
    }
    impl->packet = av_packet_alloc();
    impl->frame = av_frame_alloc();
    if (impl->packet == nullptr || impl->frame == nullptr) {
        m_error = QStringLiteral("Out of memory.");
        return false;
    }
    m_rate = m_wantedRate > 0 ? m_wantedRate : impl->codec->sample_rate;
    m_channels = impl->codec->ch_layout.nb_channels == 1 ? 1 : 2;
    m_lengthFrames = std::max<int64_t>(0, int64_t(seconds * m_rate + 0.5));
    // An MP3 has no index: FFmpeg seeks in one by reading it up to the
    // target. Its index is built while the file plays. (The other formats
    // seek by their own means: an index would read them for nothing.)
    if (!raw && std::strcmp(impl->format->iformat->name, "mp3") == 0) {
        impl->indexer.Start(path, impl->stream);
        impl->indexing = true;
    }
    m_impl = std::move(impl);
    return true;
}

bool AudioDecoder::SeekIndexComplete() const {
    return m_impl && m_impl->indexer.Done();
}

int64_t AudioDecoder::BytesRead() const {
    if (!m_impl || !m_impl->format || !m_impl->format->pb) return 0;
    return m_impl->format->pb->bytes_read;
}

void AudioDecoder::TakeSeekIndex(int64_t timestamp) {
    Impl& d = *m_impl;
    if (!d.indexing) return;
    // The reader started at Open: it is ahead of a seek that would read
    // the same packets itself.
    d.indexer.WaitFor(timestamp, std::chrono::milliseconds(kSeekIndexWaitMs));
    const bool done = d.indexer.Done();  // before taking: nothing is found after it is set
    d.found.clear();
    d.indexer.TakeNew(d.found);
    AVStream* st = d.format->streams[d.stream];
    // Only what lies beyond the demuxer's own index is added: an entry at
    // the end is appended, one in the middle would move all after it.
    const int count = avformat_index_get_entries_count(st);
    int64_t last = count > 0 ? avformat_index_get_entry(st, count - 1)->timestamp : INT64_MIN;
    for (const SeekIndexer::Entry& e : d.found) {
        if (e.timestamp <= last) continue;
        if (av_add_index_entry(st, e.pos, e.timestamp, e.size, 0, AVINDEX_KEYFRAME) < 0) break;
        last = e.timestamp;
    }
    if (done) d.indexing = false;
}

bool AudioDecoder::Seek(int64_t frame) {
    if (!m_impl) return false;
    Impl& d = *m_impl;
    frame = std::max<int64_t>(0, frame);
    if (m_lengthFrames > 0) frame = std::min(frame, m_lengthFrames);
    bool ok = true;
    if (d.format == nullptr) {
        // Headerless ADPCM: two samples a byte, so the byte offset is exact;
        // the decoder starts afresh there, as a recorder's own player does.
        const int64_t sourceFrame = av_rescale(frame, kVoxSampleRate, m_rate);
        d.rawOffset = std::min<qint64>(sourceFrame / 2, d.raw.size());
        ok = d.raw.seek(d.rawOffset);
    } else {
        const int64_t ts = av_rescale_q(frame, AVRational{1, m_rate}, d.timeBase) + d.startTime;
        TakeSeekIndex(ts);
        if (av_seek_frame(d.format, d.stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(d.format, d.stream, INT64_MIN, ts, ts, 0) < 0) {
            // Not seekable at all: decode from the start and drop up to the target.
            ok = av_seek_frame(d.format, d.stream, d.startTime,
                               AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) >= 0;
        }
    }
    avcodec_flush_buffers(d.codec);
    swr_free(&d.swr);  // its delay line belongs to the old position
    d.swrRate = 0;
    d.inputDone = false;
    m_eof = false;
    m_position = frame;
    m_dropUntil = frame;
    return ok;
}

int AudioDecoder::Decode(std::vector<float>& out) {
    if (!m_impl || m_eof) return 0;
    Impl& d = *m_impl;
    // Bounded: a file whose every packet fails to decode ends instead of spinning.
    for (int guard = 0; guard < 100000; ++guard) {
        int rc = avcodec_receive_frame(d.codec, d.frame);
        if (rc == 0) {
            AVFrame* f = d.frame;
            if (d.swr == nullptr || d.swrRate != f->sample_rate || d.swrFormat != f->format ||
                av_channel_layout_compare(&d.swrLayout, &f->ch_layout) != 0) {
                swr_free(&d.swr);
                av_channel_layout_uninit(&d.swrLayout);
                AVChannelLayout in{};
                if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                    av_channel_layout_default(&in, f->ch_layout.nb_channels);
                else
                    av_channel_layout_copy(&in, &f->ch_layout);
                AVChannelLayout outLayout{};
                av_channel_layout_default(&outLayout, m_channels);
                const int sr =
                    swr_alloc_set_opts2(&d.swr, &outLayout, AV_SAMPLE_FMT_FLT, m_rate, &in,
                                        AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
                av_channel_layout_uninit(&in);
                av_channel_layout_uninit(&outLayout);
                if (sr < 0 || swr_init(d.swr) < 0) {
                    swr_free(&d.swr);
                    av_frame_unref(f);
                    continue;
                }
                d.swrRate = f->sample_rate;
                d.swrFormat = f->format;
                av_channel_layout_copy(&d.swrLayout, &f->ch_layout);
            }
            // Where this frame starts, for dropping what lies before a seek target.
            int64_t start = -1;
            if (f->best_effort_timestamp != AV_NOPTS_VALUE)
                start = av_rescale_q(f->best_effort_timestamp - d.startTime, d.timeBase,
                                     AVRational{1, m_rate});
            const int capacity = swr_get_out_samples(d.swr, f->nb_samples);
            if (capacity <= 0) {
                av_frame_unref(f);
                continue;
            }
            d.scratch.resize(size_t(capacity) * m_channels);
            uint8_t* dst = reinterpret_cast<uint8_t*>(d.scratch.data());
            int got = swr_convert(d.swr, &dst, capacity,
                                  const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            av_frame_unref(f);
            if (got <= 0) continue;
            int skip = 0;
            if (m_dropUntil >= 0) {
                if (start >= 0 && start < m_dropUntil)
                    skip = int(std::min<int64_t>(got, m_dropUntil - start));
                if (skip >= got) continue;
                m_dropUntil = -1;
            }
            const int kept = got - skip;
            out.insert(out.end(), d.scratch.begin() + ptrdiff_t(skip) * m_channels,
                       d.scratch.begin() + ptrdiff_t(got) * m_channels);
            m_position += kept;
            return kept;
        }
        if (rc == AVERROR_EOF) {
            // A resampler keeps a few frames in its delay line; they belong to the end.
            if (d.swr != nullptr && swr_get_delay(d.swr, m_rate) > 0) {
                const int capacity = int(swr_get_delay(d.swr, m_rate)) + 16;
                d.scratch.resize(size_t(capacity) * m_channels);
                uint8_t* dst = reinterpret_cast<uint8_t*>(d.scratch.data());
                const int got = swr_convert(d.swr, &dst, capacity, nullptr, 0);
                swr_free(&d.swr);
                if (got > 0 && m_dropUntil < 0) {
                    out.insert(out.end(), d.scratch.begin(),
                               d.scratch.begin() + ptrdiff_t(got) * m_channels);
                    m_position += got;
                    return got;
                }
            }
            m_eof = true;
            return 0;
        }
        if (rc != AVERROR(EAGAIN)) continue;  // a damaged frame: go on with the next
        if (d.inputDone) {
            // Drained but the decoder still wants input: nothing more will come.
            if (avcodec_send_packet(d.codec, nullptr) < 0) {
                m_eof = true;
                return 0;
            }
            continue;
        }
        if (d.format == nullptr) {
            const QByteArray bytes = d.raw.read(kRawPacketBytes);
            if (bytes.isEmpty()) {
                d.inputDone = true;
                avcodec_send_packet(d.codec, nullptr);
                continue;
            }
            if (av_new_packet(d.packet, int(bytes.size())) < 0) return 0;
            std::copy(bytes.begin(), bytes.end(), d.packet->data);
            d.packet->pts = d.packet->dts = d.rawOffset * 2;
            d.rawOffset += bytes.size();
        } else {
            rc = av_read_frame(d.format, d.packet);
            if (rc < 0) {
                d.inputDone = true;
                avcodec_send_packet(d.codec, nullptr);
                continue;
            }
            if (d.packet->stream_index != d.stream) {
                av_packet_unref(d.packet);
                continue;
            }
        }
        avcodec_send_packet(d.codec, d.packet);  // a packet it refuses is skipped
        av_packet_unref(d.packet);
    }
    m_eof = true;
    return 0;
}

}  // namespace telvanto
