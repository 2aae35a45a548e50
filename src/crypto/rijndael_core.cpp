/*
 * Runs the AES rounds for TRijnCore. The S-box, its inverse and four combined round tables for
 * each direction are computed at compile time into kT. Key setup fills the word schedules that the
 * table path reads and big-endian byte copies of them that the AES-NI path loads as 128-bit
 * values. Each block call goes to one path or the other on m_hardware, so the key must be set up
 * before any block is processed. Wipe zeroes all four schedules.
 */
#include "rijndael_core.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TELVANTO_AESNI 1
#endif

namespace telvanto {

namespace {

// Multiplies by x in GF(2^8) modulo x^8+x^4+x^3+x+1: a byte with the top bit set wraps with 0x1b,
// so 0x80 gives 0x1b and 0x57 gives 0xae.
constexpr std::uint8_t XTime(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

// Shift-and-add field multiply: each set bit of b adds the current power of a, for example Mul(s,
// 3) = s ^ XTime(s).
constexpr std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

// Only called with n from 1 to 4.
constexpr std::uint8_t Rotl8(std::uint8_t x, int n) {
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

// sbox and inv are inverse permutations of each other. te[k] and td[k] are te[0] and td[0] rotated
// right by 8k bits, so each round needs only one lookup per state byte.
struct Tables {
    std::uint8_t sbox[256];
    std::uint8_t inv[256];
    std::uint32_t te[4][256];
    std::uint32_t td[4][256];
};

constexpr Tables MakeTables() {
    Tables t{};
    for (int x = 0; x < 256; ++x) {
        // Multiplicative inverse as x^254.
        std::uint8_t b = static_cast<std::uint8_t>(x), inverse = 1;
        // Zero has no inverse and maps to zero, so sbox[0] is 0x63.
        if (x == 0) {
            inverse = 0;
        } else {
            std::uint8_t base = b;
            int e = 254;
            while (e) {
                if (e & 1) inverse = Mul(inverse, base);
                base = Mul(base, base);
                e >>= 1;
            }
        }
        // The affine step: the inverse XORed with four of its left rotations and 0x63.
        const std::uint8_t s =
            static_cast<std::uint8_t>(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^
                                      Rotl8(inverse, 3) ^ Rotl8(inverse, 4) ^ 0x63);
        t.sbox[x] = s;
        t.inv[s] = static_cast<std::uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = t.sbox[x];
        // A MixColumns column {2s, s, s, 3s} from the top byte down, with SubBytes folded in
        // through s.
        const std::uint32_t e = (std::uint32_t(Mul(s, 2)) << 24) | (std::uint32_t(s) << 16) |
                                (std::uint32_t(s) << 8) | Mul(s, 3);
        // td is indexed by a state byte and applies the inverse S-box first, so each entry is the
        // InvMixColumns column {14v, 9v, 13v, 11v} of v = inv[x].
        const std::uint8_t v = t.inv[x];
        const std::uint32_t d = (std::uint32_t(Mul(v, 14)) << 24) |
                                (std::uint32_t(Mul(v, 9)) << 16) |
                                (std::uint32_t(Mul(v, 13)) << 8) | Mul(v, 11);
        for (int k = 0; k < 4; ++k) {
            t.te[k][x] = k == 0 ? e : (e >> (8 * k)) | (e << (32 - 8 * k));
            t.td[k][x] = k == 0 ? d : (d >> (8 * k)) | (d << (32 - 8 * k));
        }
    }
    return t;
}

constexpr Tables kT = MakeTables();

// State and round-key words are big-endian: byte 0 of a column is the top byte.
inline std::uint32_t Load32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

inline void Store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

inline std::uint32_t SubWord(std::uint32_t w) {
    return (std::uint32_t(kT.sbox[w >> 24]) << 24) |
           (std::uint32_t(kT.sbox[(w >> 16) & 0xff]) << 16) |
           (std::uint32_t(kT.sbox[(w >> 8) & 0xff]) << 8) | kT.sbox[w & 0xff];
}

// Runs rounds-1 full rounds through te and a last round without MixColumns, reading rounds+1 round
// keys from rk. ShiftRows is folded into which word each byte comes from: output column 0 takes
// row 0 of s0, row 1 of s1, row 2 of s2 and row 3 of s3.
void EncryptTable(const std::uint32_t* rk, int rounds, const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t s0 = Load32(in) ^ rk[0], s1 = Load32(in + 4) ^ rk[1];
    std::uint32_t s2 = Load32(in + 8) ^ rk[2], s3 = Load32(in + 12) ^ rk[3];
    const auto& T = kT.te;
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        const std::uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s1 >> 16) & 0xff] ^ T[2][(s2 >> 8) & 0xff] ^
                                 T[3][s3 & 0xff] ^ rk[0];
        const std::uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s2 >> 16) & 0xff] ^ T[2][(s3 >> 8) & 0xff] ^
                                 T[3][s0 & 0xff] ^ rk[1];
        const std::uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s3 >> 16) & 0xff] ^ T[2][(s0 >> 8) & 0xff] ^
                                 T[3][s1 & 0xff] ^ rk[2];
        const std::uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s0 >> 16) & 0xff] ^ T[2][(s1 >> 8) & 0xff] ^
                                 T[3][s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const auto* S = kT.sbox;
    // Final round: SubBytes and ShiftRows through the plain S-box, then the last round key.
    auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                    std::uint32_t k) {
        return ((std::uint32_t(S[a >> 24]) << 24) | (std::uint32_t(S[(b >> 16) & 0xff]) << 16) |
                (std::uint32_t(S[(c >> 8) & 0xff]) << 8) | S[d & 0xff]) ^
               k;
    };
    Store32(out, last(s0, s1, s2, s3, rk[0]));
    Store32(out + 4, last(s1, s2, s3, s0, rk[1]));
    Store32(out + 8, last(s2, s3, s0, s1, rk[2]));
    Store32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

