// AES-128 (FIPS-197) in CBC mode: the block cipher under CAES.
//
// Two engines compute the same function. The processor's AES instructions are
// used when present (checked once, at run time). Otherwise a portable bitsliced
// engine runs, which makes no memory access and no branch that depends on the
// key or the data, so neither engine leaks through cache or branch timing.
// Tests and benchmarks force the portable engine to check and measure it; the
// constant-time check (scripts/ct-check) runs its key schedule, encryption and
// decryption under valgrind with key and data marked secret.
//
// Thread: a TAes128 is immutable after construction; any thread may use it.
// Failure: nothing here fails; lengths that are not a positive multiple of 16
// leave the buffer untouched.
#pragma once
#include <cstddef>
#include <cstdint>

namespace corvex {

enum class AesEngine { Hardware, Portable };

// True when this processor has the AES instructions (and SSE4.1).
bool AesHardwareAvailable();

// Chooses the engine for every TAes128 call from now on and returns the engine
// actually in use: asking for Hardware where it is absent gives Portable. The
// default is Hardware when available. Process-wide; switch it only while no
// other thread is encrypting (start-up, tests, benchmarks).
AesEngine SelectAesEngine(AesEngine wanted);
AesEngine ActiveAesEngine();

// Round keys in the two forms the engines use.
struct TAesRoundKeys {
    // FIPS-197 key expansion, round 0 first, each round key in state byte order.
    alignas(16) std::uint8_t encrypt[11][16];
    // The equivalent inverse cipher's schedule: InvMixColumns applied to round
    // keys 1 to 9; used from round 10 down to round 0.
    alignas(16) std::uint8_t decrypt[11][16];
    // The same schedules as bit planes for the portable engine, which fills
    // them (their layout is its business): plane p holds bit p of the key bytes,
    // with the S-box's affine constant folded in.
    std::uint32_t encrypt_planes[11][8];
    alignas(16) std::uint8_t decrypt_masks[11][8][16];
};

// An expanded AES-128 key. Copies are independent; the destructor wipes it.
class TAes128 {
public:
    explicit TAes128(const std::uint8_t key[16]);
    ~TAes128();
    TAes128(const TAes128&) = default;
    TAes128& operator=(const TAes128&) = default;

    // CBC in place over `length` bytes, chained from `iv`. Act only when length
    // is a positive multiple of 16; otherwise the buffer is left as it is.
    void EncryptCbc(const std::uint8_t iv[16], std::uint8_t* data, std::size_t length) const;
    void DecryptCbc(const std::uint8_t iv[16], std::uint8_t* data, std::size_t length) const;

    const TAesRoundKeys& round_keys() const { return keys_; }

private:
    TAesRoundKeys keys_;
};

}  // namespace corvex
