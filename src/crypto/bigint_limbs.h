// Magnitude arithmetic on little-endian vectors of 64-bit limbs: the layer
// under TBigInt. Internal to the crypto library. Every function takes
// normalised magnitudes (no zero limb on top; zero is the empty vector) and
// gives normalised results. Functions here take time that depends on the
// values (lengths, division steps): they are for public values; the private
// key's path uses the constant-time Montgomery power instead.
//
// Big integers hold private exponents, primes and everything derived from
// them, so their limbs come from the wiping allocator: every vector, and every
// temporary of the arithmetic, is zeroed when it is freed or reallocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/secret.h"

namespace corvex::limbs {

using Limb = std::uint64_t;
// 128-bit products; __extension__ keeps -Wpedantic quiet about the type.
__extension__ typedef unsigned __int128 Wide;
using Magnitude = std::vector<Limb, TWipingAllocator<Limb>>;

inline void Normalize(Magnitude& value) {
    while (!value.empty() && value.back() == 0) value.pop_back();
}

std::size_t BitLength(const Magnitude& value);
int Compare(const Magnitude& a, const Magnitude& b);
Magnitude Add(const Magnitude& a, const Magnitude& b);
// Requires a >= b.
Magnitude Subtract(const Magnitude& a, const Magnitude& b);
Magnitude Multiply(const Magnitude& a, const Magnitude& b);
Magnitude Square(const Magnitude& a);
Magnitude ShiftRight(const Magnitude& value, std::size_t bits);
Magnitude ShiftLeft(const Magnitude& value, std::size_t bits);
// Requires a non-zero divisor. Quotient and remainder of a / divisor.
void DivMod(const Magnitude& a, const Magnitude& divisor, Magnitude& quotient, Magnitude& remainder);
// Requires a non-zero divisor.
Limb ModSmall(const Magnitude& a, Limb divisor);

}  // namespace corvex::limbs
