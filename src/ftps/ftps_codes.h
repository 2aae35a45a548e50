#pragma once

// The numbers the FTPS component speaks in, each with its name: the codes it
// reports (and that applications and logs have always seen), the actions the
// component's members start, and the states of a connection. Every number of
// the engine's protocol lives here; code elsewhere uses the names.

#include <cstdint>

namespace telvanto {

// Result and event codes of the component. The values are part of its face:
// they reach EFtpsError, OnError and the application's log unchanged.
namespace ftps_error {
enum Code : int {
    kOk = 0,

    // Local-file problems reported through OnError while a transfer runs; a
    // download or upload that suffers one fails with the same code and text.
    kUploadFileOpen = 3,  // "Error opening local file." (upload)
    kLocalFileOpen = 4,   // "Error opening local file." (download)
    kNoLocalFile = 5,     // "Error writing to local file." (a chunk with no open file)
    kLocalFileWrite = 7,  // "Error writing to local file."
    kLocalFileSeek = 8,   // "Error opening local file." (seek to the start byte)

    // Socket layer.
    kRemotePortBusy = 100,
    kRemoteHostBusy = 101,
    kAddressZero = 102,
    kAlreadyConnected = 104,
    kMaxLineSizeBusy = 112,
    kPortZero = 116,

    // FTP protocol.
    kRefused = 141,         // a command refused: the reply line
    kConnectFailed = 142,   // "Failed to connect: " / "Disconnected: " (OnError only)
    kBusy = 143,            // "Busy performing current action."
    kLocalRead = 144,       // upload file read or seek failed
    kNoLocalUpload = 145,   // upload without a usable local file
    kNoRemoteUpload = 146,  // "Please specify a remote file for upload."
    kIncomplete = 147,      // a transfer that did not arrive whole
    kLocalExists = 148,     // "LocalFile already exists and Overwrite is False."

    kOutOfMemory = 200,

    // TLS layer.
    kNoSecurityLibrary = 270,
    kCredentials = 273,
    kCertificateChain = 274,
    kVerifyChain = 275,
    kHandshake = 276,
    kCertificateVerify = 280,
    kNoServerCertificate = 281,
    kEncrypt = 283,
    kDecrypt = 284,
    kServerName = 285,

    // The pump stopped: interrupt, deadline or a lost connection.
    kStopped = 301,

    // Active data connections.
    kAcceptFailed = 311,
    kAsyncSelectFailed = 312,

    // Winsock numbers the engine itself produces.
    kNotSocket = 10038,
    kWouldBlock = 10035,
    kConnectionAborted = 10053,
    kConnectionReset = 10054,
    kNotConnected = 10057,
    kTimedOut = 10060,
    kHostNotFound = 11001,
};
}  // namespace ftps_error

// The engine actions, one per component member (0 doubles as "idle": the
// interrupt is never recorded as a running action).
enum class FtpAction : int {
    Idle = 0,
    Interrupt = 0,
    Abort = 1,
    Logon = 2,
    Logoff = 3,
    Download = 4,
    Upload = 5,
    Delete = 6,
    Rename = 7,
    NameList = 8,
    LongList = 9,
    MakeDirectory = 10,
    RemoveDirectory = 11,
    Append = 12,
    StoreUnique = 13,
    TypeAscii = 14,
    TypeBinary = 15,
    ChangeDirectory = 16,
    RawCommand = 17,
    FileSize = 18,
    FileTime = 19,
    // Codes from here on do nothing and succeed.
    FirstInert = 20,
};

// The transfer type the server has been told (same order as TFtpsTransferModes).
enum class TransferType : int { Default = 0, Ascii = 1, Binary = 2 };

// TLS on one connection.
enum class TlsState : int { Off = 0, Handshaking = 1, Established = 2 };

// The protocol trail's directions (OnPITrail's Direction).
enum class TrailDirection : int { Sent = 0, Received = 1, Note = 2 };

// Settings with a meaning of their own.
enum FtpDefaults : int {
    kFtpControlPort = 21,         // the FTP port; an automatic TLS start there is explicit
    kDefaultTimeoutSeconds = 60,  // time without progress before an action stops
};

// Reply codes the engine looks at by value.
enum FtpReplyCode : int {
    kReplyPassive = 227,          // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)"
    kReplyExtendedPassive = 229,  // "229 Entering Extended Passive Mode (|||port|)"
    kReplyTransferAborted = 426,  // answer to "ABOR" for the aborted transfer
};

// Server-certificate verdicts, as the chain policy of the platform names them.
enum CertPolicyCode : std::uint32_t {
    kCertOk = 0,
    kCertRevokedSignature = 0x80092010,  // CRYPT_E_REVOKED
    kCertRevocationOffline = 0x80092013,
    kCertSignature = 0x80096004,
    kCertBasicConstraints = 0x80096019,
    kCertExpired = 0x800B0101,
    kCertValidityNesting = 0x800B0102,
    kCertRole = 0x800B0103,
    kCertPurpose = 0x800B0106,
    kCertUntrustedRoot = 0x800B0109,
    kCertChaining = 0x800B010A,
    kCertRevoked = 0x800B010C,
    kCertUntrustedTestRoot = 0x800B010D,
    kCertRevocationFailure = 0x800B010E,
    kCertNameMismatch = 0x800B010F,
    kCertWrongUsage = 0x800B0110,
};

}  // namespace telvanto
