// The extra connections of the transfer facade: see connection_pool.h.
#include "connection_pool.h"

#include "ftps/ftps_client.h"
#include "ftps/socket_layer.h"
#include "transfer/certificate_trust.h"

#include <chrono>

namespace telvanto {

// Runs each extra connection's engine on a thread of its own. The constructor starts Loop, which
// makes the engine and then waits on m_wake for a step that Submit hands over under m_mutex. Loop
// runs the step with the lock released, stores its StepResult and calls PoolSignal::Notify to wake
// the main thread, which polls Idle and Take and drains the queued lines with TakeLines.
// Interrupts travel as a counter: Interrupt raises it, and CheckInterrupt calls the engine's
// Interrupt once for each new count, from the socket layer's pump hook or from ProcessEvents. The
// destructor sets m_stop, wakes the loop and joins it, so the engine is dropped on the thread that
// made it.
void PoolSignal::Notify() {
    {
        std::lock_guard lock(m_mutex);
        // A counter rather than a flag, so a Notify that comes before Wait starts is not lost:
        // Wait compares the count with the one it last saw.
        ++m_count;
    }
    m_cv.notify_all();
}

void PoolSignal::Wait(int ms) {
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_count != m_seen; });
    // Counts every Notify so far as seen, so three Notify calls before one Wait end only that
    // Wait.
    m_seen = m_count;
}

PoolConnection::PoolConnection(MakeEngine make, QString trustedFingerprint, PoolSignal& signal)
    : m_trusted(CertificateTrust::Normalised(trustedFingerprint)), m_signal(signal) {
    // The lambda captures this, so the thread must not outlive the object; the destructor's join
    // keeps that rule.
    m_thread = std::thread([this, make = std::move(make)] { Loop(make); });
}

PoolConnection::~PoolConnection() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void PoolConnection::Submit(EngineStep step, const QDateTime& listingNow, bool quiet) {
    // Adds the finished step's bytes to the total before the next step starts. The exchange also
    // zeroes the step counter in the same move, so BytesMoved never counts them twice.
    m_doneBytes += m_stepBytes.exchange(0);
    {
        std::lock_guard lock(m_mutex);
        m_listingNow = listingNow;
        m_quiet = quiet;
        m_result.reset();
        m_step = std::move(step);
    }
    m_wake.notify_all();
}

bool PoolConnection::Idle() const {
    std::lock_guard lock(m_mutex);
    return !m_step && !m_running;
}

std::optional<StepResult> PoolConnection::Take() {
    std::lock_guard lock(m_mutex);
    // Gives nothing while a step is pending or running; a finished result is handed out once and
    // then reset.
    if (m_step || m_running) return std::nullopt;
    std::optional<StepResult> result = std::move(m_result);
    m_result.reset();
    return result;
}

std::vector<PoolLine> PoolConnection::TakeLines() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_lines, {});
}

void PoolConnection::Interrupt() {
    m_interrupts.fetch_add(1);
}

void PoolConnection::Quit() {
    m_quit.store(true);
    Interrupt();
}

void PoolConnection::Queue(PoolLine::Kind kind, const QString& text) {
    std::lock_guard lock(m_mutex);
    if (!m_quiet) m_lines.push_back({kind, text});
}

void PoolConnection::CheckInterrupt() {
    const unsigned now = m_interrupts.load();
    if (now == m_seenInterrupts || !m_engine) return;
    m_seenInterrupts = now;
    // The engine's own interrupt, from inside its wait, as a Cancel button
    // does on the main connection.
    m_engine->Interrupt();
}

bool PoolConnection::TrustCertificate(const TFtpsSSLServerAuthenticationEventParams& p) {
    // A certificate whose own checks failed passes only when its normalised fingerprint equals the
    // one trusted on the main connection, and never when that fingerprint is empty.
    if (p.Accept) return true;
    const QString fingerprint = CertificateTrust::Normalised(QString::fromStdString(p.Fingerprint));
    return !fingerprint.isEmpty() && fingerprint == m_trusted;
}

void PoolConnection::Loop(MakeEngine make) {
    // The component's waits on this thread: a request to close ends them.
    CWsock::SetPumpHook([this] {
        CheckInterrupt();
        return !m_quit.load();
    });
    m_engine = make(*this);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_step.has_value() || m_stop; });
        // A step submitted before m_stop was set still runs; the loop ends only when no step is
        // pending.
        if (!m_step) break;
        EngineStep step = std::move(*m_step);
        m_step.reset();
        m_running = true;
        // Interrupts raised before this step began count as seen, so they cannot end it.
        m_seenInterrupts = m_interrupts.load();
        lock.unlock();
        StepResult result;
        result.ok = step(*m_engine);
        // A failed step reports the connection alive only when no Quit was asked and the engine
        // still finds the connection up.
        result.alive = result.ok || (!m_quit.load() && m_engine->CheckConnection());
        result.listed = std::exchange(m_listed, {});
        lock.lock();
        m_running = false;
        m_result = std::move(result);
        m_signal.Notify();
    }
    lock.unlock();
    m_engine->Drop();
    m_engine.reset();
    // Removes the hook once the engine is gone, since the hook calls CheckInterrupt, which uses
    // the engine.
    CWsock::SetPumpHook(nullptr);
}

}  // namespace telvanto
