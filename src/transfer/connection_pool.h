// The extra connections of the transfer facade: each is an engine of the
// connect's kind, logged on to the same server and driven by a thread of its
// own, so that a batch moves several jobs at once.
#pragma once

#include "transfer/transfer_engine.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace telvanto {

// One entry of a folder listed by a step, kept for the main thread.
struct ListedEntry {
    QString name;
    QDateTime date;
    qint64 size = 0;
};

// Work for one connection: it runs where the connection lives and may only
// call the engine (never the windows, the lists or the facade).
using EngineStep = std::function<bool(TransferEngine&)>;

// What a step came to.
struct StepResult {
    bool ok = true;
    // The connection is still up (a failed step may have lost it).
    bool alive = true;
    // What the step listed, in the order the server gave it.
    std::vector<ListedEntry> listed;
};

// A line an extra connection reported, for the main thread to show.
struct PoolLine {
    enum class Kind { Log, Conversation, ConnectionEvent, Busy } kind;
    QString text;
};

// Wakes the main thread when an extra connection ends a step.
class PoolSignal {
public:
    void Notify();
    // Returns at the next Notify or after `ms`, whichever comes first.
    void Wait(int ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    unsigned m_count = 0;
    unsigned m_seen = 0;
};

// One extra connection. Contract: the engine is made, used and destroyed on
// the connection's own thread (the component's sockets belong to the thread
// that made them); the main thread hands it one step at a time (Submit when
// Idle, Take when done) and reads its lines; nothing else is shared. Its
// host never touches a window: lines are queued, a certificate is accepted
// only when its checks passed or it is the one the user already trusted on
// the main connection, and a question is never asked.
class PoolConnection : private EngineHost {
public:
    using MakeEngine = std::function<std::unique_ptr<TransferEngine>(EngineHost&)>;

    PoolConnection(MakeEngine make, QString trustedFingerprint, PoolSignal& signal);
    ~PoolConnection() override;
    PoolConnection(const PoolConnection&) = delete;
    PoolConnection& operator=(const PoolConnection&) = delete;

    // Main thread. `quiet` keeps the step's lines off the screen and the log.
    void Submit(EngineStep step, const QDateTime& listingNow = {}, bool quiet = false);
    bool Idle() const;
    // The result of a finished step, once.
    std::optional<StepResult> Take();
    std::vector<PoolLine> TakeLines();
    // Ends the running step as an interrupted one (a later step is not touched).
    void Interrupt();
    // Every wait from now on ends as an interrupted one.
    void Quit();
    // The bytes the connection's transfers moved, the running one's so far.
    qint64 BytesMoved() const { return m_doneBytes + m_stepBytes; }

    // The main thread's own mark: the connection's logon went through, and
    // it serves batches.
    bool ready = false;

private:
    // EngineHost, on the connection's thread.
    void Log(const QString& line) override { Queue(PoolLine::Kind::Log, line); }
    void Conversation(const QString& line) override { Queue(PoolLine::Kind::Conversation, line); }
    void ConnectionEvent(const QString& text) override {
        Queue(PoolLine::Kind::ConnectionEvent, text);
    }
    void BusyLine(const QString& line) override { Queue(PoolLine::Kind::Busy, line); }
    bool BusyVisible() const override { return false; }
    void StatusPanel(const QString&) override {}
    void FolderPanel(const QString&) override {}
    void Progress(qint64 bytes) override { m_stepBytes = bytes; }
    void ProcessEvents() override { CheckInterrupt(); }
    void Listed(const QString& name, const QDateTime& date, qint64 size) override {
        m_listed.push_back({name, date, size});
    }
    QDateTime ListingNow() override { return m_listingNow; }
    bool TrustCertificate(const TFtpsSSLServerAuthenticationEventParams& p) override;

    void Loop(MakeEngine make);
    void Queue(PoolLine::Kind kind, const QString& text);
    void CheckInterrupt();

    const QString m_trusted;
    PoolSignal& m_signal;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex.
    std::optional<EngineStep> m_step;
    std::optional<StepResult> m_result;
    bool m_running = false;
    bool m_stop = false;
    std::vector<PoolLine> m_lines;
    // Written by the main thread only while no step runs, read by the step.
    QDateTime m_listingNow;
    bool m_quiet = false;
    // The connection's thread only.
    std::unique_ptr<TransferEngine> m_engine;
    std::vector<ListedEntry> m_listed;
    unsigned m_seenInterrupts = 0;
    // Either thread: the running step's bytes are written by the step, the
    // bytes of the steps before it by Submit, while no step runs. A step
    // moves one file at most.
    std::atomic<qint64> m_doneBytes{0};
    std::atomic<qint64> m_stepBytes{0};
    std::atomic<unsigned> m_interrupts{0};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

}  // namespace telvanto
