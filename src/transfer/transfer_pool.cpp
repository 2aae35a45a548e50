// The transfer facade's extra connections: growing and closing the pool,
// batches of jobs over it and the listing of several folders at once. See
// transfer_facade.h and connection_pool.h.
#include "transfer/component_engine.h"
#include "transfer/curl_engine.h"
#include "transfer_facade.h"

#include <algorithm>
#include <utility>

namespace telvanto {

namespace {

// Servers count connections per user; more than this gains a batch nothing.
constexpr int kMostConnections = 10;
// How long the main thread waits for an extra connection between two looks
// at the window's events.
constexpr int kPoolWaitMs = 20;

}  // namespace

void TfrmComFunc::FlushPool() {
    for (const auto& c : m_pool) {
        for (const PoolLine& line : c->TakeLines()) {
            switch (line.kind) {
                case PoolLine::Kind::Log:
                    m_log.LogLine(line.text);
                    break;
                case PoolLine::Kind::Conversation:
                    Conversation(line.text);
                    break;
                case PoolLine::Kind::ConnectionEvent:
                    ConnectionEvent(line.text);
                    break;
                case PoolLine::Kind::Busy:
                    m_views.busy.AddBusyLine(line.text);
                    break;
            }
        }
    }
}

void TfrmComFunc::WaitForPool() {
    ProcessEvents();
    m_poolSignal.Wait(kPoolWaitMs);
}

void TfrmComFunc::ReapPool() {
    std::erase_if(m_pool, [](const auto& c) {
        if (c->ready || !c->Idle()) return false;
        const std::optional<StepResult> r = c->Take();
        c->ready = r && r->ok;
        return !c->ready;
    });
}

int TfrmComFunc::PoolSize() {
    ReapPool();
    return 1 + static_cast<int>(m_pool.size());
}

int TfrmComFunc::PoolLoggingOn() {
    ReapPool();
    return static_cast<int>(
        std::count_if(m_pool.begin(), m_pool.end(), [](const auto& c) { return !c->ready; }));
}

std::vector<PoolConnection*> TfrmComFunc::RunOnReady(const EngineStep& step, bool quiet) {
    ReapPool();
    std::vector<PoolConnection*> ready;
    for (const auto& c : m_pool)
        if (c->ready) ready.push_back(c.get());
    for (PoolConnection* c : ready) c->Submit(step, {}, quiet);
    while (!std::all_of(ready.begin(), ready.end(), [](PoolConnection* c) { return c->Idle(); }))
        WaitForPool();
    return ready;
}

void TfrmComFunc::RunOnPool(const EngineStep& step) {
    if (RunOnReady(step, false).empty()) return;
    FlushPool();
    // A connection the step failed on serves no more.
    std::erase_if(m_pool, [](const auto& c) {
        if (!c->ready) return false;
        const std::optional<StepResult> r = c->Take();
        return !r || !r->ok;
    });
}

void TfrmComFunc::ClosePool(bool logoff) {
    if (m_pool.empty()) return;
    if (logoff && !m_quitRequested) RunOnReady([](TransferEngine& e) { return e.Logoff(); }, true);
    // What is left (a logon still under way) ends without waiting for the server.
    for (const auto& c : m_pool) c->Quit();
    m_pool.clear();
}

void TfrmComFunc::GrowPool() {
    if (m_poolGrown) return;
    m_poolGrown = true;
    const int extra = std::clamp(m_settings.MaxConnections, 1, kMostConnections) - 1;
    const EngineKind kind = m_engine->Kind();
    if (extra <= 0 || kind == EngineKind::Sftp || m_quitRequested || !m_engine->Connected()) return;
    PoolConnection::MakeEngine make = [kind](EngineHost& host) -> std::unique_ptr<TransferEngine> {
        if (kind == EngineKind::WinInet) return std::make_unique<CurlEngine>(host);
        return std::make_unique<ComponentEngine>(host);
    };
    const EngineLogon logon{m_settings.Host,    m_settings.UserName,    m_settings.Password,
                            m_settings.FTPPort, m_settings.PassiveMode, m_settings.KeyFile};
    const QString dir = m_poolDirSet ? FtpCurrentDir() : QString();
    // All at once, in the background: a server that refuses some (421, 530
    // "too many") or never answers them holds nothing up, and nobody hears
    // of it. Their logons say nothing on the screen or in the log.
    for (int i = 0; i < extra; ++i) {
        m_pool.push_back(
            std::make_unique<PoolConnection>(make, m_trustedFingerprint, m_poolSignal));
        m_pool.back()->Submit(
            [logon, dir](TransferEngine& e) {
                return e.Logon(logon) && (dir.isEmpty() || e.SetDir(dir));
            },
            {}, true);
    }
}

StepResult TfrmComFunc::RunOnPrimary(const EngineStep& step) {
    m_primaryDone += std::exchange(m_primaryLast, 0);
    StepResult r;
    m_stepListed = &r.listed;
    m_poolStep = true;
    r.ok = Run([&](TransferEngine& e) { return step(e); });
    m_poolStep = false;
    m_stepListed = nullptr;
    r.alive = r.ok || (!m_quitRequested && m_engine->CheckConnection());
    return r;
}

qint64 TfrmComFunc::PoolBytesMoved() const {
    qint64 moved = m_primaryDone + m_primaryLast;
    for (const auto& c : m_pool) moved += c->BytesMoved();
    return moved;
}

void TfrmComFunc::AddPoolBytes(qint64 bytes) {
    m_poolExpected += std::max<qint64>(bytes, 0);
    ShowPoolProgress();
}

void TfrmComFunc::ShowPoolProgress() {
    if (m_poolExpected <= 0) return;
    const qint64 moved = PoolBytesMoved() - m_poolBase;
    if (moved == m_poolShown) return;
    m_poolShown = moved;
    // A file whose size was not known ahead (a header) may move more than expected.
    const qint64 total = std::max(m_poolExpected, moved);
    m_views.main.SetTransferPercent(static_cast<int>(moved * 100 / total));
    m_views.progress.SetProgressLabel(
        QStringLiteral("Bytes Tranferred:  %1 of %2").arg(moved).arg(total));
}

void TfrmComFunc::FtpRunJobs(const JobSource& source) {
    GrowPool();
    ++m_depth;
    m_poolBase = PoolBytesMoved();
    m_poolExpected = 0;
    m_poolShown = -1;
    struct Lane {
        PoolConnection* connection = nullptr;  // null: the main connection
        std::unique_ptr<PoolJob> job;
        StepResult last;
        bool lost = false;
    };
    // The extra connections come first, each from when its logon went
    // through: the main one's steps hold the main thread, and with it every
    // other job's next step.
    std::vector<Lane> lanes;
    Lane mainLane;
    bool ending = false;
    auto inHand = [&] {
        int n = mainLane.job ? 1 : 0;
        for (const Lane& l : lanes) n += l.job ? 1 : 0;
        return n;
    };
    // The lane's next step: its job's, or the first of a new job.
    auto nextStep = [&](Lane& l) -> std::optional<EngineStep> {
        for (;;) {
            if (l.job) {
                std::optional<EngineStep> step = l.job->Next(std::exchange(l.last, {}));
                if (step && !l.lost) return step;
                l.job.reset();  // over, or its connection is gone
            }
            if (ending || l.lost) return std::nullopt;
            bool later = false;
            l.job = source(inHand(), later);
            if (!l.job) {
                ending = ending || !later;
                return std::nullopt;
            }
        }
    };
    for (;;) {
        ReapPool();
        for (const auto& c : m_pool)
            if (c->ready && std::none_of(lanes.begin(), lanes.end(),
                                         [&](const Lane& l) { return l.connection == c.get(); }))
                lanes.push_back({c.get(), nullptr, {}, false});
        bool stepped = false;
        for (Lane& l : lanes) {
            if (l.lost || !l.connection->Idle()) continue;
            if (std::optional<StepResult> r = l.connection->Take()) {
                l.last = std::move(*r);
                l.lost = !l.last.alive;
                FlushPool();
            }
            if (std::optional<EngineStep> step = nextStep(l)) {
                l.connection->Submit(std::move(*step), m_listNow);
                stepped = true;
            }
        }
        if (!mainLane.lost && m_engine->Connected()) {
            if (std::optional<EngineStep> step = nextStep(mainLane)) {
                mainLane.last = RunOnPrimary(*step);
                mainLane.lost = !mainLane.last.alive;
                stepped = true;
            }
        } else if (mainLane.job || !mainLane.lost) {
            mainLane.lost = true;
            nextStep(mainLane);
        }
        const bool working =
            inHand() > 0 || std::any_of(lanes.begin(), lanes.end(),
                                        [](const Lane& l) { return !l.connection->Idle(); });
        // A connection still logging on may yet serve.
        const bool usable =
            !mainLane.lost ||
            std::any_of(lanes.begin(), lanes.end(), [](const Lane& l) { return !l.lost; }) ||
            std::any_of(m_pool.begin(), m_pool.end(), [](const auto& c) { return !c->ready; });
        ShowPoolProgress();
        if (!working && (ending || !usable)) break;
        if (!stepped) WaitForPool();
    }
    FlushPool();
    ShowPoolProgress();
    m_poolExpected = 0;
    // The connections that were lost leave the pool.
    std::erase_if(m_pool, [&](const auto& c) {
        return std::any_of(lanes.begin(), lanes.end(),
                           [&](const Lane& l) { return l.connection == c.get() && l.lost; });
    });
    --m_depth;
}

int TfrmComFunc::FtpListFolders(const QStringList& folders, const std::function<bool()>& stop) {
    GrowPool();
    if (m_pool.empty()) {
        int listed = 0;
        for (const QString& folder : folders) {
            FtpListFolder(folder);
            ++listed;
            if (stop && stop()) break;
        }
        return listed;
    }
    // Each folder is listed on some connection; the rows go into the list
    // afterwards, in the order of the folders, so that the list is the same
    // as one connection makes it.
    struct Part {
        QString folder;
        bool done = false;
        StepResult result;
    };
    std::vector<Part> parts;
    for (const QString& folder : folders) parts.push_back({folder, false, {}});
    class ListJob : public PoolJob {
    public:
        ListJob(Part& part, QString host) : m_part(part), m_host(std::move(host)) {}
        std::optional<EngineStep> Next(StepResult last) override {
            if (m_started) {
                m_part.result = std::move(last);
                m_part.done = true;
                return std::nullopt;
            }
            m_started = true;
            return [folder = m_part.folder, host = m_host](TransferEngine& e) {
                return e.List(folder, host);
            };
        }

    private:
        Part& m_part;
        QString m_host;
        bool m_started = false;
    };
    std::size_t next = 0;
    bool stopped = false;
    m_listNow = m_now();
    const QDateTime now = m_listNow;
    FtpRunJobs([&](int, bool&) -> std::unique_ptr<PoolJob> {
        if (stopped || next == parts.size()) return nullptr;
        // As one connection would: a stop after a folder ends the listing.
        if (next > 0 && stop && stop()) {
            stopped = true;
            return nullptr;
        }
        return std::make_unique<ListJob>(parts[next++], m_settings.Host);
    });
    m_listNow = {};
    int listed = 0;
    for (Part& part : parts) {
        if (!part.done) break;
        BeginListing(part.folder, now);
        for (const ListedEntry& e : part.result.listed) m_listing->Add(e.name, e.date, e.size);
        EndListing();
        ++listed;
    }
    return listed;
}

}  // namespace telvanto
