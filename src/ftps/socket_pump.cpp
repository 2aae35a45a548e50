// The event pump: every waiting loop of the engine takes steps here. One step
// lets the application run, then waits briefly on every socket of the thread
// and dispatches what happened to the connection that owns the socket.
#include "socket_layer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace telvanto {

namespace {

// Keeps, per thread, an optional application hook and a list of registered connections, which
// RegisterPort and UnregisterPort maintain. Each PumpStep gives the hook a turn, then
// PollAndDispatch collects poll descriptors from every registered port, waits up to waitMs and
// hands each ready descriptor to the port that supplied it. After that, every port that supplied a
// descriptor gets a CheckConnectProgress call. PumpStep also consumes interrupt requests and
// enforces the deadline that ArmDeadline and PushDeadline derive from m_timeoutMs. Resolve turns a
// host into a list of distinct addresses, and takes a numeric literal as it stands.
thread_local PumpHook g_hook;
thread_local std::vector<CAsyncTcpPort*> g_ports;

// This is a linear search, and it runs after every handler because a handler can unregister ports.
bool Registered(CAsyncTcpPort* port) {
    return std::find(g_ports.begin(), g_ports.end(), port) != g_ports.end();
}

void PollAndDispatch(int waitMs) {
    std::vector<pollfd> fds;
    std::vector<CAsyncTcpPort*> owners;
    for (CAsyncTcpPort* port : g_ports) {
        const std::size_t before = fds.size();
        port->CollectPollFds(fds);
        // owners runs parallel to fds, so owners[i] supplied fds[i]. For example, if port A adds 2
        // descriptors and port B adds 1, owners is A, A, B.
        owners.insert(owners.end(), fds.size() - before, port);
    }
    // On timeout (0) or error (-1) the dispatch loop does nothing.
    const int ready = ::poll(fds.data(), fds.size(), waitMs);
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        // A handler may have closed or destroyed another connection.
        if (!Registered(owners[i])) continue;
        owners[i]->HandlePollEvent(fds[i].fd, fds[i].revents);
    }
    // A port is checked once for each descriptor it supplied. A port that supplied none is not
    // checked.
    for (CAsyncTcpPort* port : owners)
        if (Registered(port)) port->CheckConnectProgress();
}

}  // namespace

void RegisterPort(CAsyncTcpPort* port) {
    g_ports.push_back(port);
}
void UnregisterPort(CAsyncTcpPort* port) {
    // std::erase removes every copy, so a port registered twice is gone after one call.
    std::erase(g_ports, port);
}

void CWsock::SetPumpHook(PumpHook hook) {
    g_hook = std::move(hook);
}

std::int64_t CWsock::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CWsock::ArmDeadline() {
    // A deadline of 0 means none is set. For example, a timeout of 30000 at time 1000 gives a
    // deadline of 31000.
    m_deadline = m_timeoutMs > 0 ? NowMs() + m_timeoutMs : 0;
}

void CWsock::PushDeadline() {
    // This gives a sliding timeout: activity moves an armed deadline forward unless the timeout is
    // absolute.
    if (!m_absoluteTimeout && m_deadline != 0) ArmDeadline();
}

bool CWsock::PumpStep(int waitMs, bool forAction) {
    // Interrupts are honoured only for action steps. For any other step a pending request stays
    // set.
    auto consumeInterrupt = [this, forAction] {
        if (!m_interruptRequest || !forAction) return false;
        m_interruptRequest = false;
        m_interrupted = true;
        SetError(ftps_error::kStopped, "Interrupted.");
        return true;
    };
    if (consumeInterrupt()) return false;
    // A hook that returns false stops the step like an interrupt, but m_interrupted stays unset.
    if (g_hook && !g_hook()) {
        SetError(ftps_error::kStopped, "Interrupted.");
        return false;
    }
    PollAndDispatch(waitMs);
    // This check repeats because a handler or the hook may have requested an interrupt during
    // dispatch.
    if (consumeInterrupt()) return false;
    // The deadline is checked only after polling, so events that arrived are still dispatched
    // before a timeout is reported.
    if (m_deadline != 0 && NowMs() > m_deadline) {
        SetError(ftps_error::kStopped, "Timeout.");
        return false;
    }
    return true;
}

int CWsock::Resolve(const std::string& host, std::vector<NetAddress>* addresses) {
    addresses->clear();
    // An empty host gives an empty list and 0.
    if (host.empty()) return 0;
    if (const std::optional<NetAddress> literal = NetAddress::ParseNumericHost(host)) {
        addresses->push_back(*literal);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(BareHost(host).c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        if (result) ::freeaddrinfo(result);
        // getaddrinfo failures are turned into this layer's error codes by WinsockCodeFromGai.
        return WinsockCodeFromGai(rc);
    }
    for (const addrinfo* a = result; a; a = a->ai_next) {
        const NetAddress address = NetAddress::FromSockaddr(a->ai_addr);
        if (address.IsNone()) continue;
        // getaddrinfo can list one address several times, so duplicates are dropped and the
        // first-seen order is kept.
        if (std::find(addresses->begin(), addresses->end(), address) == addresses->end())
            addresses->push_back(address);
    }
    ::freeaddrinfo(result);
    // Every entry was IsNone, so nothing usable was found.
    if (addresses->empty()) return ftps_error::kHostNotFound;
    return 0;
}

}  // namespace telvanto
