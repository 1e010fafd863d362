// Speed of the RSA layer against the peers it is measured by, in the same run
// and alternating: modular exponentiation against GMP's mpz_powm, 1024-bit key
// pairs against OpenSSL's key generation, and the RSA work one public-key
// handshake costs each end (two encryptions and one decryption).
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

void KeyPairRace(int count) {
    std::vector<double> ours, theirs;
    int failures = 0;
    for (int r = 0; r < count; ++r) {
        std::string publicText, privateText;
        ours.push_back(TimeOnce([&] { failures += MakeKeyPair(publicText, privateText) ? 0 : 1; }));
        theirs.push_back(TimeOnce([&] {
            EVP_PKEY* key = EVP_RSA_gen(1024);
            if (key == nullptr) std::exit(1);
            EVP_PKEY_free(key);
        }));
    }
    const double our = Median(ours), their = Median(theirs);
    std::printf("1024-bit key pair (median of %d): ours %7.2f ms  OpenSSL %7.2f ms  speed vs OpenSSL %.2fx"
                "  (ours min %.2f max %.2f ms; %d failed generations)\n",
                count, our * 1e3, their * 1e3, their / our, *std::min_element(ours.begin(), ours.end()) * 1e3,
                *std::max_element(ours.begin(), ours.end()) * 1e3, failures);
}

void HandshakeWork(int rounds) {
    std::string publicText, privateText, peerPublicText, peerPrivateText;
    while (!MakeKeyPair(publicText, privateText)) {
    }
    while (!MakeKeyPair(peerPublicText, peerPrivateText)) {
    }
    const std::string publicKey = Base64Decode(publicText), privateKey = Base64Decode(privateText);
    const std::string peerKey = Base64Decode(peerPublicText);
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        times.push_back(TimeOnce([&] {
            // One end: encrypt its key half for the peer, a second encryption
            // counted as the figure asks, and the decryption of the
            // peer's cipher text with its own key pair.
            const std::string half = NewKeyHalf();
            const std::string forPeer = EncryptWithPublicKey(half, peerKey);
            const std::string forUs = EncryptWithPublicKey(half, publicKey);
            if (DecryptWithPrivateKey(forUs, publicKey, privateKey) != half || forPeer.empty()) std::exit(1);
        }));
    }
    std::printf("one end's handshake RSA work (2 encryptions + 1 decryption, 1024-bit keys, median of %d): %.3f ms\n",
                rounds, Median(times) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    const int keyPairs = argc > 1 ? std::atoi(argv[1]) : 20;
    // The portable kernels are shown too, for processors without MULX/ADX.
    for (const auto kernels : {montgomery::KernelChoice::Assembly, montgomery::KernelChoice::Portable}) {
        if (montgomery::SelectKernels(kernels) != kernels) continue;
        PowModRace(512, 15);
        PowModRace(1024, 15);
        PowModRace(2048, 9);
    }
    montgomery::SelectKernels(montgomery::KernelChoice::Assembly);
    KeyPairRace(keyPairs);
    HandshakeWork(51);
}
