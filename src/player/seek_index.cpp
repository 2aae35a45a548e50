#include "player/seek_index.h"

#include <QFile>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

namespace telvanto {

namespace {

// Entries are handed over in batches: one lock per batch, not per packet.
constexpr std::size_t kBatch = 128;
// A seek starts at the entry before its target and decodes the rest of the
// way (under a millisecond for a quarter of a second of speech): four
// entries a second keep the index small, and handing it over cheap.
constexpr int kEntriesPerSecond = 4;

}  // namespace

void SeekIndexer::Start(const QString& path, int stream) {
    Stop();
    m_cancel = false;
    m_done = false;
    {
        std::lock_guard lock(m_mutex);
        m_found.clear();
        m_reached = INT64_MIN;
    }
    m_thread = std::thread(&SeekIndexer::Run, this, QFile::encodeName(path), stream);
}

void SeekIndexer::Stop() {
    m_cancel = true;
    if (m_thread.joinable()) m_thread.join();
}

void SeekIndexer::WaitFor(int64_t timestamp, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    m_progress.wait_for(lock, limit, [&] { return m_done || m_reached >= timestamp; });
}

void SeekIndexer::TakeNew(std::vector<Entry>& out) {
    std::lock_guard lock(m_mutex);
    out.insert(out.end(), m_found.begin(), m_found.end());
    m_found.clear();
}

void SeekIndexer::Run(const QByteArray& path, int stream) {
    // The same demuxer the decoder uses, so that positions and timestamps
    // are the very ones its own reading would find.
    AVFormatContext* format = avformat_alloc_context();
    AVPacket* packet = av_packet_alloc();
    std::vector<Entry> batch;
    // Cancelling is seen between packets: a voice file is local, and the
    // probing before the first packet reads a few frames only.
    if (format && packet) {
        if (avformat_open_input(&format, path.constData(), nullptr, nullptr) == 0 && !m_cancel &&
            avformat_find_stream_info(format, nullptr) >= 0 && stream < int(format->nb_streams)) {
            const int64_t spacing = av_rescale_q(1, AVRational{1, kEntriesPerSecond},
                                                 format->streams[stream]->time_base);
            int64_t last = INT64_MIN;
            while (!m_cancel && av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == stream && packet->pos >= 0 &&
                    packet->dts != AV_NOPTS_VALUE && (packet->flags & AV_PKT_FLAG_KEY) &&
                    (last == INT64_MIN || packet->dts - last >= spacing)) {
                    batch.push_back({packet->pos, packet->dts, packet->size});
                    last = packet->dts;
                }
                av_packet_unref(packet);
                if (batch.size() >= kBatch) Publish(batch, false);
            }
        }
    }
    av_packet_free(&packet);
    avformat_close_input(&format);  // also frees a context that failed to open
    Publish(batch, true);
}

void SeekIndexer::Publish(std::vector<Entry>& batch, bool done) {
    {
        std::lock_guard lock(m_mutex);
        if (!batch.empty()) m_reached = batch.back().timestamp;
        m_found.insert(m_found.end(), batch.begin(), batch.end());
        if (done) m_done = true;
    }
    batch.clear();
    m_progress.notify_all();
}

}  // namespace telvanto