// The equivalent inverse cipher: rk must be the m_dec schedule, whose middle round keys already
// carry InvMixColumns. Bytes are taken in the opposite rotation (s0, s3, s2, s1) to undo
// ShiftRows.
void DecryptTable(const std::uint32_t* rk, int rounds, const std::uint8_t* in, std::uint8_t* out) {
    std::uint32_t s0 = Load32(in) ^ rk[0], s1 = Load32(in + 4) ^ rk[1];
    std::uint32_t s2 = Load32(in + 8) ^ rk[2], s3 = Load32(in + 12) ^ rk[3];
    const auto& T = kT.td;
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        const std::uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 0xff] ^ T[2][(s2 >> 8) & 0xff] ^
                                 T[3][s1 & 0xff] ^ rk[0];
        const std::uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 0xff] ^ T[2][(s3 >> 8) & 0xff] ^
                                 T[3][s2 & 0xff] ^ rk[1];
        const std::uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 0xff] ^ T[2][(s0 >> 8) & 0xff] ^
                                 T[3][s3 & 0xff] ^ rk[2];
        const std::uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 0xff] ^ T[2][(s1 >> 8) & 0xff] ^
                                 T[3][s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const auto* S = kT.inv;
    auto last = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                    std::uint32_t k) {
        return ((std::uint32_t(S[a >> 24]) << 24) | (std::uint32_t(S[(b >> 16) & 0xff]) << 16) |
                (std::uint32_t(S[(c >> 8) & 0xff]) << 8) | S[d & 0xff]) ^
               k;
    };
    Store32(out, last(s0, s3, s2, s1, rk[0]));
    Store32(out + 4, last(s1, s0, s3, s2, rk[1]));
    Store32(out + 8, last(s2, s1, s0, s3, rk[2]));
    Store32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

#ifdef TELVANTO_AESNI

