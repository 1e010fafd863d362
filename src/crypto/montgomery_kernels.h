// The Montgomery multiplication kernels behind montgomery::Context (internal
// to the crypto library): a portable one in C++ and, on x86-64 processors with
// MULX/ADCX/ADOX, one in assembly, chosen once per process.
//
// Every kernel computes out = a b / R mod m (or a^2 / R mod m) for n-limb
// values below m, with R = 2^(64 n); `inverse` is -m^-1 mod 2^64, `scratch`
// holds 3n limbs, and out may alias a or b.
#pragma once
#include <cstddef>

#include "crypto/bigint_limbs.h"

namespace corvex::montgomery {

using limbs::Limb;

using MultiplyFunction = void (*)(const Limb* a, const Limb* b, const Limb* m, Limb inverse, Limb* out,
                                  Limb* scratch, std::size_t n);
using SquareFunction = void (*)(const Limb* a, const Limb* m, Limb inverse, Limb* out, Limb* scratch,
                                std::size_t n);

struct Kernels {
    MultiplyFunction multiply = nullptr;
    SquareFunction square = nullptr;
};

// -m^-1 mod 2^64 for odd m: Newton's iteration x = x(2 - m x) doubles the
// number of correct low bits; m itself is correct to 3 bits for odd m.
inline Limb NegativeInverse(Limb m) {
    Limb x = m;
    for (int i = 0; i < 5; ++i) x *= 2 - m * x;
    return ~x + 1;
}

// Portable kernels; fixed-size variants for the key sizes.
Kernels PortableKernels(std::size_t n);

// The assembly kernels, when this processor has the instructions.
bool AdxKernelsPresent();
Kernels AdxKernels(std::size_t n);

// `value` is t[0..n) plus extra * 2^(64n), below 2m: out = value mod m. The
// subtraction is always done and kept by a mask, so its timing does not
// depend on the value. `difference` is n limbs of scratch.
void SubtractModulusOnce(const Limb* t, Limb extra, const Limb* m, Limb* out, Limb* difference, std::size_t n);

}  // namespace corvex::montgomery
