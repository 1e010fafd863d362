// Montgomery arithmetic modulo one odd modulus: the engine of BigPowMod and of
// the Miller-Rabin squarings. Internal to the crypto library.
//
// Values in Montgomery form are arrays of Size() limbs holding x * R mod m,
// with R = 2^(64 * Size()). A context is used by one thread; it is not shared
// by nested computations (each BigPowMod builds its own), so re-entry through
// message processing never touches a context that is in use.
#pragma once
#include <cstddef>
#include <vector>

#include "crypto/bigint_limbs.h"
#include "crypto/montgomery_kernels.h"

namespace corvex::montgomery {

using limbs::Magnitude;

// Which kernels contexts made from now on use. By default the assembly ones
// when the processor has them; tests and benchmarks force either. Returns the
// choice in effect (asking for absent assembly kernels gives Portable).
enum class KernelChoice { Portable, Assembly };
KernelChoice SelectKernels(KernelChoice wanted);
KernelChoice ActiveKernels();

class Context {
public:
    // Requires an odd modulus (so at least 1).
    explicit Context(const Magnitude& modulus);

    std::size_t Size() const { return size_; }
    // A zeroed value of Size() limbs.
    Magnitude NewValue() const { return Magnitude(size_, 0); }

    // Any magnitude (it is reduced first) into Montgomery form, and back.
    // Both take time that depends on the value (division, normalising).
    void Enter(const Magnitude& value, Limb* out);
    Magnitude Leave(const Limb* value);
    // The same in constant time, for secret values: `value` is Size() limbs
    // (any value below R, not necessarily below m), and the value that leaves
    // stays Size() limbs, below m, not normalised.
    void EnterLimbs(const Limb* value, Limb* out);
    void LeaveLimbs(const Limb* value, Limb* out);
    // 1 and m - 1 in Montgomery form.
    void One(Limb* out) const;
    void MinusOne(Limb* out) const;

    // out = a * b / R mod m, and out = a^2 / R mod m; out may alias a or b.
    void Multiply(const Limb* a, const Limb* b, Limb* out);
    void Square(const Limb* a, Limb* out);

    // out = base^exponent in Montgomery form, by sliding windows from the
    // top bit. After each exponent bit the calling thread's pending messages are
    // processed, so the caller must have copied everything it reads afterwards.
    // Which operations run, and which table entries they read, follow the
    // exponent's bits: for public exponents only.
    void Power(const Limb* base, const Magnitude& exponent, Limb* out);

    // out = base^exponent in Montgomery form for a secret exponent of Size()
    // limbs below 2^bits, where `bits` (1 to 64 Size()) is public. Fixed
    // windows: the same squarings and multiplications run for every exponent
    // below 2^bits, and each window reads every table entry through a mask, so
    // neither the branches nor the memory addresses depend on the exponent or
    // the base. Pending messages are processed after each exponent bit, as in
    // Power. The base is not blinded here: callers that let others choose it
    // blind it (rsa_private.h).
    void PowerSecret(const Limb* base, const Limb* exponent, std::size_t bits, Limb* out);

    // out = value^-1 in Montgomery form, for a value of Size() limbs below m
    // given in ordinary form; false (out untouched) when it has no inverse.
    // Batched divsteps (bigint_inverse.cpp): their number follows the value,
    // so it is for public values only (the RSA blinding inverts a product
    // that reveals nothing, see rsa_private.h).
    bool InversePublic(const Limb* value, Limb* out);

private:
    std::size_t size_;
    Magnitude modulus_;        // exactly size_ limbs
    Limb inverse_;             // -m^-1 mod 2^64
    Magnitude rModM_;          // R mod m, size_ limbs
    Magnitude rSquaredModM_;   // R^2 mod m, size_ limbs
    Magnitude scratch_;        // 3 * size_ limbs for the kernels (wiped when freed)
    Kernels kernels_;
};

}  // namespace corvex::montgomery
