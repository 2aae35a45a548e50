#pragma once

#include <cstdint>
#include <string>

namespace telvanto {

// Error codes of the socket layer. Socket failures keep the Winsock numbers
// that the component has always reported; POSIX errors are mapped to them.
namespace ftps_error {
constexpr int kRemotePortBusy = 100;
constexpr int kRemoteHostBusy = 101;
constexpr int kAddressZero = 102;
constexpr int kAlreadyConnected = 104;
constexpr int kMaxLineSizeBusy = 112;
constexpr int kPortZero = 116;
constexpr int kOutOfMemory = 200;
constexpr int kStopped = 301;
constexpr int kWouldBlock = 10035;
constexpr int kNotConnected = 10057;
constexpr int kHostNotFound = 11001;
}  // namespace ftps_error

// The Winsock number for a POSIX errno value (10000 + errno when there is no
// better match, so nothing is lost).
int WinsockCodeFromErrno(int err);
// The Winsock number for a getaddrinfo() result.
int WinsockCodeFromGai(int gaiError);
// "(description)" of the Winsock table, or "(no description available)".
std::string WinsockDescription(int code);
// "[code] description".
std::string WinsockErrorText(int code);
// A code as the TLS texts show it: "0x%x".
std::string HexCode(std::uint32_t code);

}  // namespace telvanto
