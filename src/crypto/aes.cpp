#include "crypto/aes.h"

#include <atomic>
#include <cstring>

#include "crypto/aes_engines.h"
#include "foundation/secret.h"

namespace corvex {
namespace {

// Which engine TAes128 calls; decided on first use from the processor.
std::atomic<AesEngine>& EngineChoice() {
    static std::atomic<AesEngine> choice{AesHardwareAvailable() ? AesEngine::Hardware : AesEngine::Portable};
    return choice;
}

// Multiplication by x in GF(2^8) with the AES polynomial, without a branch on
// the (secret) top bit.
inline std::uint8_t Xtime(std::uint8_t b) {
    return static_cast<std::uint8_t>((b << 1) ^ (0x1b & -(b >> 7)));
}

// InvMixColumns of one round key (four columns of four bytes): each column is
// multiplied by the circulant matrix (14, 11, 13, 9).
void InvMixColumnsKey(const std::uint8_t in[16], std::uint8_t out[16]) {
    for (int c = 0; c < 4; ++c) {
        const std::uint8_t* col = in + 4 * c;
        for (int r = 0; r < 4; ++r) {
            const std::uint8_t a = col[r], b = col[(r + 1) % 4], d = col[(r + 2) % 4], e = col[(r + 3) % 4];
            // 14a ^ 11b ^ 13d ^ 9e, built from x, x^2 and x^3 multiples.
            const std::uint8_t a2 = Xtime(a), a4 = Xtime(a2), a8 = Xtime(a4);
            const std::uint8_t b2 = Xtime(b), b4 = Xtime(b2), b8 = Xtime(b4);
            const std::uint8_t d2 = Xtime(d), d4 = Xtime(d2), d8 = Xtime(d4);
            const std::uint8_t e2 = Xtime(e), e4 = Xtime(e2), e8 = Xtime(e4);
            out[4 * c + r] = static_cast<std::uint8_t>((a8 ^ a4 ^ a2) ^ (b8 ^ b2 ^ b) ^ (d8 ^ d4 ^ d) ^ (e8 ^ e));
        }
    }
}

// FIPS-197 key expansion for Nk = 4: eleven round keys of four words.
void ExpandKey(const std::uint8_t key[16], std::uint8_t round_keys[11][16]) {
    std::memcpy(round_keys[0], key, 16);
    std::uint8_t rcon = 1;
    for (int r = 1; r <= 10; ++r) {
        const std::uint8_t* prev = round_keys[r - 1];
        std::uint8_t* next = round_keys[r];
        std::uint8_t temp[4] = {prev[13], prev[14], prev[15], prev[12]};  // RotWord of the last word
        aes_engine::SubWord(temp);
        temp[0] ^= rcon;
        rcon = Xtime(rcon);
        for (int i = 0; i < 16; ++i) {
            next[i] = static_cast<std::uint8_t>(prev[i] ^ temp[i % 4]);
            temp[i % 4] = next[i];
        }
    }
}

}  // namespace

bool AesHardwareAvailable() { return aes_engine::HardwarePresent(); }

AesEngine SelectAesEngine(AesEngine wanted) {
    const AesEngine used = wanted == AesEngine::Hardware && !AesHardwareAvailable() ? AesEngine::Portable : wanted;
    EngineChoice().store(used, std::memory_order_relaxed);
    return used;
}

AesEngine ActiveAesEngine() { return EngineChoice().load(std::memory_order_relaxed); }

TAes128::TAes128(const std::uint8_t key[16]) {
    ExpandKey(key, keys_.encrypt);
    std::memcpy(keys_.decrypt[0], keys_.encrypt[0], 16);
    std::memcpy(keys_.decrypt[10], keys_.encrypt[10], 16);
    for (int r = 1; r <= 9; ++r) InvMixColumnsKey(keys_.encrypt[r], keys_.decrypt[r]);
    aes_engine::PrepareKeyPlanes(keys_);
}

TAes128::~TAes128() { SecureWipe(&keys_, sizeof keys_); }

void TAes128::EncryptCbc(const std::uint8_t iv[16], std::uint8_t* data, std::size_t length) const {
    if (length == 0 || length % 16 != 0) return;
    if (ActiveAesEngine() == AesEngine::Hardware) {
        aes_engine::HardwareEncryptCbc(keys_, iv, data, length / 16);
    } else {
        aes_engine::PortableEncryptCbc(keys_, iv, data, length / 16);
    }
}

void TAes128::DecryptCbc(const std::uint8_t iv[16], std::uint8_t* data, std::size_t length) const {
    if (length == 0 || length % 16 != 0) return;
    if (ActiveAesEngine() == AesEngine::Hardware) {
        aes_engine::HardwareDecryptCbc(keys_, iv, data, length / 16);
    } else {
        aes_engine::PortableDecryptCbc(keys_, iv, data, length / 16);
    }
}

}  // namespace corvex
