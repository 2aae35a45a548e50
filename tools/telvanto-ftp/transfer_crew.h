// The get and put commands of a batch over several connections at once.
//
// A batch keeps its meaning: consecutive transfers form a group that runs
// over up to N connections together, and every other command (a rename, a
// listing, ...) waits for the group before it and runs on the first
// connection; so does a transfer naming a file that one already in the
// group names (a put then a get of the same file stay in that order). The
// extra connections log on in the background when the first group of two
// comes; one the server refuses (421, too many connections) is left out
// without a word, and the group goes on over the others. The first failure
// stops new transfers from starting; those under way end, then it is thrown
// as the batch would have thrown it on one connection.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace telvanto::tool {

using Words = std::vector<std::string>;
// Runs one command on a connection; throws when it fails.
using Runner = std::function<void(const Words&)>;

// A connection of the crew: how to run a command on it and how to end it.
struct CrewConnection {
    Runner run;
    std::function<void()> close;
};

class TransferCrew {
public:
    // Opens and logs on an extra connection on the calling thread (each lives
    // and ends on a thread of its own); throws when it cannot.
    using Open = std::function<CrewConnection()>;

    // `connections`: how many at once, the caller's own included. `note`
    // (may be empty) hears of an extra connection left out, and why.
    TransferCrew(int connections, Open open, std::function<void(const std::string&)> note);
    // Ends the extra connections (each closed on its own thread).
    ~TransferCrew();
    TransferCrew(const TransferCrew&) = delete;
    TransferCrew& operator=(const TransferCrew&) = delete;

    // Runs `command` (one line of the batch) with `main` as the first
    // connection: a get or put joins the group, anything else runs after it.
    void Command(const Words& command, const Runner& main);
    // Runs the group still waiting.
    void Flush(const Runner& main);

private:
    void Work();
    // Takes the next command of the group (null when there is none or a
    // failure came) and runs it; false when there was none.
    bool RunNext(const Runner& run);
    void StartWorkers();

    const int m_connections;
    Open m_open;
    std::function<void(const std::string&)> m_note;
    std::vector<Words> m_group;

    std::mutex m_mutex;
    std::condition_variable m_wake;  // a group to work on, or the end
    std::condition_variable m_done;  // a command of the group ended
    // Guarded by m_mutex.
    std::size_t m_next = 0;     // the group's first command not yet taken
    std::size_t m_running = 0;  // taken and not yet ended
    std::exception_ptr m_failure;
    bool m_working = false;  // the group is out for the crew
    bool m_end = false;
    std::vector<std::thread> m_workers;
};

// The file names a transfer command names (remote and local), or none.
std::vector<std::string> TransferFiles(const Words& command);

}  // namespace telvanto::tool