// keys is read with aligned 128-bit loads, so it must be 16-byte aligned, which alignas(16) gives
// m_encBytes. Blocks go through in groups of eight so the rounds of independent blocks overlap,
// and a tail loop takes the rest. k[rounds] is the last round key.
__attribute__((target("aes,sse2"))) void EncryptNi(const std::uint8_t* keys, int rounds,
                                                   std::uint8_t* data, std::size_t blocks) {
    const __m128i* k = reinterpret_cast<const __m128i*>(keys);
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        for (int j = 0; j < 8; ++j)
            b[j] = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (i + j))), k[0]);
        for (int r = 1; r < rounds; ++r)
            for (int j = 0; j < 8; ++j) b[j] = _mm_aesenc_si128(b[j], k[r]);
        for (int j = 0; j < 8; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * (i + j)),
                             _mm_aesenclast_si128(b[j], k[rounds]));
    }
    for (; i < blocks; ++i) {
        __m128i b =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), k[0]);
        for (int r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, k[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * i),
                         _mm_aesenclast_si128(b, k[rounds]));
    }
}

// Like EncryptNi, but keys must be the equivalent-inverse schedule in m_decBytes, as aesdec
// expects.
__attribute__((target("aes,sse2"))) void DecryptNi(const std::uint8_t* keys, int rounds,
                                                   std::uint8_t* data, std::size_t blocks) {
    const __m128i* k = reinterpret_cast<const __m128i*>(keys);
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        for (int j = 0; j < 8; ++j)
            b[j] = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (i + j))), k[0]);
        for (int r = 1; r < rounds; ++r)
            for (int j = 0; j < 8; ++j) b[j] = _mm_aesdec_si128(b[j], k[r]);
        for (int j = 0; j < 8; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * (i + j)),
                             _mm_aesdeclast_si128(b[j], k[rounds]));
    }
    for (; i < blocks; ++i) {
        __m128i b =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), k[0]);
        for (int r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, k[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + 16 * i),
                         _mm_aesdeclast_si128(b, k[rounds]));
    }
}

#endif

}  // namespace

// Each output byte combines the column with 14, 11, 13 and 9, rotated one place per row.
std::uint32_t Rijndael_Core_InvMixColumn(std::uint32_t w) {
    const std::uint8_t a0 = std::uint8_t(w >> 24), a1 = std::uint8_t(w >> 16),
                       a2 = std::uint8_t(w >> 8), a3 = std::uint8_t(w);
    auto col = [](std::uint8_t x0, std::uint8_t x1, std::uint8_t x2, std::uint8_t x3) {
        return std::uint8_t(Mul(x0, 14) ^ Mul(x1, 11) ^ Mul(x2, 13) ^ Mul(x3, 9));
    };
    return (std::uint32_t(col(a0, a1, a2, a3)) << 24) | (std::uint32_t(col(a1, a2, a3, a0)) << 16) |
           (std::uint32_t(col(a2, a3, a0, a1)) << 8) | col(a3, a0, a1, a2);
}

bool TRijnCore::HardwareAvailable() {
#ifdef TELVANTO_AESNI
    // The processor is queried once, on the first call.
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    return has;
#else
    return false;
#endif
}

