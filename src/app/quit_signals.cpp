#include "quit_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace telvanto {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// Shared with the signal handler: only lock-free atomics and plain file
// descriptors, which a handler may touch.
std::atomic<int> g_writeFd{-1};
std::atomic<bool> g_requested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

int g_readFd = -1;
struct sigaction g_previous[std::size(kSignals)];

extern "C" void OnQuitSignal(int sig) {
    const int savedErrno = errno;
    g_requested.store(true, std::memory_order_relaxed);
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        // A full pipe already holds enough to wake the loop; the byte may go.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (g_writeFd.load() >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_readFd = fds[0];
    g_writeFd.store(fds[1]);
    m_notifier = new QSocketNotifier(g_readFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::Drain);

    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    // Restarted system calls: a signal must not make a read or write of the
    // program fail with EINTR; the request is handled by the event loop.
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
    m_active = true;
}

QuitSignals::~QuitSignals() {
    if (!m_active) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    const int w = g_writeFd.exchange(-1);
    ::close(w);
    ::close(g_readFd);
    g_readFd = -1;
}

bool QuitSignals::Requested() {
    return g_requested.load(std::memory_order_relaxed);
}

void QuitSignals::ClearRequested() {
    g_requested.store(false, std::memory_order_relaxed);
}

void QuitSignals::Drain() {
    unsigned char buf[64];
    for (;;) {
        const ssize_t n = ::read(g_readFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) emit QuitRequested(buf[i]);
    }
}

}  // namespace telvanto
