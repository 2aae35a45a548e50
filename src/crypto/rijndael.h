#pragma once

#include "crypto/rijndael_core.h"
#include "crypto/streams.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace telvanto {

// Key, IV or mode misuse.
class EKeyError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// File access.
class EFileError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Malformed cipher input.
class EInputError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class TKeySize { Small128, Med192, Large256 };
enum class TCipherMode { ECB, CBC, CFB, OFB };
enum class TStringMode { smMime, smEncode, smNormal };
using TBlock = std::array<std::uint8_t, 16>;

// AES with a key folded from a pass phrase, four chaining modes, padding
// (k bytes of value k, 1 to 16), and transforms of files, streams, strings
// and single blocks. Encrypted files are the padded plaintext enciphered
// block after block: no header, no length, no IV.
//
// Decryption checks every padding byte and raises EInputError when the end
// is anything else, which is what a wrong key or a damaged file leaves. The
// file transforms put their output in place only when it is complete (see
// TOutputFile): a failed one leaves the old output file as it was.
class TRijndael {
public:
    static constexpr std::size_t kChunk = 4096;

    TRijndael() = default;
    ~TRijndael() { Burn(); }
    TRijndael(const TRijndael&) = delete;
    TRijndael& operator=(const TRijndael&) = delete;

    TCipherMode CipherMode() const { return m_mode; }
    void SetCipherMode(TCipherMode m) { m_mode = m; }
    TKeySize KeySize() const { return m_keySize; }
    void SetKeySize(TKeySize k) { m_keySize = k; }
    TStringMode StringMode() const { return m_stringMode; }
    void SetStringMode(TStringMode m) { m_stringMode = m; }

    void InitialiseString(const std::string& key);
    void InitialiseByte(const std::uint8_t* key, std::size_t length);
    void LoadIVString(const std::string& iv);
    void LoadIVByte(const std::uint8_t* iv, std::size_t length);

    void EncBlock(const TBlock& source, TBlock& dest);
    void DecBlock(const TBlock& source, TBlock& dest);
    void EncFile(const std::string& inFile, const std::string& outFile);
    void DecFile(const std::string& inFile, const std::string& outFile);
    void EncStream(TStream& in, TStream& out);
    void DecStream(TStream& in, TStream& out);
    std::string EncString(const std::string& text);
    std::string DecString(const std::string& text);

    static std::string EncodeString(const std::string& bytes);
    static std::string DecodeString(const std::string& text);
    static std::string MimeEncodeString(const std::string& bytes);
    static std::string MimeDecodeString(const std::string& text);
    static void MimeEncode(const std::uint8_t* source, std::string& dest, std::size_t length);
    static std::size_t MimeDecode(const std::string& source, std::size_t length,
                                  std::uint8_t* dest);

    TBlock CBCMACBlock();
    std::string CBCMACString();
    void Burn();
    static std::string GetVersion() { return "Rijndael 1.16a"; }

    // The key bytes that a pass phrase folds into for a key size, as the
    // administrators' tools need them to check files with other programs.
    static std::string FoldedKey(const std::string& phrase, TKeySize size);
    // The chaining block an IV text loads.
    static TBlock FoldedIV(const std::string& iv);

    // Tests run the table path on machines with AES-NI too.
    TRijnCore& Core() { return m_core; }

private:
    void CheckKeys() const;
    void EncryptBlockMode();
    void DecryptBlockMode();
    void ModeSteps(std::uint8_t* data, std::size_t n, bool encrypt);
    void EncryptBuffer(std::size_t n);
    void EncryptChunks(TStream& in, TStream& out);
    // Returns the bytes written.
    std::int64_t DecryptChunks(TStream& in, TStream& out);
    void DecryptBuffer(std::size_t n);
    std::size_t Pad(std::size_t n);

    TCipherMode m_mode = TCipherMode::ECB;
    TKeySize m_keySize = TKeySize::Small128;
    TStringMode m_stringMode = TStringMode::smMime;
    bool m_keySet = false;
    bool m_ivSet = false;
    TBlock m_chain{};
    TBlock m_save{};
    TBlock m_work{};
    std::array<std::uint8_t, kChunk + 16> m_buffer{};
    TRijnCore m_core;
};

}  // namespace telvanto
