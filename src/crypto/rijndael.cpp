/*
 * Block cipher wrapper that adds chaining modes, padding and text encodings to the block core in
 * m_core. A key must be set with InitialiseString or InitialiseByte before any Enc or Dec call,
 * and in every mode but ECB an IV with LoadIVString or LoadIVByte; CheckKeys throws otherwise.
 * m_chain holds the chaining value between calls, so successive calls continue one chain until an
 * IV is loaded again, and CBCMACBlock reads it. Files and streams pass through m_buffer one chunk
 * at a time; strings are processed whole.
 */
#include "rijndael.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace telvanto {

namespace {

// Two 64-character alphabets: kMime is the standard base64 one, used with '=' padding, and kSixBit
// is the one EncodeString and DecodeString use without padding.
const char kMime[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kSixBit[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

const char kKeyLength[] = "Rijndael: Key must be between 1 and 255 bytes";
const char kKeyNotSet[] = "Rijndael: Key not set";
const char kIVNotSet[] = "Rijndael: IV not set";
const char kInputNotFound[] = "Rijndael: Input file not found";
const char kNoOutput[] = "Rijndael: Could not open output file";
const char kWriteError[] = "Rijndael: Error writing output file";
const char kTooShort[] = "Rijndael: Input not valid - too short";
// Cipher input that no encryption could have produced.
const char kBadLength[] = "Rijndael: Input not valid - length is not a multiple of 16";
// Every writer of these files pads with k bytes of value k (1 to 16); any
// other ending means a wrong key or a damaged file.
const char kBadPadding[] = "Rijndael: Input not valid - padding is not valid";

// Any other size, the 128-bit one included, uses 16 key bytes.
int KeyBytes(TKeySize size) {
    switch (size) {
        case TKeySize::Med192:
            return 24;
        case TKeySize::Large256:
            return 32;
        default:
            return 16;
    }
}

void XorBlock(TBlock& a, const TBlock& b) {
    for (int i = 0; i < 16; ++i) a[i] ^= b[i];
}

// The padding length that the last block of `data` ends in, or 0 when its end
// is not k bytes of value k with k from 1 to 16. `n` is at least 16.
std::size_t PaddingLength(const std::uint8_t* data, std::size_t n) {
    // Example: with n = 32 and a last byte of 4, bytes 28 to 31 must all be 4 and 4 is returned; k
    // ≤ 16 ≤ n keeps n - k from wrapping.
    const std::size_t k = data[n - 1];
    if (k < 1 || k > 16) return 0;
    for (std::size_t i = n - k; i < n; ++i)
        if (data[i] != k) return 0;
    return k;
}

void Wipe(void* p, std::size_t n) {
    // Writes go through a volatile pointer so the compiler cannot drop them as dead stores.
    volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0;
}

// Groups of four characters of `values` (six bits each) back into bytes; a
// final group of two gives one byte, of three two bytes.
std::string FromSixBitValues(const std::vector<std::uint8_t>& v) {
    std::string out;
    out.reserve(v.size() * 3 / 4);
    for (std::size_t i = 0; i < v.size(); i += 4) {
        const std::size_t left = std::min<std::size_t>(4, v.size() - i);
        auto at = [&](std::size_t k) { return k < left ? v[i + k] : std::uint8_t(0); };
        // Example: three values a, b and c give two bytes; a lone last value gives no byte, since
        // six bits cannot fill one.
        if (left > 1) out += static_cast<char>((at(0) << 2) | (at(1) >> 4));
        if (left > 2) out += static_cast<char>(((at(1) & 0x0f) << 4) | (at(2) >> 2));
        if (left > 3) out += static_cast<char>(((at(2) & 0x03) << 6) | at(3));
    }
    return out;
}

// Bytes three at a time into six-bit values, most significant bits first;
// a final byte gives two values, a final pair three.
template <typename Emit>
void ToSixBitValues(const std::uint8_t* p, std::size_t n, Emit emit) {
    for (std::size_t i = 0; i < n; i += 3) {
        const std::size_t left = std::min<std::size_t>(3, n - i);
        // Missing bytes read as 0. Example: a final pair b0, b1 gives three values, the last
        // holding b1's low four bits shifted up by two.
        const std::uint32_t b0 = p[i], b1 = left > 1 ? p[i + 1] : 0, b2 = left > 2 ? p[i + 2] : 0;
        emit(b0 >> 2);
        emit(((b0 & 0x03) << 4) | (b1 >> 4));
        if (left > 1) emit(((b1 & 0x0f) << 2) | (b2 >> 6));
        if (left > 2) emit(b2 & 0x3f);
    }
}

std::vector<std::uint8_t> ValuesOf(const std::string& text, const char* alphabet, bool skipPad) {
    // Characters not in the alphabet map to 0 rather than failing; with skipPad every '=' is
    // dropped wherever it stands.
    std::uint8_t table[256];
    std::memset(table, 0, sizeof table);
    for (int i = 0; i < 64; ++i)
        table[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> v;
    v.reserve(text.size());
    for (char c : text) {
        if (skipPad && c == '=') continue;
        v.push_back(table[static_cast<std::uint8_t>(c)]);
    }
    return v;
}

}  // namespace

// Phrase bytes are XORed round the key cyclically: with 16 key bytes and a 20-byte phrase, bytes
// 16 to 19 fold into key bytes 0 to 3.
std::string TRijndael::FoldedKey(const std::string& phrase, TKeySize size) {
    std::string key(KeyBytes(size), '\0');
    for (std::size_t i = 0; i < phrase.size(); ++i) key[i % key.size()] ^= phrase[i];
    return key;
}

TBlock TRijndael::FoldedIV(const std::string& iv) {
    TBlock b{};
    for (std::size_t i = 0; i < iv.size(); ++i) b[i % 16] ^= static_cast<std::uint8_t>(iv[i]);
    return b;
}

void TRijndael::InitialiseString(const std::string& key) {
    InitialiseByte(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
}

void TRijndael::InitialiseByte(const std::uint8_t* key, std::size_t length) {
    // The key is folded to KeyBytes(m_keySize) bytes, so the key size must be chosen before this
    // call; m_save and m_work are cleared so no block from an earlier key survives.
    if (length < 1 || length > 255) throw EKeyError(kKeyLength);
    m_save.fill(0);
    m_work.fill(0);
    std::uint8_t folded[32] = {};
    const int n = KeyBytes(m_keySize);
    for (std::size_t i = 0; i < length; ++i) folded[i % n] ^= key[i];
    // The folded copy is wiped once m_core has it.
    m_core.Rijndael_Core_Key_setup(folded, n);
    Wipe(folded, sizeof folded);
    m_keySet = true;
}

void TRijndael::LoadIVString(const std::string& iv) {
    LoadIVByte(reinterpret_cast<const std::uint8_t*>(iv.data()), iv.size());
}

void TRijndael::LoadIVByte(const std::uint8_t* iv, std::size_t length) {
    // Loading an IV restarts the chain, whatever calls came before.
    m_chain.fill(0);
    for (std::size_t i = 0; i < length; ++i) m_chain[i % 16] ^= iv[i];
    m_ivSet = true;
}

void TRijndael::CheckKeys() const {
    if (!m_keySet) throw EKeyError(kKeyNotSet);
    // ECB chains nothing, so it alone needs no IV.
    if (m_mode != TCipherMode::ECB && !m_ivSet) throw EKeyError(kIVNotSet);
}

// The mode works on m_work in place. CBC and CFB carry the ciphertext block forward in m_chain;
// OFB carries the keystream block, which does not depend on the data.
void TRijndael::EncryptBlockMode() {
    TBlock t;
    switch (m_mode) {
        case TCipherMode::ECB:
            m_core.Rijndael_Core_Block_Encrypt(m_work.data(), m_work.data());
            break;
        case TCipherMode::CBC:
            XorBlock(m_work, m_chain);
            m_core.Rijndael_Core_Block_Encrypt(m_work.data(), m_work.data());
            m_chain = m_work;
            break;
        case TCipherMode::CFB:
            m_core.Rijndael_Core_Block_Encrypt(m_chain.data(), t.data());
            XorBlock(m_work, t);
            m_chain = m_work;
            break;
        case TCipherMode::OFB:
            m_core.Rijndael_Core_Block_Encrypt(m_chain.data(), m_chain.data());
            XorBlock(m_work, m_chain);
            break;
    }
}

void TRijndael::DecryptBlockMode() {
    TBlock t;
    switch (m_mode) {
        case TCipherMode::ECB:
            m_core.Rijndael_Core_Block_Decrypt(m_work.data(), m_work.data());
            break;
        case TCipherMode::CBC:
            // The ciphertext is kept in m_save before m_work is overwritten, because in CBC and
            // CFB it becomes the next chaining value.
            m_save = m_work;
            m_core.Rijndael_Core_Block_Decrypt(m_work.data(), m_work.data());
            XorBlock(m_work, m_chain);
            m_chain = m_save;
            break;
        case TCipherMode::CFB:
            m_save = m_work;
            // CFB and OFB decrypt with the core's encrypt direction, since they only XOR a
            // keystream.
            m_core.Rijndael_Core_Block_Encrypt(m_chain.data(), t.data());
            XorBlock(m_work, t);
            m_chain = m_save;
            break;
        case TCipherMode::OFB:
            m_core.Rijndael_Core_Block_Encrypt(m_chain.data(), m_chain.data());
            XorBlock(m_work, m_chain);
            break;
    }
}

void TRijndael::ModeSteps(std::uint8_t* data, std::size_t n, bool encrypt) {
    // Callers pass n as a multiple of 16; each block goes through m_work so the mode functions
    // always see one block in the same place.
    for (std::size_t i = 0; i < n; i += 16) {
        std::memcpy(m_work.data(), data + i, 16);
        if (encrypt)
            EncryptBlockMode();
        else
            DecryptBlockMode();
        std::memcpy(data + i, m_work.data(), 16);
    }
}

void TRijndael::EncryptBuffer(std::size_t n) {
    // ECB blocks do not depend on each other, so the core's bulk routine takes all n / 16 blocks
    // at once.
    if (m_mode == TCipherMode::ECB) return m_core.EncryptBlocks(m_buffer.data(), n / 16);
    ModeSteps(m_buffer.data(), n, true);
}

void TRijndael::DecryptBuffer(std::size_t n) {
    if (m_mode == TCipherMode::ECB) return m_core.DecryptBlocks(m_buffer.data(), n / 16);
    ModeSteps(m_buffer.data(), n, false);
}

std::size_t TRijndael::Pad(std::size_t n) {
    // Always adds 1 to 16 bytes: n = 5 gives k = 11 and 16 bytes, while n = 32 gains a whole block
    // of sixteen 16s and gives 48. The buffer needs room for k bytes past n.
    const std::size_t k = 16 - n % 16;
    std::memset(m_buffer.data() + n, static_cast<int>(k), k);
    return n + k;
}

void TRijndael::EncBlock(const TBlock& source, TBlock& dest) {
    // One block with no padding; the chain still advances, as in the bulk calls.
    CheckKeys();
    m_work = source;
    EncryptBlockMode();
    dest = m_work;
}

void TRijndael::DecBlock(const TBlock& source, TBlock& dest) {
    CheckKeys();
    m_work = source;
    DecryptBlockMode();
    dest = m_work;
}

namespace {

// A stream's runtime_error is replaced by the fixed file error.
std::unique_ptr<TFileStream> OpenInput(const std::string& path) {
    try {
        return std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
    } catch (const std::runtime_error&) {
        throw EFileError(kInputNotFound);
    }
}

std::unique_ptr<TOutputFile> OpenOutput(const std::string& path) {
    try {
        return std::make_unique<TOutputFile>(path);
    } catch (const std::runtime_error&) {
        throw EFileError(kNoOutput);
    }
}

void Commit(TOutputFile& out) {
    try {
        out.Commit();
    } catch (const std::runtime_error&) {
        throw EFileError(kWriteError);
    }
}

void WriteAll(TStream& out, const std::uint8_t* data, std::size_t n) {
    if (out.Write(data, n) != n) throw EFileError(kWriteError);
}

// Read errors surface as file errors with the system's reason.
std::size_t ReadChunk(TStream& in, std::uint8_t* buffer, std::size_t n) {
    try {
        return in.Read(buffer, n);
    } catch (const std::runtime_error& e) {
        throw EFileError(std::string("Rijndael: ") + e.what());
    }
}

}  // namespace

void TRijndael::EncryptChunks(TStream& in, TStream& out) {
    const std::int64_t size = in.Size();
    std::int64_t done = 0;
    for (;;) {
        std::size_t n = ReadChunk(in, m_buffer.data(), kChunk);
        done += static_cast<std::int64_t>(n);
        // The last chunk is the short read or the one that reaches the stream's size. Example: an
        // input of exactly kChunk bytes ends on its first read and is padded there to kChunk + 16,
        // with no extra empty read; an empty file reads 0 and becomes one block of sixteen 16s.
        const bool atEnd = n < kChunk || done >= size;
        if (atEnd) n = Pad(n);
        EncryptBuffer(n);
        WriteAll(out, m_buffer.data(), n);
        if (atEnd) break;
    }
}

std::int64_t TRijndael::DecryptChunks(TStream& in, TStream& out) {
    const std::int64_t size = in.Size();
    // Checked up front so that nothing is written for input no encryption could have produced.
    if (size == 0 || size % 16 != 0) throw EInputError(kBadLength);
    std::int64_t done = 0, written = 0;
    for (;;) {
        std::size_t n = ReadChunk(in, m_buffer.data(), kChunk);
        done += static_cast<std::int64_t>(n);
        if (n % 16 != 0) throw EInputError(kBadLength);  // the input changed under us
        const bool atEnd = n < kChunk || done >= size;
        // An empty read ends the loop without a padding check.
        if (n == 0) break;
        DecryptBuffer(n);
        if (atEnd) {
            // The final n is non-zero and a multiple of 16, which gives PaddingLength the 16 bytes
            // it needs; the padding sits in the last block, so only the final chunk is stripped.
            const std::size_t k = PaddingLength(m_buffer.data(), n);
            if (k == 0) throw EInputError(kBadPadding);
            n -= k;
        }
        WriteAll(out, m_buffer.data(), n);
        written += static_cast<std::int64_t>(n);
        if (atEnd) break;
    }
    return written;
}

void TRijndael::EncStream(TStream& in, TStream& out) {
    CheckKeys();
    // Both streams are processed from their start, whatever their positions were.
    in.Seek(0);
    out.Seek(0);
    if (in.Size() == 0) return;  // unlike a file, an empty stream gains no block
    EncryptChunks(in, out);
}

void TRijndael::DecStream(TStream& in, TStream& out) {
    CheckKeys();
    in.Seek(0);
    out.Seek(0);
    if (in.Size() == 0) return;
    const std::int64_t written = DecryptChunks(in, out);
    // The output ends with the plaintext even when it held more before.
    if (out.Size() > written) out.SetSize(written);
}

void TRijndael::EncFile(const std::string& inFile, const std::string& outFile) {
    CheckKeys();
    auto in = OpenInput(inFile);
    auto out = OpenOutput(outFile);
    EncryptChunks(*in, out->Stream());
    Commit(*out);
}

void TRijndael::DecFile(const std::string& inFile, const std::string& outFile) {
    CheckKeys();
    auto in = OpenInput(inFile);
    // Checked before the output is opened, so for bad input the output file is never opened.
    if (in->Size() == 0 || in->Size() % 16 != 0) throw EInputError(kBadLength);
    auto out = OpenOutput(outFile);
    DecryptChunks(*in, out->Stream());
    Commit(*out);
}

std::string TRijndael::EncString(const std::string& text) {
    CheckKeys();
    // Unlike EncFile, empty text yields empty output with no padding block.
    if (text.empty()) return {};
    std::string data = text;
    // Example: "abc" gets 13 bytes of value 13, making one 16-byte block.
    const std::size_t k = 16 - data.size() % 16;
    data.append(k, static_cast<char>(k));
    ModeSteps(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), true);
    switch (m_stringMode) {
        case TStringMode::smMime:
            return MimeEncodeString(data);
        case TStringMode::smEncode:
            return EncodeString(data);
        default:
            return data;
    }
}

std::string TRijndael::DecString(const std::string& text) {
    CheckKeys();
    if (text.empty()) return {};
    std::string data;
    switch (m_stringMode) {
        case TStringMode::smMime:
            data = MimeDecodeString(text);
            break;
        case TStringMode::smEncode:
            data = DecodeString(text);
            break;
        default:
            data = text;
            break;
    }
    // The length checks come after decoding: 8 decoded bytes give kTooShort, 20 give kBadLength.
    if (data.size() < 16) throw EInputError(kTooShort);
    if (data.size() % 16 != 0) throw EInputError(kBadLength);
    ModeSteps(reinterpret_cast<std::uint8_t*>(data.data()), data.size(), false);
    const std::size_t k =
        PaddingLength(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    if (k == 0) throw EInputError(kBadPadding);
    data.resize(data.size() - k);
    return data;
}

std::string TRijndael::EncodeString(const std::string& bytes) {
    std::string out;
    // No '=' is added: 16 bytes make five full groups and a final byte, so 22 characters, and
    // DecodeString turns those 22 back into 16 bytes.
    out.reserve((bytes.size() + 2) / 3 * 4);
    ToSixBitValues(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                   [&](std::uint32_t v) { out += kSixBit[v]; });
    return out;
}

std::string TRijndael::DecodeString(const std::string& text) {
    return FromSixBitValues(ValuesOf(text, kSixBit, false));
}

void TRijndael::MimeEncode(const std::uint8_t* source, std::string& dest, std::size_t length) {
    dest.clear();
    // Padded with '=' to a multiple of four: 16 bytes give 22 characters plus "==".
    dest.reserve(4 * ((length + 2) / 3));
    ToSixBitValues(source, length, [&](std::uint32_t v) { dest += kMime[v]; });
    while (dest.size() % 4) dest += '=';
}

std::size_t TRijndael::MimeDecode(const std::string& source, std::size_t length,
                                  std::uint8_t* dest) {
    // Only the first `length` characters are decoded; dest must hold up to three bytes for every
    // four characters.
    const std::string bytes = FromSixBitValues(ValuesOf(source.substr(0, length), kMime, true));
    std::memcpy(dest, bytes.data(), bytes.size());
    return bytes.size();
}

std::string TRijndael::MimeEncodeString(const std::string& bytes) {
    std::string out;
    MimeEncode(reinterpret_cast<const std::uint8_t*>(bytes.data()), out, bytes.size());
    return out;
}

std::string TRijndael::MimeDecodeString(const std::string& text) {
    return FromSixBitValues(ValuesOf(text, kMime, true));
}

TBlock TRijndael::CBCMACBlock() {
    // The mode check comes before CheckKeys, so a non-CBC cipher reports the mode first.
    if (m_mode != TCipherMode::CBC) throw EKeyError("Rijndael: Mode must be CBC for CBCMAC");
    CheckKeys();
    // After CBC encryption the chain is the last ciphertext block; before any encryption it is the
    // loaded IV.
    return m_chain;
}

std::string TRijndael::CBCMACString() {
    const TBlock b = CBCMACBlock();
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Two upper-case hex digits per byte, 32 characters in all.
    for (std::uint8_t c : b) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

void TRijndael::Burn() {
    // With both flags cleared, any later Enc or Dec call throws kKeyNotSet until a key is set
    // again.
    m_keySet = false;
    m_ivSet = false;
    Wipe(m_chain.data(), 16);
    Wipe(m_save.data(), 16);
    Wipe(m_work.data(), 16);
    Wipe(m_buffer.data(), m_buffer.size());
    m_core.Wipe();
}

}  // namespace telvanto
