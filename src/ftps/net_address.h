// The address of one end of a connection, IPv4 or IPv6.
//
// Contract:
// - A default NetAddress is "none" (no family): it stands for an empty host
//   or an unbound end, and connecting to it fails with the 0.0.0.0 error.
// - An IPv4 address keeps its value in host byte order (V4Value), so the
//   dotted form and the "PORT" argument are made from it as before.
// - An IPv6 address keeps its 16 bytes and its scope (the interface of a
//   link-local address, 0 otherwise); two addresses are equal when family,
//   bytes and scope are.
// - Text() is the dotted form for IPv4 and the compressed form of RFC 5952
//   for IPv6 ("::1"), with "%scope" for a link-local one; never bracketed.
// - ParseNumericHost takes a literal as a user types it: a dotted IPv4
//   address (also the short forms inet_aton takes, "127.1"), or an IPv6
//   address with or without the brackets of a URL ("[::1]"). A name is not
//   a literal: the resolver looks it up.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct sockaddr;
struct sockaddr_storage;

namespace telvanto {

class NetAddress {
public:
    enum class Family { None, V4, V6 };

    NetAddress() = default;
    static NetAddress V4(std::uint32_t hostOrder);
    static NetAddress V6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope = 0);
    // From a socket address of either family; none for any other. `port`
    // gets the port when given.
    static NetAddress FromSockaddr(const sockaddr* address, int* port = nullptr);
    static std::optional<NetAddress> ParseNumericHost(const std::string& text);

    Family GetFamily() const { return m_family; }
    bool IsNone() const { return m_family == Family::None; }
    bool IsV6() const { return m_family == Family::V6; }
    // None, 0.0.0.0 or "::": no host to connect to.
    bool IsUnspecified() const;
    // The IPv4 value in host order; 0 for IPv6 or none.
    std::uint32_t V4Value() const;
    std::string Text() const;
    // The socket family (AF_INET, AF_INET6); AF_INET for none, which binds "any".
    int SocketFamily() const;
    // Fills `out` with this address and `port`; returns its length.
    unsigned ToSockaddr(int port, sockaddr_storage* out) const;

    bool operator==(const NetAddress&) const = default;

private:
    Family m_family = Family::None;
    std::array<std::uint8_t, 16> m_bytes{};  // IPv4: the first four, network order
    std::uint32_t m_scope = 0;
};

// A host as typed, without the brackets a URL puts around an IPv6 literal.
std::string BareHost(const std::string& host);

}  // namespace telvanto
