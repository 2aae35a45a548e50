/*
 * Runs a batch's get and put commands in groups over several connections at once. Command gathers
 * consecutive transfers in m_group and calls Flush when the group is full, when a transfer shares
 * a file with a queued one, or before any other command. Flush sets m_working to hand the group to
 * the worker threads and also takes commands itself through RunNext. m_next, m_running and
 * m_failure, guarded by m_mutex, make sure each command is taken once and the first exception is
 * rethrown only after every taken command has ended.
 */
#include "transfer_crew.h"

#include <algorithm>
#include <utility>

namespace telvanto::tool {

std::vector<std::string> TransferFiles(const Words& command) {
    // Only a three-word get or put counts: "get a b" gives {"a", "b"}, and any other command gives
    // no files.
    if (command.size() == 3 && (command[0] == "get" || command[0] == "put"))
        return {command[1], command[2]};
    return {};
}

TransferCrew::TransferCrew(int connections, Open open, std::function<void(const std::string&)> note)
    : m_connections(std::max(1, connections)), m_open(std::move(open)), m_note(std::move(note)) {}

TransferCrew::~TransferCrew() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_end is set under the mutex so a worker cannot miss it between checking its wait
        // predicate and sleeping.
        m_end = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
}

void TransferCrew::Command(const Words& command, const Runner& main) {
    const std::vector<std::string> files = TransferFiles(command);
    // The waiting group runs before a non-transfer command, so the batch keeps its order.
    if (files.empty() || m_connections == 1) {
        Flush(main);
        main(command);
        return;
    }
    // A file the group already names: that transfer first.
    for (const Words& queued : m_group)
        for (const std::string& f : TransferFiles(queued))
            if (std::find(files.begin(), files.end(), f) != files.end()) {
                // The earlier transfer of the same file ends before this one starts a new group.
                Flush(main);
                m_group.push_back(command);
                return;
            }
    m_group.push_back(command);
    // With 3 connections, the third queued transfer flushes the group at once.
    if (static_cast<int>(m_group.size()) == m_connections) Flush(main);
}

void TransferCrew::Flush(const Runner& main) {
    if (m_group.empty()) return;
    if (m_group.size() == 1) {
        // The group is cleared before running, so a throw from main leaves it empty.
        const Words command = std::move(m_group.front());
        m_group.clear();
        main(command);
        return;
    }
    StartWorkers();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next = 0;
        m_running = 0;
        m_failure = nullptr;
        m_working = true;
    }
    m_wake.notify_all();
    while (RunNext(main)) {
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // The caller's loop has stopped, but commands taken by workers may still be running.
    m_done.wait(lock, [this] { return m_running == 0; });
    m_working = false;
    m_group.clear();
    if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}

bool TransferCrew::RunNext(const Runner& run) {
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once a failure is recorded, no further command of the group is started.
        if (!m_working || m_failure || m_next >= m_group.size()) return false;
        index = m_next++;
        ++m_running;
    }
    std::exception_ptr failure;
    try {
        run(m_group[index]);
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (failure && !m_failure) m_failure = failure;
        --m_running;
    }
    m_done.notify_all();
    return true;
}

void TransferCrew::StartWorkers() {
    if (!m_workers.empty() || m_connections == 1) return;
    // i starts at 1 because the caller's thread is the first connection; workers start once and
    // live until the destructor.
    for (int i = 1; i < m_connections; ++i) m_workers.emplace_back([this] { Work(); });
}

void TransferCrew::Work() {
    CrewConnection connection;
    try {
        connection = m_open();
    } catch (const std::exception& e) {
        // This worker returns, and the group still ends because the other threads keep taking
        // commands.
        if (m_note) m_note(std::string("an extra connection was not made: ") + e.what());
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_end || (m_working && !m_failure && m_next < m_group.size());
            });
            if (m_end) break;
        }
        while (RunNext(connection.run)) {
        }
    }
    if (connection.close) connection.close();
}

}  // namespace telvanto::tool
