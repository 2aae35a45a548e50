#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace telvanto {

// The bare AES block cipher (FIPS-197) for 128-, 192- and 256-bit keys:
// table-driven, with an AES-NI path chosen at run time where the processor
// has it. Both paths give the same bytes.
class TRijnCore {
public:
    static constexpr int kMaxRounds = 14;

    // Expands a key of 16, 24 or 32 bytes into the encryption schedule and the
    // decryption schedule of the equivalent inverse cipher.
    void Rijndael_Core_Key_setup(const std::uint8_t* key, int keyBytes);
    void Rijndael_Core_Block_Encrypt(const std::uint8_t in[16], std::uint8_t out[16]) const;
    void Rijndael_Core_Block_Decrypt(const std::uint8_t in[16], std::uint8_t out[16]) const;
    // Many independent blocks in place (ECB), several at a time on AES-NI.
    void EncryptBlocks(std::uint8_t* data, std::size_t blocks) const;
    void DecryptBlocks(std::uint8_t* data, std::size_t blocks) const;

    int Rounds() const { return m_rounds; }
    // Wipes both schedules.
    void Wipe();

    // Whether this processor has AES-NI; tests switch the table path on and off.
    static bool HardwareAvailable();
    void SetUseHardware(bool on) { m_hardware = on && HardwareAvailable(); }
    bool UsesHardware() const { return m_hardware; }

private:
    std::uint8_t m_rounds = 0;
    // Round keys as big-endian words, four per round.
    std::array<std::uint32_t, 4 * (kMaxRounds + 1)> m_enc{};
    std::array<std::uint32_t, 4 * (kMaxRounds + 1)> m_dec{};
    // The same schedules as bytes, for the AES-NI path.
    alignas(16) std::array<std::uint8_t, 16 * (kMaxRounds + 1)> m_encBytes{};
    alignas(16) std::array<std::uint8_t, 16 * (kMaxRounds + 1)> m_decBytes{};
    bool m_hardware = HardwareAvailable();
};

// InvMixColumns of one round-key word.
std::uint32_t Rijndael_Core_InvMixColumn(std::uint32_t word);

}  // namespace telvanto
