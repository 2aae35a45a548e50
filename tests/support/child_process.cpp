/*
 * Starts test child processes with posix_spawn and follows them by polling. Start sends a server's
 * output and errors to files, which FirstLine and Output reread on each call. Running reaps the
 * child with a non-blocking waitpid and clears m_pid once it has ended; WaitEnded, Stop and the
 * destructor build on it. Run is a separate one-shot path that reads a tool's output through a
 * pipe and then checks its exit status.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace telvanto::test {

namespace {

// A file that cannot be opened reads as an empty string, so output not yet written looks empty.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// posix_spawn's arguments: `program` first, then `args`, then a null.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts `program` with its standard output and error on `out` and `err`.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int out, int err,
            std::string* whyNot) {
    // The descriptors made by dup2 do not carry close-on-exec, so the child keeps its output and
    // errors although the caller opened them with O_CLOEXEC.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    std::vector<char*> argv = Argv(program, args);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so `program` must be a path. It returns the error number
    // itself rather than setting errno, hence strerror(rc).
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (whyNot) *whyNot = program + " could not be started: " + std::strerror(rc);
        return -1;
    }
    return pid;
}

}  // namespace

ChildProcess::~ChildProcess() {
    Stop();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& outFile, const std::string& errFile,
                         std::string* whyNot) {
    m_outFile = outFile;
    m_errFile = errFile;
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0 && err >= 0)
        m_pid = Spawn(program, args, out, err, whyNot);
    else if (whyNot)
        *whyNot = "cannot write " + outFile + " or " + errFile;
    // After the spawn the child holds its own copies, so the parent closes its copies whether or
    // not the spawn worked.
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    return m_pid > 0;
}

bool ChildProcess::Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    // A result of 0 means still running. Reaping the pid, or ECHILD, sets m_pid to -1, so later
    // calls return false at once; any other error leaves m_pid and reports it running.
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0) return true;
    if (r == m_pid || (r < 0 && errno == ECHILD)) m_pid = -1;
    return m_pid > 0;
}

std::optional<std::string> ChildProcess::FirstLine(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const std::string out = Output();
        const std::size_t end = out.find('\n');
        // The output is read before Running is checked, so a child that wrote a line and then
        // ended still yields it, without its newline.
        if (end != std::string::npos) return out.substr(0, end);
        if (!Running() || std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ChildProcess::Output() const {
    return ReadAll(m_outFile);
}

std::string ChildProcess::Errors() const {
    return ReadAll(m_errFile);
}

bool ChildProcess::WaitEnded(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Running()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::Stop() {
    if (!Running()) return;
    ::kill(m_pid, SIGTERM);
    // SIGKILL is sent only if SIGTERM did not end the child within 3000 ms.
    if (WaitEnded(3000)) return;
    ::kill(m_pid, SIGKILL);
    WaitEnded(3000);
}

std::optional<std::string> ChildProcess::Run(const std::string& program,
                                             const std::vector<std::string>& args, int ms) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Errors go to /dev/null, or into the pipe when /dev/null cannot be opened. The parent closes
    // its write end right away so that read returns 0 once the child's copy closes.
    const pid_t pid = Spawn(program, args, fds[1], null >= 0 ? null : fds[1], nullptr);
    ::close(fds[1]);
    if (null >= 0) ::close(null);
    std::string out;
    if (pid > 0) {
        // Read until the tool closes its end (it ends, or the time runs out).
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            // A read of 0 is end of file, and errors other than EAGAIN or EINTR also end the loop;
            // with no data yet it sleeps 5 ms and polls again.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ::close(fds[0]);
    if (pid <= 0) return std::nullopt;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool killed at the deadline is not WIFEXITED, so it gives nothing, even if it wrote some
    // output.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

}  // namespace telvanto::test
