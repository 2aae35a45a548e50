/*
 * Converts between NetAddress values, socket addresses and text. Each value keeps 16 bytes in
 * network order, with IPv4 in the first four, plus a scope. V4Value and ToSockaddr therefore read
 * the same bytes that V4 and FromSockaddr wrote. ParseNumericHost accepts literals only; it hands
 * IPv6 ones to getaddrinfo and builds the result with FromSockaddr. An address of no family acts
 * as the IPv4 any address when a socket address is built.
 */
#include "net_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace telvanto {

NetAddress NetAddress::V4(std::uint32_t hostOrder) {
    NetAddress a;
    a.m_family = Family::V4;
    const std::uint32_t net = htonl(hostOrder);
    std::memcpy(a.m_bytes.data(), &net, sizeof net);
    return a;
}

NetAddress NetAddress::V6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope) {
    NetAddress a;
    a.m_family = Family::V6;
    a.m_bytes = bytes;
    a.m_scope = scope;
    return a;
}

NetAddress NetAddress::FromSockaddr(const sockaddr* address, int* port) {
    if (address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        if (port) *port = ntohs(in->sin_port);
        return V4(ntohl(in->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (port) *port = ntohs(in6->sin6_port);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &in6->sin6_addr, bytes.size());
        return V6(bytes, in6->sin6_scope_id);
    }
    // Any other family yields a none address, with the port reported as 0.
    if (port) *port = 0;
    return {};
}

std::string BareHost(const std::string& host) {
    // Strips only one enclosing pair: "[::1]" gives "::1", "[]" gives an empty host, and a lone
    // "[" is kept.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::optional<NetAddress> NetAddress::ParseNumericHost(const std::string& text) {
    const std::string bare = BareHost(text);
    const bool bracketed = bare.size() != text.size();
    in_addr dotted{};
    // A bracketed text never counts as IPv4, so "[127.1]" falls through and then fails the colon
    // test, while the unbracketed "127.1" is accepted by inet_aton.
    if (!bracketed && ::inet_aton(bare.c_str(), &dotted) != 0) return V4(ntohl(dotted.s_addr));
    // Without a colon the text cannot be IPv6, so a host name ends here rather than reaching a
    // look-up.
    if (bare.find(':') == std::string::npos) return std::nullopt;
    // The numeric look-up also reads the scope of a link-local address ("%eth0").
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    // AI_NUMERICHOST keeps getaddrinfo from querying a resolver, so a name is rejected rather than
    // looked up.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    if (::getaddrinfo(bare.c_str(), nullptr, &hints, &result) != 0 || !result) {
        if (result) ::freeaddrinfo(result);
        return std::nullopt;
    }
    // The address is copied out before freeaddrinfo releases the list it points into.
    const NetAddress a = FromSockaddr(result->ai_addr);
    ::freeaddrinfo(result);
    return a;
}

bool NetAddress::IsUnspecified() const {
    // A none address also has all zero bytes, so it counts as unspecified.
    for (const std::uint8_t b : m_bytes)
        if (b != 0) return false;
    return true;
}

std::uint32_t NetAddress::V4Value() const {
    if (m_family != Family::V4) return 0;
    std::uint32_t net = 0;
    std::memcpy(&net, m_bytes.data(), sizeof net);
    return ntohl(net);
}

std::string NetAddress::Text() const {
    char buf[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
    if (m_family == Family::V4) {
        ::inet_ntop(AF_INET, m_bytes.data(), buf, sizeof buf);
        return buf;
    }
    if (m_family != Family::V6) return {};
    ::inet_ntop(AF_INET6, m_bytes.data(), buf, sizeof buf);
    std::string text = buf;
    // A nonzero scope is appended by its interface name, or as its number when that index has no
    // name.
    if (m_scope != 0) {
        char name[IF_NAMESIZE] = {};
        text += '%';
        text += ::if_indextoname(m_scope, name) ? std::string(name) : std::to_string(m_scope);
    }
    return text;
}

int NetAddress::SocketFamily() const {
    return m_family == Family::V6 ? AF_INET6 : AF_INET;
}

unsigned NetAddress::ToSockaddr(int port, sockaddr_storage* out) const {
    std::memset(out, 0, sizeof *out);
    const auto netPort = htons(static_cast<std::uint16_t>(port));
    if (m_family == Family::V6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = netPort;
        std::memcpy(&in6->sin6_addr, m_bytes.data(), m_bytes.size());
        in6->sin6_scope_id = m_scope;
        return sizeof *in6;
    }
    auto* in = reinterpret_cast<sockaddr_in*>(out);
    in->sin_family = AF_INET;
    in->sin_port = netPort;
    // V4Value is 0 for none, so a none address becomes the IPv4 any address; htonl restores the
    // stored byte order.
    in->sin_addr.s_addr = htonl(V4Value());  // none: any
    return sizeof *in;
}

}  // namespace telvanto
