// The assembly Montgomery kernels against the portable ones, on every size
// from one limb to past the largest key, so the check also runs where GMP is
// not at hand (the Windows build under Wine, the sanitizer build).
#include <gtest/gtest.h>

#include <random>

#include "crypto/montgomery_kernels.h"

namespace corvex::montgomery {
namespace {

using limbs::Magnitude;

// A value below the modulus: random limbs, or all ones in the limbs below a
// modulus whose top limb is all ones too.
Magnitude Below(const Magnitude& modulus, std::mt19937_64& rng, bool largest) {
    Magnitude value(modulus.size());
    for (auto& limb : value) limb = largest ? ~0ULL : rng();
    value.back() = largest ? modulus.back() - 1 : rng() % modulus.back();
    return value;
}

TEST(MontgomeryKernels, AssemblyMatchesPortableOnEverySize) {
    if (!AdxKernelsPresent()) GTEST_SKIP() << "no MULX/ADX on this processor";
    std::mt19937_64 rng(11);
    for (std::size_t n = 1; n <= 33; ++n) {
        const Kernels portable = PortableKernels(n);
        const Kernels assembly = AdxKernels(n);
        for (int round = 0; round < 40; ++round) {
            const bool largest = round % 4 == 0;
            Magnitude modulus(n);
            for (auto& limb : modulus) limb = largest ? ~0ULL : rng();
            modulus[0] |= 1;
            if (modulus.back() < 2) modulus.back() = 2;
            const Limb inverse = NegativeInverse(modulus[0]);
            const Magnitude a = Below(modulus, rng, largest);
            const Magnitude b = Below(modulus, rng, largest && round % 8 == 0);
            Magnitude scratch(3 * n), expected(n), actual(n);

            portable.multiply(a.data(), b.data(), modulus.data(), inverse, expected.data(), scratch.data(), n);
            assembly.multiply(a.data(), b.data(), modulus.data(), inverse, actual.data(), scratch.data(), n);
            ASSERT_EQ(actual, expected) << "multiply, " << n << " limbs, round " << round;

            portable.square(a.data(), modulus.data(), inverse, expected.data(), scratch.data(), n);
            assembly.square(a.data(), modulus.data(), inverse, actual.data(), scratch.data(), n);
            ASSERT_EQ(actual, expected) << "square, " << n << " limbs, round " << round;
        }
    }
}

TEST(MontgomeryKernels, OutputMayAliasAnInput) {
    std::mt19937_64 rng(12);
    const std::size_t n = 16;
    Magnitude modulus(n);
    for (auto& limb : modulus) limb = rng();
    modulus[0] |= 1;
    const Limb inverse = NegativeInverse(modulus[0]);
    for (const Kernels kernels : {PortableKernels(n), AdxKernelsPresent() ? AdxKernels(n) : PortableKernels(n)}) {
        const Magnitude a = Below(modulus, rng, false);
        Magnitude scratch(3 * n), expected(n);
        kernels.multiply(a.data(), a.data(), modulus.data(), inverse, expected.data(), scratch.data(), n);
        Magnitude aliased = a;
        kernels.square(aliased.data(), modulus.data(), inverse, aliased.data(), scratch.data(), n);
        EXPECT_EQ(aliased, expected);
    }
}

}  // namespace
}  // namespace corvex::montgomery
