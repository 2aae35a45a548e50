#pragma once

namespace telvanto {

// How a server port is spoken to. The port alone decides: 2500 is explicit
// FTPS, 990 and 11754 are implicit FTPS, every other port is plain FTP; on
// 990 and 2500 the data connections are protected with "PROT P" after logon.
enum class PortTls { None, Explicit, Implicit };

struct TlsPortRule {
    PortTls start = PortTls::None;
    bool protectData = false;
};

constexpr TlsPortRule TlsRuleForPort(int port) {
    switch (port) {
        case 2500:
            return {PortTls::Explicit, true};
        case 990:
            return {PortTls::Implicit, true};
        case 11754:
            return {PortTls::Implicit, false};
        default:
            return {PortTls::None, false};
    }
}

// The libcurl engine speaks plain FTP only, so a TLS port never goes to it.
constexpr bool IsTlsPort(int port) {
    return TlsRuleForPort(port).start != PortTls::None;
}

}  // namespace telvanto
