// Probabilistic prime testing and the prime search of key generation.
//
// Contract: functions of the calling thread with no shared state; results are
// never exceptions. MillerRabin and NextPrime process the calling thread's
// pending messages while they run (inside each modular exponentiation, once
// per exponent bit, and once per NextPrime candidate), so handlers may run in
// the middle; the argument objects may be changed or destroyed by them, since
// the functions work on copies and write their result at the end.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "crypto/bigint.h"

namespace corvex {

// The odd primes below 10000, from 3 to 9973, ascending.
inline constexpr std::size_t kSmallPrimeCount = 1228;
const std::array<std::uint16_t, kSmallPrimeCount>& SmallPrimes();

// False ("composite") when |n| is even or divisible by a table prime; a table
// prime itself therefore fails, which never matters for candidates of hundreds
// of bits.
bool TrialDivision(const TBigInt& n);

// `rounds` Miller-Rabin rounds, each with a base drawn uniformly from the
// first 1227 table primes (3 to 9967). True when every round passed. Values
// below 2 and even values other than 2 are composite; a negative n is tested
// by its magnitude. The base choice is seeded from the secure random
// generator, per call.
bool MillerRabin(const TBigInt& n, int rounds);

// TrialDivision, then MillerRabin when n survived.
bool IsProbablePrime(const TBigInt& n, int rounds);

// Replaces n by the first probable prime (4 rounds) among n' + 2, n' + 4, ...,
// where n' is n made odd (n + 1 when n is even); n itself is never tested, so a
// prime start is never returned. A negative start counts as zero. The calling
// thread's pending messages are processed after each candidate.
void NextPrime(TBigInt& n);

}  // namespace corvex
