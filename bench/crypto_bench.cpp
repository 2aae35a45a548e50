// EncFile/DecFile of a 256 MiB file against `openssl enc -aes-256-ecb` in the
// same run: OpenSSL with AES-NI masked (its software path) and unmasked (the
// hardware limit). Our run-time choice (AES-NI where present) and our table
// path are both measured.
#include "crypto/rijndael.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace telvanto;

namespace {

// 256 shifted left by 20 gives 268,435,456 bytes, so every throughput below is for exactly 256
// MiB.
constexpr std::size_t kSize = 256u << 20;

// Runs `f` `rounds` times and keeps only the fastest wall time, so one slow run does not skew the
// figure.
double Seconds(const std::function<void()>& f, int rounds = 2) {
    double best = 1e18;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// Turns a time for the whole file into MiB/s; for example, 0.5 s gives 256 / 0.5 = 512 MiB/s.
double MiBps(double seconds) {
    return kSize / 1048576.0 / seconds;
}

// Any nonzero status from the shell ends the bench with exit 1, so no figure or ratio is printed
// for a command that failed.
void Shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    char dirTemplate[] = "/tmp/telvanto-crypto-bench-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string plain = dir + "/plain", enc = dir + "/enc", dec = dir + "/dec";
    {
        // Writes 1 MiB per pass (131,072 values of 8 bytes), 256 passes in all; the fixed seed
        // makes the file the same on every run.
        std::ofstream out(plain, std::ios::binary);
        std::mt19937_64 gen(1);
        std::vector<std::uint64_t> chunk(1 << 17);
        for (std::size_t done = 0; done < kSize; done += chunk.size() * 8) {
            for (auto& v : chunk) v = gen();
            out.write(reinterpret_cast<const char*>(chunk.data()), chunk.size() * 8);
        }
    }
    const std::string phrase = "tumbrels";
    std::string keyHex;
    // Two lowercase hex digits per byte give 64 characters, the raw key form that `openssl enc -K`
    // takes.
    for (unsigned char c : TRijndael::FoldedKey(phrase, TKeySize::Large256)) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", c);
        keyHex += b;
    }
    TRijndael r;
    r.SetKeySize(TKeySize::Large256);
    r.InitialiseString(phrase);

    // Chooses the path, then times encryption and decryption; decryption reads the file the
    // encryption just wrote.
    auto measure = [&](bool hardware, double* e, double* d) {
        r.Core().SetUseHardware(hardware);
        *e = Seconds([&] { r.EncFile(plain, enc); });
        *d = Seconds([&] { r.DecFile(enc, dec); });
    };
    double hwEnc = 0, hwDec = 0, tabEnc = 0, tabDec = 0;
    const bool hw = TRijnCore::HardwareAvailable();
    // The AES-NI path is timed only where the hardware has it; the table path is always timed.
    if (hw) measure(true, &hwEnc, &hwDec);
    measure(false, &tabEnc, &tabDec);
    // Checks only the last decryption, from the table path; a mismatch ends the run through Shell.
    Shell("cmp -s " + plain + " " + dec);

    const std::string sslEncCmd =
        "openssl enc -aes-256-ecb -K " + keyHex + " -in " + plain + " -out " + enc;
    const std::string sslDecCmd =
        "openssl enc -d -aes-256-ecb -K " + keyHex + " -in " + enc + " -out " + dec;
    // Bit 57 of the capability vector is AES-NI.
    const std::string soft = "OPENSSL_ia32cap=~0x200000000000000 ";
    const double swEnc = Seconds([&] { Shell(soft + sslEncCmd); });
    const double swDec = Seconds([&] { Shell(soft + sslDecCmd); });
    const double niEnc = Seconds([&] { Shell(sslEncCmd); });
    const double niDec = Seconds([&] { Shell(sslDecCmd); });

    std::printf("256 MiB file, AES-256-ECB, MiB/s (best of 2)\n");
    std::printf("%-34s %10s %10s\n", "", "encrypt", "decrypt");
    if (hw)
        std::printf("%-34s %10.0f %10.0f\n", "EncFile/DecFile (AES-NI, default)", MiBps(hwEnc),
                    MiBps(hwDec));
    std::printf("%-34s %10.0f %10.0f\n", "EncFile/DecFile (table path)", MiBps(tabEnc),
                MiBps(tabDec));
    std::printf("%-34s %10.0f %10.0f\n", "openssl enc, AES-NI masked", MiBps(swEnc), MiBps(swDec));
    std::printf("%-34s %10.0f %10.0f\n", "openssl enc, AES-NI", MiBps(niEnc), MiBps(niDec));
    // Each ratio divides OpenSSL's time by ours, so above 1 means ours is faster: 1.0 s against
    // 0.5 s prints 2.00x.
    if (hw)
        std::printf("ratio default path / openssl software: %.2fx encrypt, %.2fx decrypt\n",
                    swEnc / hwEnc, swDec / hwDec);
    std::printf("ratio table path / openssl software:   %.2fx encrypt, %.2fx decrypt\n",
                swEnc / tabEnc, swDec / tabDec);
    // Without AES-NI the table path stands in as the default, since it is then the run-time
    // choice.
    std::printf("ratio default path / openssl AES-NI:   %.2fx encrypt, %.2fx decrypt\n",
                niEnc / (hw ? hwEnc : tabEnc), niDec / (hw ? hwDec : tabDec));
    Shell("rm -rf " + dir);
    return 0;
}
