#pragma once

#include "ftps/ftps_codes.h"

#include <cstdint>
#include <string>

namespace telvanto {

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
