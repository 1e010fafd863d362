// Speed of MD5, AES-128-CBC (both engines) and CAES frames beside OpenSSL on the
// same buffers, measured alternately in one run; prints medians and ratios.
//   bench_crypto_speed [rounds, default 41]
// OpenSSL picks its AES code once, when the library loads, from the processor
// and the OPENSSL_ia32cap variable, so the program runs itself once per OpenSSL
// build of AES and prints the mask each child ran with:
//   AES-NI          no mask: the instructions our hardware engine also uses;
//   SSSE3           AES-NI and PCLMULQDQ masked: OpenSSL's constant-time SSSE3
//                   code, the fitting peer of our portable (bitsliced) engine;
//                   OpenSSL 3 encrypts CBC with its vector-permute code and
//                   decrypts CBC with its bitsliced code;
//   table code      AES-NI, PCLMULQDQ and SSSE3 masked: lookup tables, faster
//                   on some processors but not constant time.
// Each of our engines is compared with the OpenSSL code it stands beside. A
// last section alternates the three OpenSSL builds alone, so the labels are
// checked by their speeds rather than trusted; the program exits with 2 when
// two neighbouring builds decrypt at nearly the same speed.
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/caes.h"
#include "crypto/md5.h"

using namespace corvex;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kCbcBytes = 64 * 1024;
constexpr std::size_t kLargeBytes = 1024 * 1024;
constexpr int kCheckRuns = 5;  // children per OpenSSL build in the label check

// OPENSSL_ia32cap's first word: CPUID(1).EDX in bits 0-31, CPUID(1).ECX in
// bits 32-63. "~mask" clears the mask's bits from what the processor reports.
constexpr std::uint64_t kPclmulqdqBit = 1ULL << (32 + 1);
constexpr std::uint64_t kSsse3Bit = 1ULL << (32 + 9);
constexpr std::uint64_t kAesNiBit = 1ULL << (32 + 25);

enum class OpenSslAes { AesNi, Ssse3, Table };
constexpr std::array<OpenSslAes, 3> kOpenSslBuilds = {OpenSslAes::AesNi, OpenSslAes::Ssse3, OpenSslAes::Table};

const char* FlagOf(OpenSslAes build) {
    switch (build) {
        case OpenSslAes::AesNi: return "aes-ni";
        case OpenSslAes::Ssse3: return "ssse3";
        case OpenSslAes::Table: return "table";
    }
    return "";
}

std::uint64_t MaskOf(OpenSslAes build) {
    switch (build) {
        case OpenSslAes::AesNi: return 0;
        case OpenSslAes::Ssse3: return kAesNiBit | kPclmulqdqBit;
        case OpenSslAes::Table: return kAesNiBit | kPclmulqdqBit | kSsse3Bit;
    }
    return 0;
}

// What the OpenSSL code under `build` really runs on this processor: a mask
// cannot switch on an instruction set the processor lacks.
std::string LabelOf(OpenSslAes build) {
    const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (build == OpenSslAes::AesNi && AesHardwareAvailable()) return "OpenSSL AES-NI";
    if (build != OpenSslAes::Table && ssse3) return "OpenSSL SSSE3";
    return "OpenSSL table code";
}

std::string MaskText(OpenSslAes build) {
    if (MaskOf(build) == 0) return "(unset)";
    char text[32];
    std::snprintf(text, sizeof text, "~0x%llx", static_cast<unsigned long long>(MaskOf(build)));
    return text;
}

bool FromFlag(const char* flag, OpenSslAes& build) {
    for (const OpenSslAes candidate : kOpenSslBuilds) {
        if (std::strcmp(flag, FlagOf(candidate)) == 0) {
            build = candidate;
            return true;
        }
    }
    return false;
}

int g_rounds = 41;

Bytes RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

double Seconds(const std::function<void()>& work, int repeat) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i) work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeat;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Short samples (about a quarter of a millisecond) are rarely cut by the
// scheduler on a busy machine; the median then discards those that were.
int RepeatFor(const std::function<void()>& work) {
    const double once = std::max(Seconds(work, 1), 1e-7);
    return std::max(1, static_cast<int>(2.5e-4 / once));
}

// Runs `ours` and `peer` alternately and prints their median throughput on
// `bytes` bytes per call and the ratio ours / peer.
void Compare(const std::string& what, const std::string& peer_name, std::size_t bytes,
             const std::function<void()>& ours, const std::function<void()>& peer) {
    const int repeat = RepeatFor(ours);
    std::vector<double> mine, theirs;
    for (int round = 0; round < g_rounds; ++round) {
        mine.push_back(Seconds(ours, repeat));
        theirs.push_back(Seconds(peer, repeat));
    }
    const double ours_mbs = bytes / Median(mine) / 1e6, peer_mbs = bytes / Median(theirs) / 1e6;
    std::printf("%-44s ours %9.1f MB/s   %-22s %9.1f MB/s   ratio %.2f\n", what.c_str(), ours_mbs,
                peer_name.c_str(), peer_mbs, ours_mbs / peer_mbs);
}

