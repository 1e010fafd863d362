// Arbitrary-precision signed integers for the RSA key pairs.
//
// Contract:
//  - A TBigInt is a plain value: it owns its limb vector, copying copies the
//    limbs, clearing the vector makes it zero. Every operation leaves its result
//    normalised: no zero limb on top, zero has no limbs and is positive.
//  - Results go to a caller-supplied TBigInt, which may be one of the inputs.
//  - Pure functions on the calling thread, no shared state; any thread.
//    BigPowMod is the one exception to "no side effects": it processes the
//    calling thread's pending messages once per exponent bit (see below).
//  - Failures are results, never exceptions or crashes: the operations that can
//    be given impossible arguments (division by zero, a modulus that is not
//    positive, an even modulus for BigPowMod, no inverse) return false and set
//    the result to zero.
//  - Time: every operation here takes time that depends on the values (their
//    lengths, the exponent's bits, the steps of a division). They serve public
//    values and key generation; the private-key operation of the RSA scheme
//    runs the constant-time power of rsa_private.h instead.
//  - Every limb vector is wiped when it is freed (see TBigInt::Number).
//
// External forms (fixed, they reach keys and the RSA block scheme):
//  - a byte string is big-endian, the first byte most significant;
//  - a bit string is text, most significant bit first, where "1" is a one bit
//    and any other character a zero bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/secret.h"

namespace corvex {

enum class TBigSign : std::uint8_t { Negative, Positive };

struct TBigInt {
    TBigSign Sign = TBigSign::Positive;
    // Magnitude in base 2^64, least significant limb first. The limbs are
    // wiped when they are freed or reallocated (they may be a private key's).
    std::vector<std::uint64_t, TWipingAllocator<std::uint64_t>> Number;
};

// --- Conversions with fixed external forms -----------------------------------

// Eight bits per byte, most significant first; empty gives empty.
std::string BitsFromBytes(std::string_view bytes);
// Zero bits are prepended to a multiple of eight, then every eight bits give
// one byte; empty gives empty.
std::string BytesFromBits(std::string_view bits);
// Leading zeros ignored; the value is positive.
void BigFromBits(std::string_view bits, TBigInt& result);
// The magnitude without leading zeros; zero gives "0"; the sign is dropped.
std::string BigToBits(const TBigInt& value);
// Big-endian unsigned; leading zero bytes ignored; empty is zero.
void BigFromBytes(std::string_view bytes, TBigInt& result);
// Big-endian magnitude of minimal length (first byte non-zero); zero gives one
// zero byte; the sign is dropped.
std::string BigToBytes(const TBigInt& value);
// Skips everything before the first digit or "-"; a "-" there makes the value
// negative; the digits run up to the first non-digit. No digit gives zero.
void BigFromDecimal(std::string_view text, TBigInt& result);
void BigFromUint64(std::uint64_t value, TBigInt& result);

// --- Queries -------------------------------------------------------------------

bool BigIsZero(const TBigInt& value);
bool BigIsOdd(const TBigInt& value);
bool BigIsNegative(const TBigInt& value);
// Bits of the magnitude (0 for zero).
std::size_t BigBitLength(const TBigInt& value);
// Bit `index` of the magnitude (0 is the least significant).
bool BigTestBit(const TBigInt& value, std::size_t index);
// -1, 0 or 1 as |a| is smaller than, equal to or larger than |b|.
int BigCompareMagnitude(const TBigInt& a, const TBigInt& b);
// -1, 0 or 1 by signed value.
int BigCompare(const TBigInt& a, const TBigInt& b);

// --- Arithmetic (signed, the usual mathematical meaning) ----------------------

void BigAdd(const TBigInt& a, const TBigInt& b, TBigInt& result);
void BigSub(const TBigInt& a, const TBigInt& b, TBigInt& result);
void BigMul(const TBigInt& a, const TBigInt& b, TBigInt& result);
void BigSquare(const TBigInt& a, TBigInt& result);
// Truncating division: a = quotient * b + remainder, |remainder| < |b|, the
// remainder has the sign of a. False (both results zero) when b is zero.
// quotient and remainder must be different objects.
bool BigDivMod(const TBigInt& a, const TBigInt& b, TBigInt& quotient, TBigInt& remainder);
// a mod m in 0 .. m - 1. False (result zero) unless m is positive.
bool BigMod(const TBigInt& a, const TBigInt& m, TBigInt& result);
// (a + b) mod m and a^2 mod m, in 0 .. m - 1. False unless m is positive.
bool BigAddMod(const TBigInt& a, const TBigInt& b, const TBigInt& m, TBigInt& result);
bool BigSquareMod(const TBigInt& a, const TBigInt& m, TBigInt& result);
// The magnitude shifted right by one bit; the sign stays (rounds towards zero).
void BigHalve(const TBigInt& a, TBigInt& result);
// |a| mod divisor. False (remainder 0) when divisor is zero.
bool BigModSmall(const TBigInt& a, std::uint64_t divisor, std::uint64_t& remainder);
// Greatest common divisor of the magnitudes; gcd(0, 0) is 0.
void BigGcd(const TBigInt& a, const TBigInt& b, TBigInt& result);

// base^exponent mod modulus, in 0 .. modulus - 1, for an odd positive modulus
// (Montgomery multiplication). A negative base is taken modulo the modulus
// first; a base that is 0 modulo the modulus gives 0 at once (even for a zero
// exponent). False (result zero) for a modulus that is even, zero or negative,
// or for a negative exponent.
//
// Re-entry: once per exponent bit the calling thread's pending messages are
// processed (a cheap check when none wait), so handlers can run in the middle
// of the computation. The arguments are copied before the first message is
// processed and the result is written only at the end: handlers may change or
// destroy the argument objects meanwhile.
bool BigPowMod(const TBigInt& base, const TBigInt& exponent, const TBigInt& modulus, TBigInt& result);

// The inverse of a modulo m, in 0 .. m - 1 (extended Euclid). False (result
// zero) when m is not positive or a and m are not coprime.
bool BigModInverse(const TBigInt& a, const TBigInt& m, TBigInt& result);

}  // namespace corvex
