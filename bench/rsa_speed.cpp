// Speed of the RSA layer against the peers it is measured by, in the same run
// and alternating: modular exponentiation against GMP's mpz_powm, the
// constant-time private-key operation against the sliding-window power it
// replaced, key generation, and the RSA work one public-key handshake costs
// each end (two encryptions and one decryption), with the decryption as it is
// and as it was.
//
// Key generation is measured against a peer on GMP that runs our very search
// (gmp_keypair.h: same seeds, sieve and 4 Miller-Rabin rounds, same assembly
// and self-test), so its ratio is one of arithmetic: first the prime search
// alone on shared seeds (both sides must find the same prime), then whole key
// pairs. OpenSSL's key generation is shown beside them as what a user would
// otherwise call; it runs its own search with at least 64 rounds per prime,
// so its figure is no measure of our arithmetic.
//   bench_rsa_speed [key pairs, default 41; twice as many seeds for the search]
#include <gmp.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "crypto/base64.h"
#include "crypto/bigint.h"
#include "crypto/bigint_montgomery.h"
#include "crypto/keypair.h"
#include "crypto/rsa.h"
#include "crypto/primes.h"
#include "crypto/rsa_private.h"
#include "gmp_keypair.h"
#include "platform/random.h"

using namespace corvex;

namespace {

// Processor time, not wall time: the machines these run on are shared, and
// time spent descheduled would land on whichever side happened to run.
template <typename Work>
double TimeOnce(Work&& work) {
    const std::clock_t start = std::clock();
    work();
    return double(std::clock() - start) / CLOCKS_PER_SEC;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

TBigInt RandomOdd(std::mt19937_64& rng, std::size_t bits, bool odd) {
    TBigInt value;
    value.Number.resize(bits / 64);
    for (auto& limb : value.Number) limb = rng();
    value.Number.back() |= 1ULL << 63;
    if (odd) value.Number[0] |= 1;
    return value;
}

void ToMpz(const TBigInt& value, mpz_t out) {
    mpz_import(out, value.Number.size(), -1, sizeof(std::uint64_t), 0, 0, value.Number.data());
}

void PowModRace(std::size_t bits, int rounds) {
    std::mt19937_64 rng(bits);
    const TBigInt modulus = RandomOdd(rng, bits, true);
    const TBigInt exponent = RandomOdd(rng, bits, false);
    const TBigInt base = RandomOdd(rng, bits - 64, false);
    mpz_t gm, ge, gb, gr;
    mpz_inits(gm, ge, gb, gr, nullptr);
    ToMpz(modulus, gm);
    ToMpz(exponent, ge);
    ToMpz(base, gb);
    TBigInt result;
    const int batch = bits <= 1024 ? 20 : 4;
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(TimeOnce([&] {
                           for (int i = 0; i < batch; ++i) BigPowMod(base, exponent, modulus, result);
                       }) / batch);
        theirs.push_back(TimeOnce([&] {
                             for (int i = 0; i < batch; ++i) mpz_powm(gr, gb, ge, gm);
                         }) / batch);
    }
    mpz_t mine;
    mpz_init(mine);
    ToMpz(result, mine);
    if (mpz_cmp(mine, gr) != 0) {
        std::puts("powmod results differ");
        std::exit(1);
    }
    const double our = Median(ours), their = Median(theirs);
    const char* kernels = montgomery::ActiveKernels() == montgomery::KernelChoice::Assembly ? "assembly" : "portable";
    std::printf("powmod %4zu-bit mod, %4zu-bit exp: ours (%s) %8.1f us  GMP mpz_powm %8.1f us  speed vs GMP %.2fx\n",
                bits, bits, kernels, our * 1e6, their * 1e6, their / our);
    mpz_clears(gm, ge, gb, gr, mine, nullptr);
}

// One 1024-bit private-key block both ways, alternating: the sliding-window
// power (BigPowMod, what decryption ran before: variable time, no blinding)
// and the blinded constant-time power (what it runs now), on a real key pair.
void PrivateOperationRace(int rounds) {
    std::string publicText, privateText;
    while (!MakeKeyPair(publicText, privateText)) {
    }
    const std::string publicKey = Base64Decode(publicText), privateKey = Base64Decode(privateText);
    TBigInt modulus, exponent, cipher, before;
    BigFromBytes(publicKey, modulus);
    BigFromBytes(privateKey, exponent);
    const std::size_t k = BigBitLength(modulus);
    BigFromBytes(EncryptWithPublicKey(std::string(8, 'h'), publicKey), cipher);
    montgomery::Context context(modulus.Number);
    limbs::Magnitude d, c = cipher.Number, after = context.NewValue();
    if (!rsa_private::ExponentFromBytes(privateKey, context.Size(), k, d)) std::exit(1);
    c.resize(context.Size(), 0);
    const int batch = 20;
    std::vector<double> old, now;
    for (int r = 0; r < rounds; ++r) {
        old.push_back(TimeOnce([&] {
                          for (int i = 0; i < batch; ++i) BigPowMod(cipher, exponent, modulus, before);
                      }) / batch);
        now.push_back(TimeOnce([&] {
                          for (int i = 0; i < batch; ++i) {
                              rsa_private::BlindedPower(context, c.data(), d, k, platform::SecureRandomBytes,
                                                        after.data());
                          }
                      }) / batch);
    }
    limbs::Normalize(after);
    if (after != before.Number) {
        std::puts("private-key results differ");
        std::exit(1);
    }
    const double was = Median(old), is = Median(now);
    const char* kernels = montgomery::ActiveKernels() == montgomery::KernelChoice::Assembly ? "assembly" : "portable";
    std::printf("private-key block, %zu-bit key (%s): sliding window %7.1f us  constant time + blinding %7.1f us"
                "  ratio %.2f (limit 1.30)\n",
                k, kernels, was * 1e6, is * 1e6, is / was);
}

// The prime search alone, ours and the GMP peer's on the same seeds: both
// walk the same candidates, so their times differ by arithmetic only.
void PrimeSearchRace(int count) {
    std::vector<double> ours, theirs, ratios;
    gmp_peer::TMpz peer, mine;
    for (int r = 0; r < count; ++r) {
        const std::string seed = gmp_peer::NewSeed();
        TBigInt prime;
        ours.push_back(TimeOnce([&] {
            BigFromBytes(seed, prime);
            NextPrime(prime);
        }));
        theirs.push_back(TimeOnce([&] {
            gmp_peer::FromBigEndian(seed, peer.get());
            gmp_peer::NextPrime(peer.get());
        }));
        ToMpz(prime, mine.get());
        if (mpz_cmp(mine.get(), peer.get()) != 0) {
            std::puts("prime searches from the same seed found different primes");
            std::exit(1);
        }
        ratios.push_back(theirs.back() / ours.back());
    }
    std::printf("prime search from 512-bit seeds, same seeds both sides (sieve below 10000, 4 Miller-Rabin rounds; median of %d): "
                "ours %6.2f ms  GMP same search %6.2f ms  speed vs GMP %.2fx (median per seed %.2fx)\n",
                count, Median(ours) * 1e3, Median(theirs) * 1e3, Median(theirs) / Median(ours), Median(ratios));
}

// Whole key pairs as each side makes them, fresh seeds every time, the three
// generators alternating. The number of candidates varies from pair to pair,
// so these medians spread more than the search's.
void KeyPairRace(int count) {
    std::vector<double> ours, gmp, openssl;
    int ourFailures = 0, gmpFailures = 0;
    for (int r = 0; r < count; ++r) {
        std::string publicText, privateText;
        ours.push_back(TimeOnce([&] { ourFailures += MakeKeyPair(publicText, privateText) ? 0 : 1; }));
        gmp.push_back(TimeOnce([&] { gmpFailures += gmp_peer::MakeKeyPair() ? 0 : 1; }));
        openssl.push_back(TimeOnce([&] {
            EVP_PKEY* key = EVP_RSA_gen(1024);
            if (key == nullptr) std::exit(1);
            EVP_PKEY_free(key);
        }));
    }
    const double our = Median(ours), peer = Median(gmp), user = Median(openssl);
    std::printf("1024-bit key pair, whole generation (median of %d): ours %7.2f ms  GMP same search %7.2f ms"
                "  speed vs GMP %.2fx  (failed generations: ours %d, GMP %d)\n",
                count, our * 1e3, peer * 1e3, peer / our, ourFailures, gmpFailures);
    std::printf("  the user's alternative, OpenSSL EVP_RSA_gen(1024) (its own search, >= 64 Miller-Rabin rounds per"
                " prime): %7.2f ms  speed vs OpenSSL %.2fx\n",
                user * 1e3, user / our);
}

// The decryption as it was before the constant-time one (44056a1): bit
// strings and a sliding-window BigPowMod per block, no blinding.
std::string DecryptAsBefore(std::string_view cipher, std::string_view publicKey, std::string_view privateKey) {
    TBigInt modulus, exponent;
    BigFromBytes(publicKey, modulus);
    BigFromBytes(privateKey, exponent);
    const std::size_t k = BigBitLength(modulus);
    std::string bits = BitsFromBytes(cipher);
    bits.erase(0, std::min(bits.find('1'), bits.size()));
    if (bits.size() % k != 0) bits.insert(0, k - bits.size() % k, '0');
    std::string messageBits;
    for (std::size_t start = 0; start < bits.size(); start += k) {
        const std::string_view block = std::string_view(bits).substr(start, k);
        TBigInt value;
        if (block.find('1') != std::string_view::npos) {
            TBigInt blockValue;
            BigFromBits(block, blockValue);
            BigPowMod(blockValue, exponent, modulus, value);
        }
        std::string out = BigToBits(value);
        if (out.size() % (k - 1) != 0) out.insert(0, (k - 1) - out.size() % (k - 1), '0');
        messageBits += out;
    }
    const std::size_t marker = messageBits.find("111");
    if (marker == std::string::npos) return {};
    return BytesFromBits(std::string_view(messageBits).substr(marker + 3));
}

// One end's RSA work in a handshake, alternating the decryption as it is and
// as it was: encrypt its key half for the peer, a second encryption (counted
// as the figure has always been), and the decryption of a key half with its
// own key pair.
void HandshakeWork(int rounds) {
    std::string publicText, privateText, peerPublicText, peerPrivateText;
    while (!MakeKeyPair(publicText, privateText)) {
    }
    while (!MakeKeyPair(peerPublicText, peerPrivateText)) {
    }
    const std::string publicKey = Base64Decode(publicText), privateKey = Base64Decode(privateText);
    const std::string peerKey = Base64Decode(peerPublicText);
    std::vector<double> before, after;
    for (int r = 0; r < rounds; ++r) {
        before.push_back(TimeOnce([&] {
            const TSecretBytes half = NewKeyHalf();
            const std::string forPeer = EncryptWithPublicKey(half, peerKey);
            const std::string forUs = EncryptWithPublicKey(half, publicKey);
            if (DecryptAsBefore(forUs, publicKey, privateKey) != half.view() || forPeer.empty()) std::exit(1);
        }));
        after.push_back(TimeOnce([&] {
            const TSecretBytes half = NewKeyHalf();
            const std::string forPeer = EncryptWithPublicKey(half, peerKey);
            const std::string forUs = EncryptWithPublicKey(half, publicKey);
            if (DecryptWithPrivateKey(forUs, publicKey, privateKey).view() != half.view() || forPeer.empty()) {
                std::exit(1);
            }
        }));
    }
    std::printf("one end's handshake RSA work (2 encryptions + 1 decryption, 1024-bit keys, median of %d): "
                "before %.3f ms  now %.3f ms  ratio %.2f\n",
                rounds, Median(before) * 1e3, Median(after) * 1e3, Median(after) / Median(before));
}

}  // namespace

int main(int argc, char** argv) {
    const int keyPairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    // The portable kernels are shown too, for processors without MULX/ADX.
    for (const auto kernels : {montgomery::KernelChoice::Assembly, montgomery::KernelChoice::Portable}) {
        if (montgomery::SelectKernels(kernels) != kernels) continue;
        PowModRace(512, 15);
        PowModRace(1024, 15);
        PowModRace(2048, 9);
    }
    for (const auto kernels : {montgomery::KernelChoice::Assembly, montgomery::KernelChoice::Portable}) {
        if (montgomery::SelectKernels(kernels) != kernels) continue;
        PrivateOperationRace(15);
    }
    montgomery::SelectKernels(montgomery::KernelChoice::Assembly);
    PrimeSearchRace(2 * keyPairs);
    KeyPairRace(keyPairs);
    HandshakeWork(51);
}
