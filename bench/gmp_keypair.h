// A key-pair generator on GMP that follows our key generation step for step,
// so that timing the two compares big-integer arithmetic and nothing else:
//   seeds      64 bytes each, four random version-4 GUIDs, read big-endian;
//   search     from the seed made odd, candidates n + 2, n + 4, ...; each is
//              sieved by the odd primes below 10000 (remainders carried from
//              candidate to candidate) and the survivors get 4 Miller-Rabin
//              rounds with bases drawn from that table (all but its last);
//   assembly   n = p q, d = 65537^-1 mod (p - 1)(q - 1), no CRT values;
//   self-test  one block of the 45-byte test text with its "111" marker,
//              encrypted with 65537 and decrypted blinded in constant time
//              (mpz_powm_sec), as our self-test runs one block each way.
// GMP's own mpz_probab_prime_p is not used: since GMP 6.2 it runs a
// Baillie-PSW test rather than the rounds asked for.
//
// Thread: any; nothing is shared. Failure: Make* return false as ours does
// (65537 not invertible, self-test failed); the key material is not wiped,
// since this only measures.
#pragma once
#include <gmp.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/keypair.h"
#include "crypto/primes.h"
#include "crypto/rsa.h"
#include "platform/random.h"

namespace corvex::gmp_peer {

class TMpz {
public:
    TMpz() { mpz_init(value_); }
    ~TMpz() { mpz_clear(value_); }
    TMpz(const TMpz&) = delete;
    TMpz& operator=(const TMpz&) = delete;
    mpz_ptr get() { return value_; }
    mpz_srcptr get() const { return value_; }

private:
    mpz_t value_;
};

// 64 bytes from four fresh GUIDs, in their memory order, as our seeds are.
inline std::string NewSeed() {
    std::string seed;
    for (int i = 0; i < 4; ++i) {
        const platform::Guid guid = platform::NewGuidV4();
        seed.append(reinterpret_cast<const char*>(guid.data()), guid.size());
    }
    return seed;
}

inline void FromBigEndian(std::string_view bytes, mpz_ptr out) {
    mpz_import(out, bytes.size(), 1, 1, 1, 0, bytes.data());
}

// Miller-Rabin bases: uniform over the table without its last prime, from a
// generator seeded by the secure source per call (nothing secret rests on it).
class TBasePicker {
public:
    TBasePicker() {
        std::uint64_t seed = 0;
        platform::SecureRandomBytes(&seed, sizeof seed);
        random_.seed(seed);
    }
    unsigned long Next() { return SmallPrimes()[pick_(random_)]; }

private:
    std::mt19937_64 random_;
    std::uniform_int_distribution<std::size_t> pick_{0, kSmallPrimeCount - 2};
};

// `rounds` rounds on an odd n > 3.
inline bool MillerRabin(mpz_srcptr n, int rounds) {
    TMpz nMinusOne, t, z, base;
    mpz_sub_ui(nMinusOne.get(), n, 1);
    const mp_bitcnt_t s = mpz_scan1(nMinusOne.get(), 0);
    mpz_tdiv_q_2exp(t.get(), nMinusOne.get(), s);
    TBasePicker picker;
    for (int round = 0; round < rounds; ++round) {
        mpz_set_ui(base.get(), picker.Next());
        mpz_powm(z.get(), base.get(), t.get(), n);
        if (mpz_cmp_ui(z.get(), 1) == 0 || mpz_cmp(z.get(), nMinusOne.get()) == 0) continue;
        bool passed = false;
        for (mp_bitcnt_t squaring = 1; squaring < s && !passed; ++squaring) {
            mpz_powm_ui(z.get(), z.get(), 2, n);
            if (mpz_cmp_ui(z.get(), 1) == 0) return false;
            passed = mpz_cmp(z.get(), nMinusOne.get()) == 0;
        }
        if (!passed) return false;
    }
    return true;
}

// Replaces n (positive, hundreds of bits) by the first candidate after it that
// survives the sieve and 4 rounds.
inline void NextPrime(mpz_ptr n) {
    const auto& primes = SmallPrimes();
    if (mpz_even_p(n)) mpz_add_ui(n, n, 1);
    std::array<unsigned, kSmallPrimeCount> remainders{};
    for (std::size_t i = 0; i < kSmallPrimeCount; ++i) remainders[i] = mpz_fdiv_ui(n, primes[i]);
    while (true) {
        mpz_add_ui(n, n, 2);
        bool survived = true;
        for (std::size_t i = 0; i < kSmallPrimeCount; ++i) {
            unsigned next = remainders[i] + 2;
            if (next >= primes[i]) next -= primes[i];
            remainders[i] = next;
            survived = survived && next != 0;
        }
        if (survived && MillerRabin(n, 4)) return;
    }
}

// One block of the test text each way; the decryption blinded (r^e in front,
// r^-1 behind) around a constant-time power.
inline bool SelfTest(mpz_srcptr n, mpz_srcptr e, mpz_srcptr d) {
    TMpz message, cipher, r, blinded, plain, inverse;
    FromBigEndian(kKeyPairTestText, message.get());
    const mp_bitcnt_t bits = 8 * kKeyPairTestText.size();
    for (mp_bitcnt_t marker = bits; marker < bits + 3; ++marker) mpz_setbit(message.get(), marker);
    mpz_powm(cipher.get(), message.get(), e, n);

    std::array<unsigned char, 128> bytes{};
    platform::SecureRandomBytes(bytes.data(), bytes.size());
    FromBigEndian(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), r.get());
    mpz_mod(r.get(), r.get(), n);
    if (mpz_invert(inverse.get(), r.get(), n) == 0) return false;
    mpz_powm(blinded.get(), r.get(), e, n);
    mpz_mul(blinded.get(), blinded.get(), cipher.get());
    mpz_mod(blinded.get(), blinded.get(), n);
    mpz_powm_sec(plain.get(), blinded.get(), d, n);
    mpz_mul(plain.get(), plain.get(), inverse.get());
    mpz_mod(plain.get(), plain.get(), n);
    return mpz_cmp(plain.get(), message.get()) == 0;
}

// The whole generation from fresh seeds; true when the pair passes the self-test.
inline bool MakeKeyPair() {
    TMpz p, q, n, phi, pMinusOne, qMinusOne, e, d;
    FromBigEndian(NewSeed(), p.get());
    NextPrime(p.get());
    FromBigEndian(NewSeed(), q.get());
    NextPrime(q.get());
    mpz_mul(n.get(), p.get(), q.get());
    mpz_sub_ui(pMinusOne.get(), p.get(), 1);
    mpz_sub_ui(qMinusOne.get(), q.get(), 1);
    mpz_mul(phi.get(), pMinusOne.get(), qMinusOne.get());
    mpz_set_ui(e.get(), kRsaPublicExponent);
    if (mpz_invert(d.get(), e.get(), phi.get()) == 0) return false;
    return SelfTest(n.get(), e.get(), d.get());
}

}  // namespace corvex::gmp_peer
