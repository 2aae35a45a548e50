#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace telvanto {

// Where the packets of one audio stream begin, gathered on a thread of its
// own while the file plays. Some formats (MP3 among them) carry no index, and
// FFmpeg seeks in them by reading the file up to the target, which makes the
// first long seek in an hour of dictation slow; with this index at hand the
// seek goes to the place at once.
//
// Contract:
// - Start reads `path` with a demuxer and file handle of its own: nothing of
//   the caller's decoder is touched from the thread.
// - TakeNew hands over, from any thread, the entries found since the last
//   call, in file order (timestamps rising); Done tells that the whole file
//   has been read (or that reading it failed: what was found stays valid).
// - WaitFor waits, up to a limit, until the index reaches a timestamp or is
//   done: the reader is ahead of a seek that would read the same packets.
// - Stop, and the destructor, cancel the reading and wait for the thread; it
//   notices within one packet.
class SeekIndexer {
public:
    struct Entry {
        int64_t pos;        // byte position of the packet in the file
        int64_t timestamp;  // its decoding timestamp, in the stream's time base
        int size;
    };

    SeekIndexer() = default;
    ~SeekIndexer() { Stop(); }
    SeekIndexer(const SeekIndexer&) = delete;
    SeekIndexer& operator=(const SeekIndexer&) = delete;

    void Start(const QString& path, int stream);
    void Stop();
    void TakeNew(std::vector<Entry>& out);
    void WaitFor(int64_t timestamp, std::chrono::milliseconds limit);
    bool Done() const { return m_done; }

private:
    void Run(const QByteArray& path, int stream);
    void Publish(std::vector<Entry>& batch, bool done);

    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::mutex m_mutex;
    std::condition_variable m_progress;
    std::vector<Entry> m_found;     // under m_mutex
    int64_t m_reached = INT64_MIN;  // under m_mutex: the last timestamp found
};

}  // namespace telvanto