class OpenSslCbc {
public:
    OpenSslCbc(bool encrypt, const std::uint8_t key[16], const std::uint8_t iv[16])
        : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free), iv_(iv, iv + 16) {
        if (!ctx_ || EVP_CipherInit_ex(ctx_.get(), EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1) {
            std::fputs("bench_crypto_speed: OpenSSL cipher set-up failed\n", stderr);
            std::exit(1);
        }
        EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
    }
    // In place, restarting from the IV like every CAES call.
    void Run(std::uint8_t* data, std::size_t length) {
        EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, nullptr, iv_.data(), -1);
        int written = 0;
        EVP_CipherUpdate(ctx_.get(), data, &written, data, static_cast<int>(length));
    }

private:
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx_;
    Bytes iv_;
};

void CompareCbc(const char* engine_name, const std::string& peer_name) {
    const Bytes key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
    const TAes128 aes(key.data());
    OpenSslCbc peer_encrypt(true, key.data(), iv.data()), peer_decrypt(false, key.data(), iv.data());
    Bytes a = RandomBytes(kCbcBytes, 3), b = a;
    Compare(std::string("AES-128-CBC encrypt 64 KiB, ") + engine_name, peer_name, kCbcBytes,
            [&] { aes.EncryptCbc(iv.data(), a.data(), a.size()); }, [&] { peer_encrypt.Run(b.data(), b.size()); });
    Compare(std::string("AES-128-CBC decrypt 64 KiB, ") + engine_name, peer_name, kCbcBytes,
            [&] { aes.DecryptCbc(iv.data(), a.data(), a.size()); }, [&] { peer_decrypt.Run(b.data(), b.size()); });
}

void CompareMd5() {
    const Bytes data = RandomBytes(kLargeBytes, 4);
    std::uint8_t digest[16];
    unsigned char peer_digest[EVP_MAX_MD_SIZE];
    unsigned int peer_length = 0;
    Compare("MD5 1 MiB", "OpenSSL", kLargeBytes, [&] { MD5Buffer(data.data(), data.size(), digest); },
            [&] { EVP_Digest(data.data(), data.size(), peer_digest, &peer_length, EVP_md5(), nullptr); });
}

// A frame round trip against the bare CBC work on a buffer of the frame's size.
void CompareFrames(const char* engine_name) {
    auto cipher = CAES::Create("bench key");
    TJar jar(RandomBytes(kLargeBytes, 5).data(), kLargeBytes);
    Bytes bare(kLargeBytes + 16);  // the frame of a 1 MiB payload: 1 MiB + 16 bytes
    Compare(std::string("EncryptJar+DecryptJar 1 MiB, ") + engine_name, "bare CBC enc+dec", kLargeBytes,
            [&] {
                cipher->EncryptJar(jar);
                if (!cipher->DecryptJar(jar)) std::abort();
            },
            [&] {
                cipher->EncryptCBC(bare.data(), bare.size());
                cipher->DecryptCBC(bare.data(), bare.size());
            });
}

// A child's section: our engines beside the OpenSSL code this process loaded.
int RunComparisons(OpenSslAes build) {
    const std::string peer = LabelOf(build);
    std::printf("-- OPENSSL_ia32cap=%s: %s\n", MaskText(build).c_str(), peer.c_str());
    if (build == OpenSslAes::AesNi) {
        CompareMd5();
        if (SelectAesEngine(AesEngine::Hardware) == AesEngine::Hardware) {
            CompareCbc("AES instructions", peer);
            CompareFrames("AES instructions");
        }
    }
    // Where the instructions are present our portable engine is not used, so
    // it stands only beside OpenSSL's code that does without them.
    if (build == OpenSslAes::AesNi && AesHardwareAvailable()) return 0;
    SelectAesEngine(AesEngine::Portable);
    CompareCbc("portable engine", peer);
    if (build == OpenSslAes::Table) CompareFrames("portable engine");
    return 0;
}

