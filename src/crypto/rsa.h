// The RSA block scheme of public-key mode: raw keys, their limits, and the
// encryption of byte strings with the fixed public exponent 65537.
//
// Raw keys are byte strings: a public key is the modulus n, a private key the
// private exponent d, both big-endian as BigToBytes gives them. The scheme
// (the wire form peers depend on; it has no padding beyond the marker):
//  - encryption puts the marker bits "111" in front of the message's bits,
//    fills with zero bits in front to a multiple of k - 1 bits (k = bits of n),
//    and turns every block of k - 1 bits into one of k bits: 0 stays 0,
//    anything else m becomes m^65537 mod n; the joined blocks, without their
//    leading zero bits, are packed into bytes with zero bits in front;
//  - decryption turns blocks of k bits back into blocks of k - 1 bits with d,
//    drops everything up to and including the first "111", and packs the rest.
//
// Contract: any thread; no shared state. The exponentiations process the
// calling thread's pending messages once per exponent bit, so handlers can run
// meanwhile (and may call these functions again). The arguments are copied
// before the first message is processed: handlers may free the buffers the
// views point into. Bad input is never a crash or an unbounded computation: it
// gives an empty result.
//
// Secrets: the decryption runs in constant time with respect to the private
// key, the message and the blinding (rsa_private.h; checked by valgrind, see
// crypto/ct.h) and gives the message as a secret; every bit string and number
// that holds a message or the private key is wiped when it is freed. The
// encryption's exponent is public and its time may depend on the message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/secret.h"

namespace corvex {

inline constexpr std::uint32_t kRsaPublicExponent = 65537;

// The longest raw key (modulus or private exponent) the scheme works with:
// 512 bytes, 4096 bits. Generated keys have at most 128 bytes; the bound stops
// a peer from making us work with a key of arbitrary size (an exponentiation
// costs the square of the key length per exponent bit). Raw bytes are counted,
// leading zero bytes included, since that is what a peer sends. The handshake
// refuses a longer peer key (CheckPeerKey).
inline constexpr std::size_t kMaxRsaKeyBytes = 512;

// The longest cipher text the scheme produces or accepts, 4096 bytes. Real
// cipher texts carry an 8-byte key half or the 45-byte self-test text: one
// block, at most kMaxRsaKeyBytes, for any key of 16 bits or more. The bound
// keeps the decryption of a peer's cipher text to a few dozen blocks.
inline constexpr std::size_t kMaxRsaCipherBytes = 4096;

// True when the raw public key can encrypt: at most kMaxRsaKeyBytes raw bytes,
// a modulus of at least 2 bits (k - 1 >= 1 message bit per block), and odd
// (the exponentiation needs an odd modulus; every product of two odd primes is).
bool RsaKeyUsable(std::string_view publicKey);

// The cipher text of `message` under the raw public key; never empty on
// success. Empty when the key is not usable (RsaKeyUsable) or the cipher text
// would be longer than kMaxRsaCipherBytes.
std::string EncryptWithPublicKey(std::string_view message, std::string_view publicKey);

// Fills `count` bytes with secret random bytes (randomness is passed in, so
// tests and the constant-time check can supply and mark their own).
using TRandomSource = void (*)(void* bytes, std::size_t count);

// The message of a cipher text, with the own raw public and private key. A
// wrong or mismatched key gives garbage, not an error (random garbage: the
// blinding only cancels out for a key pair that belongs together). Empty when
// the public key is not usable, the private key is zero (unset), longer than
// kMaxRsaKeyBytes or has more bits than the modulus (a private exponent is
// below its modulus), or the cipher text is longer than kMaxRsaCipherBytes; the
// empty message also decrypts to empty, so callers that expect a fixed length
// (a key half) check the length. Each block's exponentiation is blinded with
// fresh randomness from `random` (by default the system's secure generator).
TSecretBytes DecryptWithPrivateKey(std::string_view cipher, std::string_view publicKey, std::string_view privateKey);
TSecretBytes DecryptWithPrivateKey(std::string_view cipher, std::string_view publicKey, std::string_view privateKey,
                                   TRandomSource random);

}  // namespace corvex
