// The private-key operation of the RSA block scheme in constant time
// (internal to the crypto library).
//
// What is secret: the private exponent d, the blinding values, and every
// block's result m = c^d. What is public: the modulus n and its bit length k,
// the cipher block c, and how many bytes the decryption finally gives. The
// functions here branch and index memory on public values only; the few values
// derived from secrets that they do branch on are made public on purpose
// (ct::Declassify) and say why next to it. tests/ct/ct_check.cpp runs them
// under valgrind with the secrets marked to prove it.
//
// Blinding: the base c is multiplied by r^e for a fresh random r, so the
// exponentiation never sees a base that the sender of c chose; the result
// (c r^e)^d = c^d r is multiplied by r^-1. That cancels exactly when e d = 1
// modulo the group order of n, i.e. for a key pair that belongs together
// (anything else decrypts to random garbage, as it did to fixed garbage
// before).
//
// Thread: any; the context belongs to the caller's computation. The power
// processes the thread's pending messages per exponent bit (as BigPowMod).
#pragma once
#include <cstddef>
#include <string_view>

#include "crypto/bigint_montgomery.h"
#include "crypto/rsa.h"

namespace corvex::rsa_private {

using montgomery::Limb;
using montgomery::Magnitude;

// How often the blinding draws fresh values before it gives up: a draw fails
// only when a value shares a factor with n (or is zero), which for real keys
// is as likely as factoring n by chance, and for the tiny moduli of tests at
// most three times in four.
inline constexpr int kBlindingDraws = 128;

// The private exponent of a raw key (big-endian bytes, leading zero bytes
// allowed) as the power takes it: `limbs` limbs, below 2^bits. False for a
// key that is zero or has more than `bits` bits. The bytes are read without a
// branch on their values; only the verdict is made public, and a real key
// always passes, so it says nothing about one.
bool ExponentFromBytes(std::string_view raw, std::size_t limbs, std::size_t bits, Magnitude& exponent);

// m = c^d mod n, Size() limbs below n, for a block c below 2^bits (bits = the
// bit length of n, so c has Size() limbs but may exceed n) and an exponent d
// below 2^bits from ExponentFromBytes. Blinded with fresh values from
// `random`. False only when kBlindingDraws draws gave no usable blinding
// value (a broken random source).
bool BlindedPower(montgomery::Context& context, const Limb* c, const Magnitude& d, std::size_t bits,
                  TRandomSource random, Limb* m);

}  // namespace corvex::rsa_private
