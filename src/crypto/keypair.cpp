// Key generation as peers expect it: primes from 512-bit random seeds by the
// NextPrime search, no check that p and q differ or that n has a fixed length
// (the self-test catches the pairs that do not work).
#include "crypto/keypair.h"

#include "crypto/base64.h"
#include "crypto/bigint.h"
#include "crypto/primes.h"
#include "crypto/rsa.h"
#include "platform/random.h"

namespace corvex {
namespace {

constexpr int kGuidsPerSeed = 4;

// 64 bytes: four random GUIDs in their memory order, one after the other.
TSecretBytes NewSeed() {
    TSecretBytes seed;
    seed.reserve(kGuidsPerSeed * sizeof(platform::Guid));
    for (int i = 0; i < kGuidsPerSeed; ++i) {
        platform::Guid guid = platform::NewGuidV4();
        seed.append(std::string_view(reinterpret_cast<const char*>(guid.data()), guid.size()));
        SecureWipe(guid.data(), guid.size());
    }
    return seed;
}

void PrimeFromSeed(TBigInt& prime) {
    BigFromBytes(NewSeed(), prime);
    NextPrime(prime);
}

// The raw keys; true when they pass the self-test. Every number here is
// wiped when it goes (TBigInt's limbs are).
bool MakeRawKeyPair(std::string& publicKey, TSecretBytes& privateKey) {
    TBigInt p;
    TBigInt q;
    PrimeFromSeed(p);
    PrimeFromSeed(q);

    TBigInt one;
    BigFromUint64(1, one);
    TBigInt n;
    TBigInt pMinusOne;
    TBigInt qMinusOne;
    TBigInt phi;
    BigMul(p, q, n);
    BigSub(p, one, pMinusOne);
    BigSub(q, one, qMinusOne);
    BigMul(pMinusOne, qMinusOne, phi);

    TBigInt e;
    TBigInt d;
    BigFromUint64(kRsaPublicExponent, e);
    if (!BigModInverse(e, phi, d)) return false;

    publicKey = BigToBytes(n);
    std::string raw = BigToBytes(d);  // built at its length: one buffer to wipe
    privateKey.Assign(raw);
    WipeString(raw);
    return KeyPairSelfTest(publicKey, privateKey);
}

}  // namespace

bool MakeKeyPair(std::string& publicKeyText, std::string& privateKeyText) {
    // The texts are written only at the end: handlers that run while the
    // primes are searched may still read the caller's old values.
    std::string publicText;
    TSecretBytes privateRaw;
    const bool made = MakeRawKeyPair(publicText, privateRaw);
    publicKeyText = made ? Base64Encode(publicText) : std::string();
    privateKeyText = made ? Base64Encode(privateRaw) : std::string();
    return made;
}

bool KeyPairSelfTest(std::string_view publicKey, std::string_view privateKey) {
    const std::string cipher = EncryptWithPublicKey(kKeyPairTestText, publicKey);
    if (cipher.empty()) return false;
    return DecryptWithPrivateKey(cipher, publicKey, privateKey).view() == kKeyPairTestText;
}

TSecretBytes NewKeyHalf() {
    platform::Guid guid = platform::NewGuidV4();
    TSecretBytes half(std::string_view(reinterpret_cast<const char*>(guid.data()) + 8, 8));
    SecureWipe(guid.data(), guid.size());
    return half;
}

}  // namespace corvex
