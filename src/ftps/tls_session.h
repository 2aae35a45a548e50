#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace telvanto {

// What a connection learns of the server's certificate during a handshake.
struct TlsPeerCertificate {
    std::string der;      // the encoded certificate
    std::string subject;  // X.500 text
    std::string issuer;
    std::string status;        // "OK" or "[0x...] text"
    std::string reason;        // the refusal in plain words ("certificate has expired")
    std::uint32_t result = 0;  // 0 or the policy code
    std::string notBefore, notAfter, sha256;  // for people deciding whether to trust it
};

// The TLS half of a connection, working on bytes only: the connection feeds
// it what the socket received and sends what it produces, so the handshake
// and the records run on the same non-blocking sockets and pump steps as
// plain data. Implementations live under the protocol; the FTP layer never
// sees them.
class TlsSession {
public:
    enum class Step { Continue, Established, Failed };
    virtual ~TlsSession() = default;

    // Starts the client side of the handshake.
    virtual Step Start(std::string& toSend) = 0;
    // Bytes received while handshaking; `toSend` gets what must go out.
    virtual Step Handshake(const char* data, std::size_t n, std::string& toSend) = 0;
    // Bytes received on an established connection: plaintext out, and
    // anything the protocol must answer. False on a decryption error.
    virtual bool Decrypt(const char* data, std::size_t n, std::string& plain, std::string& toSend,
                         bool* peerClosed) = 0;
    // Plaintext to records. False on an encryption error.
    virtual bool Encrypt(const char* data, std::size_t n, std::string& toSend) = 0;
    // The closing message (close_notify).
    virtual void Close(std::string& toSend) = 0;

    virtual const TlsPeerCertificate& PeerCertificate() const = 0;
    virtual std::string NegotiatedParameters() const = 0;
    // The protocol version of the established session as people name it
    // ("TLS 1.2"); empty before the handshake is done.
    virtual std::string Protocol() const { return {}; }
    virtual std::string LastError() const = 0;
    virtual std::uint32_t LastErrorCode() const = 0;
};

}  // namespace telvanto
