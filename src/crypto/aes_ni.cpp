// The AES-128 engine on the processor's AES instructions. The functions carry
// their own target attribute, so the file builds with the default flags and the
// instructions run only after HardwarePresent() said yes.
#include <cpuid.h>
#include <immintrin.h>

#include "crypto/aes_engines.h"

namespace corvex::aes_engine {
namespace {

#define CORVEX_AES_TARGET __attribute__((target("aes,sse4.1")))

// Blocks decrypted side by side: enough independent work to keep the AES
// units busy while each round waits for the previous one.
constexpr std::size_t kDecryptLanes = 8;

struct KeyRegisters {
    __m128i k[11];
};

CORVEX_AES_TARGET inline KeyRegisters LoadKeys(const std::uint8_t (&round_keys)[11][16]) {
    KeyRegisters regs;
    for (int r = 0; r < 11; ++r) regs.k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(round_keys[r]));
    return regs;
}

CORVEX_AES_TARGET inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

CORVEX_AES_TARGET inline void Store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

bool HardwarePresent() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_AES) != 0 && (ecx & bit_SSE4_1) != 0;
}

CORVEX_AES_TARGET void HardwareEncryptCbc(const TAesRoundKeys& keys, const std::uint8_t iv[16], std::uint8_t* data,
                                          std::size_t blocks) {
    const KeyRegisters kr = LoadKeys(keys.encrypt);
    __m128i chain = Load(iv);
    for (std::size_t i = 0; i < blocks; ++i, data += 16) {
        // Whitening the plaintext first leaves one XOR, not two, on the chain
        // from one block's cipher text to the next block's first round.
        __m128i x = _mm_xor_si128(Load(data), kr.k[0]);
        x = _mm_xor_si128(x, chain);
        for (int r = 1; r < 10; ++r) x = _mm_aesenc_si128(x, kr.k[r]);
        chain = _mm_aesenclast_si128(x, kr.k[10]);
        Store(data, chain);
    }
}

CORVEX_AES_TARGET void HardwareDecryptCbc(const TAesRoundKeys& keys, const std::uint8_t iv[16], std::uint8_t* data,
                                          std::size_t blocks) {
    const KeyRegisters kr = LoadKeys(keys.decrypt);
    __m128i chain = Load(iv);
    for (; blocks >= kDecryptLanes; blocks -= kDecryptLanes, data += 16 * kDecryptLanes) {
        __m128i x[kDecryptLanes];
        for (std::size_t j = 0; j < kDecryptLanes; ++j) x[j] = _mm_xor_si128(Load(data + 16 * j), kr.k[10]);
        for (int r = 9; r >= 1; --r) {
            for (std::size_t j = 0; j < kDecryptLanes; ++j) x[j] = _mm_aesdec_si128(x[j], kr.k[r]);
        }
        for (std::size_t j = 0; j < kDecryptLanes; ++j) x[j] = _mm_aesdeclast_si128(x[j], kr.k[0]);
        // In place: block j's chaining value is block j-1's cipher text, so
        // read it before it is overwritten, walking down from the last block.
        const __m128i next_chain = Load(data + 16 * (kDecryptLanes - 1));
        for (std::size_t j = kDecryptLanes - 1; j > 0; --j) Store(data + 16 * j, _mm_xor_si128(x[j], Load(data + 16 * (j - 1))));
        Store(data, _mm_xor_si128(x[0], chain));
        chain = next_chain;
    }
    for (; blocks > 0; --blocks, data += 16) {
        const __m128i cipher = Load(data);
        __m128i x = _mm_xor_si128(cipher, kr.k[10]);
        for (int r = 9; r >= 1; --r) x = _mm_aesdec_si128(x, kr.k[r]);
        x = _mm_aesdeclast_si128(x, kr.k[0]);
        Store(data, _mm_xor_si128(x, chain));
        chain = cipher;
    }
}

}  // namespace corvex::aes_engine
