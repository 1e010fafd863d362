// RSA key pairs of public-key mode: generation, the self-test, and the random
// key halves of the session key agreement.
//
// Contract: the thread that owns the library object calls these. Key
// generation takes milliseconds to seconds and processes the calling thread's
// pending messages throughout (once per prime candidate and once per exponent
// bit), so handlers run nested inside it and may even generate keys
// themselves; the results are written only when generation is over. All
// randomness comes from the operating system's secure generator.
#pragma once
#include <string>
#include <string_view>

#include "foundation/secret.h"

namespace corvex {

// The text KeyPairSelfTest sends through the key pair (45 bytes).
inline constexpr std::string_view kKeyPairTestText = "1234567890-=qwertyuiop[]\\asdfghjkl;zxcvbnm,./";

// Makes a key pair from two 512-bit seeds (four random GUIDs each): p and q
// are the next probable primes above them, the public key is n = p q, the
// private key d = 65537^-1 mod (p - 1)(q - 1). Gives the Base64 texts of the
// raw keys and true when the pair passes KeyPairSelfTest. False (both texts
// empty) when 65537 divides p - 1 or q - 1 or the self-test fails. The seeds,
// primes and raw private key are wiped; the private key text is the caller's
// to keep or wipe.
bool MakeKeyPair(std::string& publicKeyText, std::string& privateKeyText);

// True when kKeyPairTestText survives encryption under the raw public key and
// decryption with the raw public and private key unchanged.
bool KeyPairSelfTest(std::string_view publicKey, std::string_view privateKey);

// 8 random bytes: the last 8 bytes (Data4) of a new random GUID, so two bits
// are fixed by the GUID variant.
TSecretBytes NewKeyHalf();

}  // namespace corvex
