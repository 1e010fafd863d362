// Speed of MD5, AES-128-CBC (both engines) and CAES frames beside OpenSSL on the
// same buffers, measured alternately in one run; prints medians and ratios.
//   bench_crypto_speed [rounds, default 41]
// The portable engine is compared with OpenSSL's table code: the program runs
// itself again with OPENSSL_ia32cap masking out AES-NI and SSSE3 (OpenSSL reads
// that variable once, when the library loads), and prints OpenSSL's speed
// under both settings so the effect of the mask can be seen.
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
constexpr const char* kTableCodeMask = "~0x200000200000000";  // AES-NI (bit 57) and SSSE3 (bit 41) off
constexpr std::size_t kCbcBytes = 64 * 1024;
constexpr std::size_t kLargeBytes = 1024 * 1024;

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

// Runs `ours` and `peer` alternately and prints their median throughput on
// `bytes` bytes per call and the ratio ours / peer.
double Compare(const char* what, const char* peer_name, std::size_t bytes, const std::function<void()>& ours,
               const std::function<void()>& peer) {
    // Short samples (about a quarter of a millisecond) are rarely cut by the
    // scheduler on a busy machine; the median then discards those that were.
    const double once = std::max(Seconds(ours, 1), 1e-7);
    const int repeat = std::max(1, static_cast<int>(2.5e-4 / once));
    std::vector<double> mine, theirs;
    for (int round = 0; round < g_rounds; ++round) {
        mine.push_back(Seconds(ours, repeat));
        theirs.push_back(Seconds(peer, repeat));
    }
    const double ours_mbs = bytes / Median(mine) / 1e6, peer_mbs = bytes / Median(theirs) / 1e6;
    std::printf("%-44s ours %9.1f MB/s   %-22s %9.1f MB/s   ratio %.2f\n", what, ours_mbs, peer_name, peer_mbs,
                ours_mbs / peer_mbs);
    return ours_mbs / peer_mbs;
}

class OpenSslCbc {
public:
    OpenSslCbc(bool encrypt, const std::uint8_t key[16], const std::uint8_t iv[16])
        : ctx_(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free), iv_(iv, iv + 16) {
        EVP_CipherInit_ex(ctx_.get(), EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0);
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

void CompareCbc(const char* engine_name, const char* peer_name) {
    const Bytes key = RandomBytes(16, 1), iv = RandomBytes(16, 2);
    const TAes128 aes(key.data());
    OpenSslCbc peer_encrypt(true, key.data(), iv.data()), peer_decrypt(false, key.data(), iv.data());
    Bytes a = RandomBytes(kCbcBytes, 3), b = a;
    char title[128];
    std::snprintf(title, sizeof title, "AES-128-CBC encrypt 64 KiB, %s", engine_name);
    Compare(title, peer_name, kCbcBytes, [&] { aes.EncryptCbc(iv.data(), a.data(), a.size()); },
            [&] { peer_encrypt.Run(b.data(), b.size()); });
    std::snprintf(title, sizeof title, "AES-128-CBC decrypt 64 KiB, %s", engine_name);
    Compare(title, peer_name, kCbcBytes, [&] { aes.DecryptCbc(iv.data(), a.data(), a.size()); },
            [&] { peer_decrypt.Run(b.data(), b.size()); });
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
    char title[128];
    std::snprintf(title, sizeof title, "EncryptJar+DecryptJar 1 MiB, %s", engine_name);
    Compare(title, "bare CBC enc+dec", kLargeBytes,
            [&] {
                cipher->EncryptJar(jar);
                if (!cipher->DecryptJar(jar)) std::abort();
            },
            [&] {
                cipher->EncryptCBC(bare.data(), bare.size());
                cipher->DecryptCBC(bare.data(), bare.size());
            });
}

// The child: OpenSSL with AES-NI and SSSE3 masked, our portable engine.
int RunTableCodeComparison() {
    SelectAesEngine(AesEngine::Portable);
    std::printf("-- OPENSSL_ia32cap=%s (OpenSSL without AES-NI and SSSE3: its table code)\n",
                std::getenv("OPENSSL_ia32cap"));
    CompareCbc("portable engine", "OpenSSL table code");
    CompareFrames("portable engine");
    return 0;
}

int RunSelfWithTableCode(const char* self) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        setenv("OPENSSL_ia32cap", kTableCodeMask, 1);
        const std::string rounds = std::to_string(g_rounds);
        execl(self, self, rounds.c_str(), "--table-code", static_cast<char*>(nullptr));
        std::perror("execl");
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_rounds = std::max(3, std::atoi(argv[1]));
    if (argc > 2 && std::strcmp(argv[2], "--table-code") == 0) return RunTableCodeComparison();

    std::printf("corvex crypto speed, %d alternating rounds, medians; ratio = ours / peer\n", g_rounds);
    const char* cap = std::getenv("OPENSSL_ia32cap");
    std::printf("-- OPENSSL_ia32cap=%s; AES instructions %s\n", cap ? cap : "(unset)",
                AesHardwareAvailable() ? "present" : "absent");
    CompareMd5();
    if (SelectAesEngine(AesEngine::Hardware) == AesEngine::Hardware) {
        CompareCbc("AES instructions", "OpenSSL");
        CompareFrames("AES instructions");
    }
    SelectAesEngine(AesEngine::Portable);
    CompareCbc("portable engine", "OpenSSL (full speed)");
    return RunSelfWithTableCode("/proc/self/exe");
}
