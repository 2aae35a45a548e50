#pragma once

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace telvanto::test {

// A program the tests start and stop: a server, or a tool run to its end.
// Started with posix_spawn, not QProcess: ThreadSanitizer cannot follow the
// clone Qt starts its children with, and after one such start it reports
// races between the test's own threads that hold the same lock. Its standard
// output and error go to files, so that a chatty server never blocks on a
// pipe nobody reads.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (a full path) with `args`; its output and errors are
    // written to `outFile` and `errFile`, each made empty first. False, with
    // the reason in `whyNot`, when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& outFile, const std::string& errFile, std::string* whyNot);
    // Still running (not yet ended and reaped).
    bool Running();
    // The first whole line of its output, once it wrote one, within `ms`;
    // nothing if it ended or the time ran out first.
    std::optional<std::string> FirstLine(int ms);
    // What it wrote so far.
    std::string Output() const;
    std::string Errors() const;
    // Asks it to end (SIGTERM), and kills it after 3 s.
    void Stop();

    // Runs `program` to its end, within `ms`; its standard output, or
    // nothing if it could not run, failed or took too long.
    static std::optional<std::string> Run(const std::string& program,
                                          const std::vector<std::string>& args, int ms = 30000);

private:
    // Waits up to `ms` for it to end.
    bool WaitEnded(int ms);

    pid_t m_pid = -1;
    std::string m_outFile, m_errFile;
};

}  // namespace telvanto::test