// keyBytes of 16, 24 or 32 gives nk 4, 6 or 8, and 10, 12 or 14 rounds, for 44, 52 or 60 schedule
// words.
void TRijnCore::Rijndael_Core_Key_setup(const std::uint8_t* key, int keyBytes) {
    const int nk = keyBytes / 4;
    m_rounds = static_cast<std::uint8_t>(nk + 6);
    const int words = 4 * (m_rounds + 1);
    for (int i = 0; i < nk; ++i) m_enc[i] = Load32(key + 4 * i);
    std::uint32_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        std::uint32_t temp = m_enc[i - 1];
        if (i % nk == 0) {
            // At each multiple of nk: RotWord, SubWord, and rcon in the top byte. rcon doubles
            // each time (0x01, 0x02 … 0x80, then 0x1b, 0x36), which covers the ten uses a 16-byte
            // key needs.
            temp = SubWord((temp << 8) | (temp >> 24)) ^ (rcon << 24);
            rcon = XTime(static_cast<std::uint8_t>(rcon));
        } else if (nk > 6 && i % nk == 4) {
            // The extra SubWord in mid-key applies only to 32-byte keys.
            temp = SubWord(temp);
        }
        m_enc[i] = m_enc[i - nk] ^ temp;
    }
    // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on
    // every round key but the first and the last.
    for (int r = 0; r <= m_rounds; ++r)
        for (int c = 0; c < 4; ++c) {
            // Decryption round r uses encryption round key rounds-r, so m_dec starts with the last
            // encryption key.
            const std::uint32_t w = m_enc[4 * (m_rounds - r) + c];
            m_dec[4 * r + c] = (r == 0 || r == m_rounds) ? w : Rijndael_Core_InvMixColumn(w);
        }
    // Byte copies in the same big-endian order, which is the byte order of the AES state the
    // AES-NI instructions load.
    for (int i = 0; i < words; ++i) {
        Store32(&m_encBytes[4 * i], m_enc[i]);
        Store32(&m_decBytes[4 * i], m_dec[i]);
    }
}

void TRijnCore::Rijndael_Core_Block_Encrypt(const std::uint8_t in[16], std::uint8_t out[16]) const {
#ifdef TELVANTO_AESNI
    // EncryptNi works in place, so the block goes through a local copy and in stays untouched.
    if (m_hardware) {
        std::uint8_t tmp[16];
        std::memcpy(tmp, in, 16);
        EncryptNi(m_encBytes.data(), m_rounds, tmp, 1);
        std::memcpy(out, tmp, 16);
        return;
    }
#endif
    EncryptTable(m_enc.data(), m_rounds, in, out);
}

void TRijnCore::Rijndael_Core_Block_Decrypt(const std::uint8_t in[16], std::uint8_t out[16]) const {
#ifdef TELVANTO_AESNI
    // As for encryption, the local copy leaves in untouched.
    if (m_hardware) {
        std::uint8_t tmp[16];
        std::memcpy(tmp, in, 16);
        DecryptNi(m_decBytes.data(), m_rounds, tmp, 1);
        std::memcpy(out, tmp, 16);
        return;
    }
#endif
    DecryptTable(m_dec.data(), m_rounds, in, out);
}

// In place; the table path passes the same pointer as input and output, which works because
// EncryptTable reads the whole block before it stores.
void TRijnCore::EncryptBlocks(std::uint8_t* data, std::size_t blocks) const {
#ifdef TELVANTO_AESNI
    if (m_hardware) return EncryptNi(m_encBytes.data(), m_rounds, data, blocks);
#endif
    for (std::size_t i = 0; i < blocks; ++i)
        EncryptTable(m_enc.data(), m_rounds, data + 16 * i, data + 16 * i);
}

// Same in-place rule as EncryptBlocks, with the decryption schedules.
void TRijnCore::DecryptBlocks(std::uint8_t* data, std::size_t blocks) const {
#ifdef TELVANTO_AESNI
    if (m_hardware) return DecryptNi(m_decBytes.data(), m_rounds, data, blocks);
#endif
    for (std::size_t i = 0; i < blocks; ++i)
        DecryptTable(m_dec.data(), m_rounds, data + 16 * i, data + 16 * i);
}

// m_hardware is left as it was, so a later key setup uses the same path.
void TRijnCore::Wipe() {
    // volatile stores so the wipe is not optimised away
    auto wipe = [](void* p, std::size_t n) {
        volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i) v[i] = 0;
    };
    wipe(m_enc.data(), sizeof m_enc);
    wipe(m_dec.data(), sizeof m_dec);
    wipe(m_encBytes.data(), sizeof m_encBytes);
    wipe(m_decBytes.data(), sizeof m_decBytes);
    m_rounds = 0;
}

}  // namespace telvanto