// A child of the label check: OpenSSL alone, "encrypt decrypt" MB/s on one line.
int RunOpenSslOnly() {
    const Bytes key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
    OpenSslCbc encrypt(true, key.data(), iv.data()), decrypt(false, key.data(), iv.data());
    Bytes data = RandomBytes(kCbcBytes, 3);
    for (OpenSslCbc* cipher : {&encrypt, &decrypt}) {
        const auto work = [&] { cipher->Run(data.data(), data.size()); };
        const int repeat = RepeatFor(work);
        std::vector<double> samples;
        for (int round = 0; round < g_rounds; ++round) samples.push_back(Seconds(work, repeat));
        std::printf("%.3f ", kCbcBytes / Median(samples) / 1e6);
    }
    std::printf("\n");
    return 0;
}

// Runs this program again under `build`'s mask with `mode`; the child's
// standard output goes to `out` when given, else to ours.
bool RunChild(OpenSslAes build, const char* mode, std::string* out) {
    std::fflush(stdout);
    int pipe_ends[2] = {-1, -1};
    if (out != nullptr && pipe(pipe_ends) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (MaskOf(build) == 0) unsetenv("OPENSSL_ia32cap");
        else setenv("OPENSSL_ia32cap", MaskText(build).c_str(), 1);
        if (out != nullptr) dup2(pipe_ends[1], STDOUT_FILENO);
        const std::string rounds = std::to_string(g_rounds);
        execl("/proc/self/exe", "bench_crypto_speed", rounds.c_str(), mode, FlagOf(build), nullptr);
        std::perror("execl");
        _exit(127);
    }
    if (out != nullptr) {
        close(pipe_ends[1]);
        char buffer[256];
        ssize_t got = 0;
        while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) out->append(buffer, static_cast<std::size_t>(got));
        close(pipe_ends[0]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The three OpenSSL builds alone, alternated child by child; medians of the
// children's medians. Neighbouring builds that run at nearly the same speed
// would mean a mask did not change the code OpenSSL runs.
bool CheckLabels() {
    std::array<std::vector<double>, 3> encrypt, decrypt;
    for (int run = 0; run < kCheckRuns; ++run) {
        for (std::size_t i = 0; i < kOpenSslBuilds.size(); ++i) {
            std::string line;
            double enc = 0, dec = 0;
            if (!RunChild(kOpenSslBuilds[i], "--openssl-only", &line) ||
                std::sscanf(line.c_str(), "%lf %lf", &enc, &dec) != 2)
                return false;
            encrypt[i].push_back(enc);
            decrypt[i].push_back(dec);
        }
    }
    std::printf("-- label check: OpenSSL alone, AES-128-CBC 64 KiB, median of %d children each\n", kCheckRuns);
    bool distinct = true;
    for (std::size_t i = 0; i < kOpenSslBuilds.size(); ++i) {
        const double enc = Median(encrypt[i]), dec = Median(decrypt[i]);
        std::printf("%-22s OPENSSL_ia32cap=%-20s encrypt %9.1f MB/s  decrypt %9.1f MB/s", LabelOf(kOpenSslBuilds[i]).c_str(),
                    MaskText(kOpenSslBuilds[i]).c_str(), enc, dec);
        if (i > 0) {
            const double enc_ratio = Median(encrypt[i - 1]) / enc, dec_ratio = Median(decrypt[i - 1]) / dec;
            std::printf("  previous / this: enc %.2f dec %.2f", enc_ratio, dec_ratio);
            // Decryption is where the three codes differ most (AES-NI and the
            // bitsliced SSSE3 code run blocks in parallel; the table code
            // cannot), so it decides.
            distinct = distinct && (dec_ratio > 1.2 || dec_ratio < 1 / 1.2);
        }
        std::printf("\n");
    }
    std::printf("-- the three OpenSSL builds %s\n", distinct ? "run at clearly different speeds: labels hold"
                                                            : "do NOT differ clearly: a label may be wrong");
    return distinct;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_rounds = std::max(3, std::atoi(argv[1]));
    OpenSslAes build = OpenSslAes::AesNi;
    if (argc > 3 && FromFlag(argv[3], build)) {
        if (std::strcmp(argv[2], "--compare") == 0) return RunComparisons(build);
        if (std::strcmp(argv[2], "--openssl-only") == 0) return RunOpenSslOnly();
    }
    std::printf("corvex crypto speed, %d alternating rounds, medians; ratio = ours / peer\n", g_rounds);
    std::printf("-- AES instructions %s, SSSE3 %s\n", AesHardwareAvailable() ? "present" : "absent",
                __builtin_cpu_supports("ssse3") ? "present" : "absent");
    for (const OpenSslAes each : kOpenSslBuilds) {
        if (!RunChild(each, "--compare", nullptr)) return 1;
    }
    return CheckLabels() ? 0 : 2;
}
