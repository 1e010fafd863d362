// Big integer arithmetic, conversions and the prime search against GMP, on
// random signed operands up to 2048 bits and on values at the limb boundaries.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "crypto/bigint.h"
#include "crypto/bigint_montgomery.h"
#include "crypto/primes.h"
#include "crypto/rsa_private.h"
#include "platform/random.h"

namespace corvex {
namespace {

// Owns one GMP integer: mpz_init in the constructor and mpz_clear in the destructor. Copying is
// deleted because a copy would share the limb storage, and both copies would clear it. get() hands
// the raw pointer to GMP calls, which may write into it.
class Mpz {
public:
    Mpz() { mpz_init(value_); }
    // mpz_import reads the limbs least significant word first (order -1), as 8-byte words in
    // native byte order, with no nail bits.
    explicit Mpz(const TBigInt& big) : Mpz() {
        // Straight from the limbs, so that the byte conversions are not used
        // to check themselves.
        mpz_import(value_, big.Number.size(), -1, sizeof(std::uint64_t), 0, 0, big.Number.data());
        // mpz_import only takes a magnitude, so the sign is applied afterwards. A Negative flag on
        // an empty limb vector still gives GMP's zero, which is why ExpectSame checks negative
        // zero on its own.
        if (big.Sign == TBigSign::Negative) mpz_neg(value_, value_);
    }
    ~Mpz() { mpz_clear(value_); }
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    mpz_ptr get() { return value_; }
    mpz_srcptr get() const { return value_; }

private:
    mpz_t value_;
};

// The buffer is sized from the bit length, so a 65-bit value gets (65+63)/64 = 2 limbs.
// mpz_sizeinbase reports 1 for zero, but mpz_export then writes no words and the resize to count
// leaves the empty, normalised zero.
TBigInt FromMpz(mpz_srcptr value) {
    TBigInt big;
    big.Number.resize((mpz_sizeinbase(value, 2) + 63) / 64);
    std::size_t count = 0;
    mpz_export(big.Number.data(), &count, -1, sizeof(std::uint64_t), 0, 0, value);
    big.Number.resize(count);
    // GMP has no negative zero, so zero always comes back Positive.
    big.Sign = mpz_sgn(value) < 0 ? TBigSign::Negative : TBigSign::Positive;
    return big;
}

// Equal value and a normalised form (no zero top limb, zero positive).
void ExpectSame(const TBigInt& actual, mpz_srcptr expected, const char* what) {
    // These ASSERTs end only this helper on failure, not the calling test, but gtest still records
    // the failure.
    ASSERT_TRUE(actual.Number.empty() || actual.Number.back() != 0) << what << ": top limb zero";
    ASSERT_FALSE(actual.Number.empty() && actual.Sign == TBigSign::Negative) << what << ": negative zero";
    Mpz mine(actual);
    ASSERT_EQ(mpz_cmp(mine.get(), expected), 0) << what << ": got " << mpz_get_str(nullptr, 16, mine.get())
                                                << " expected " << mpz_get_str(nullptr, 16, expected);
}

// Random values of every shape that trips limb code: all-ones and zero limbs,
// values one off a power of 2^64, single bits, and plain random limbs.
class Operands {
public:
    // A fixed seed makes each test draw the same operand sequence on every run.
    explicit Operands(std::uint64_t seed) : rng_(seed) {}

    // The bit length is drawn uniformly from 0 to maxBits and rounded up to whole limbs, so 130
    // bits gives 3 limbs. Draws 4 and 5 of rng % 6 fall to the default, so plain random limbs come
    // up two times in six.
    TBigInt Next(std::size_t maxBits = 2048) {
        TBigInt value;
        const std::size_t bits = rng_() % (maxBits + 1);
        const std::size_t limbCount = (bits + 63) / 64;
        value.Number.resize(limbCount);
        switch (rng_() % 6) {
            // Every limb is filled, so only the limb count matters here, not the exact bit count.
            case 0:  // 2^(64k) - 1
                for (auto& limb : value.Number) limb = ~0ULL;
                break;
            case 1:  // 2^(64k) and 2^(64k) + 1 shapes
                // The top limb alone gives 2^(64(k-1)), and the optional low bit adds 1. With one
                // limb, both writes hit the same limb and the value is 1.
                if (limbCount > 0) value.Number.back() = 1;
                if (limbCount > 0 && rng_() % 2 == 0) value.Number[0] |= 1;
                break;
            case 2:  // runs of full and empty limbs
                for (auto& limb : value.Number) limb = rng_() % 2 == 0 ? ~0ULL : 0;
                break;
            case 3:  // top bit of a limb only
                if (limbCount > 0) value.Number.back() = 1ULL << 63;
                break;
            default:
                for (auto& limb : value.Number) limb = rng_();
                // The top limb is shifted down so the value has at most `bits` bits. For 70 bits:
                // 2 limbs, shift by 58, 6 bits kept.
                if (limbCount > 0 && bits % 64 != 0) value.Number.back() >>= 64 - bits % 64;
                break;
        }
        while (!value.Number.empty() && value.Number.back() == 0) value.Number.pop_back();
        // Only nonzero values can be made negative, about one in three, so the generator never
        // produces negative zero.
        if (!value.Number.empty() && rng_() % 3 == 0) value.Sign = TBigSign::Negative;
        return value;
    }

    // Same shapes with the sign forced positive; zero can still come out.
    TBigInt NextPositive(std::size_t maxBits = 2048) {
        TBigInt value = Next(maxBits);
        value.Sign = TBigSign::Positive;
        return value;
    }

    // Exposes the same generator for sizes, raw limbs and small divisors, keeping one reproducible
    // stream per test.
    std::uint64_t Raw() { return rng_(); }

private:
    std::mt19937_64 rng_;
};

// Iteration count of the main oracle loops; the gcd test also derives its success threshold from
// it.
constexpr int kRounds = 3000;

TEST(BigIntOracle, AdditionSubtractionMultiplicationSquaringAgreeWithGmp) {
    Operands operands(1);
    for (int i = 0; i < kRounds; ++i) {
        const TBigInt a = operands.Next();
        const TBigInt b = operands.Next();
        Mpz ma(a), mb(b), expected;
        TBigInt result;

        // result is reused across the operations; each call must overwrite it completely, whatever
        // it held before.
        BigAdd(a, b, result);
        mpz_add(expected.get(), ma.get(), mb.get());
        ExpectSame(result, expected.get(), "add");
        BigSub(a, b, result);
        mpz_sub(expected.get(), ma.get(), mb.get());
        ExpectSame(result, expected.get(), "sub");
        BigMul(a, b, result);
        mpz_mul(expected.get(), ma.get(), mb.get());
        ExpectSame(result, expected.get(), "mul");
        BigSquare(a, result);
        mpz_mul(expected.get(), ma.get(), ma.get());
        ExpectSame(result, expected.get(), "square");
        // mpz_tdiv_q_2exp truncates toward zero, so BigHalve must turn -3 into -1, not -2.
        BigHalve(a, result);
        mpz_tdiv_q_2exp(expected.get(), ma.get(), 1);
        ExpectSame(result, expected.get(), "halve");
        // GMP only promises the sign of mpz_cmp, so it is folded to -1, 0 or 1 before comparing
        // with BigCompare.
        ASSERT_EQ(BigCompare(a, b), mpz_cmp(ma.get(), mb.get()) < 0 ? -1 : mpz_cmp(ma.get(), mb.get()) > 0 ? 1 : 0);
        ASSERT_EQ(BigCompareMagnitude(a, b),
                  mpz_cmpabs(ma.get(), mb.get()) < 0 ? -1 : mpz_cmpabs(ma.get(), mb.get()) > 0 ? 1 : 0);
        // mpz_sizeinbase gives 1 for zero, so zero's expected bit length is written as 0
        // explicitly.
        ASSERT_EQ(BigBitLength(a), BigIsZero(a) ? 0 : mpz_sizeinbase(ma.get(), 2));
    }
}

// The output is the first operand itself. The GMP expectation is computed first from the copies ma
// and mb, before a is overwritten.
TEST(BigIntOracle, ResultMayAliasAnOperand) {
    Operands operands(2);
    for (int i = 0; i < 200; ++i) {
        TBigInt a = operands.Next();
        const TBigInt b = operands.Next();
        Mpz ma(a), mb(b), expected;
        mpz_mul(expected.get(), ma.get(), mb.get());
        mpz_add(expected.get(), expected.get(), mb.get());
        BigMul(a, b, a);
        BigAdd(a, b, a);
        ExpectSame(a, expected.get(), "aliased mul/add");
    }
}

TEST(BigIntOracle, DivisionAndRemaindersAgreeWithGmp) {
    Operands operands(3);
    for (int i = 0; i < kRounds; ++i) {
        // Dividends of up to 4096 bits over divisors of up to 2048 give quotients that span many
        // limbs.
        const TBigInt a = operands.Next(4096);
        const TBigInt b = operands.Next();
        // A zero divisor is skipped, so BigDivMod is only checked on nonzero divisors.
        if (BigIsZero(b)) continue;
        Mpz ma(a), mb(b), q, r;
        TBigInt quotient, remainder, result;

        ASSERT_TRUE(BigDivMod(a, b, quotient, remainder));
        // Truncating division: the quotient rounds toward zero and the remainder takes the
        // dividend's sign, so -7 / 2 gives -3 remainder -1.
        mpz_tdiv_qr(q.get(), r.get(), ma.get(), mb.get());
        ExpectSame(quotient, q.get(), "quotient");
        ExpectSame(remainder, r.get(), "remainder");

        const TBigInt m = operands.NextPositive();
        if (BigIsZero(m)) continue;
        Mpz mm(m), expected;
        ASSERT_TRUE(BigMod(a, m, result));
        // For a positive modulus mpz_mod is never negative, so BigMod must land in [0, m): -7 mod
        // 2 is 1.
        mpz_mod(expected.get(), ma.get(), mm.get());
        ExpectSame(result, expected.get(), "mod");
        // b may be negative here, and the sum is reduced into [0, m) the same way.
        ASSERT_TRUE(BigAddMod(a, b, m, result));
        mpz_add(expected.get(), ma.get(), mb.get());
        mpz_mod(expected.get(), expected.get(), mm.get());
        ExpectSame(result, expected.get(), "addmod");
        ASSERT_TRUE(BigSquareMod(a, m, result));
        mpz_mul(expected.get(), ma.get(), ma.get());
        mpz_mod(expected.get(), expected.get(), mm.get());
        ExpectSame(result, expected.get(), "squaremod");

        // A random limb is shifted right by 0 to 63 bits, so divisors of every length from 1 to 64
        // bits occur. Zero is skipped.
        const std::uint64_t small = operands.Raw() >> (operands.Raw() % 64);
        if (small == 0) continue;
        std::uint64_t smallRemainder = 0;
        ASSERT_TRUE(BigModSmall(a, small, smallRemainder));
        Mpz absolute;
        // The expected remainder is taken of |a|, so BigModSmall must ignore the sign: -7 with
        // divisor 3 expects 1.
        mpz_abs(absolute.get(), ma.get());
        Mpz divisor;
        // Importing one 64-bit word avoids unsigned long, which is narrower than 64 bits on some
        // platforms.
        mpz_import(divisor.get(), 1, -1, sizeof small, 0, 0, &small);
        mpz_tdiv_r(expected.get(), absolute.get(), divisor.get());
        Mpz mine;
        mpz_import(mine.get(), 1, -1, sizeof smallRemainder, 0, 0, &smallRemainder);
        ASSERT_EQ(mpz_cmp(mine.get(), expected.get()), 0) << "modsmall";
    }
}

TEST(BigIntOracle, GcdAndModInverseAgreeWithGmpForEvenAndOddModuli) {
    Operands operands(4);
    int inverses = 0;
    for (int i = 0; i < kRounds; ++i) {
        const TBigInt a = operands.Next();
        const TBigInt m = operands.NextPositive();
        Mpz ma(a), mm(m), expected;
        TBigInt result;
        // a may be negative and m may be zero; GMP's gcd is never negative, and gcd(a, 0) is |a|.
        BigGcd(a, m, result);
        mpz_gcd(expected.get(), ma.get(), mm.get());
        ExpectSame(result, expected.get(), "gcd");

        if (mpz_cmp_ui(mm.get(), 1) <= 0) continue;  // GMP leaves 0 and 1 open
        const bool exists = mpz_invert(expected.get(), ma.get(), mm.get()) != 0;
        // BigModInverse's result must say whether GMP found an inverse. When none exists, the
        // result must be left as zero.
        ASSERT_EQ(BigModInverse(a, m, result), exists);
        if (exists) {
            ++inverses;
            ExpectSame(result, expected.get(), "inverse");
        } else {
            ASSERT_TRUE(BigIsZero(result));
        }
    }
    EXPECT_GT(inverses, kRounds / 10);  // the operand mix must reach the success path
}

// Both Montgomery kernels (portable and, where the processor has it, the
// assembly one) must give GMP's results.
class PowModOracle : public ::testing::TestWithParam<montgomery::KernelChoice> {
protected:
    // SelectKernels returns the choice actually in effect, so a mismatch means this kernel is
    // absent and the test is skipped.
    void SetUp() override {
        if (montgomery::SelectKernels(GetParam()) != GetParam()) GTEST_SKIP() << "kernel not present here";
    }
    // TearDown still runs after a skip in SetUp, so the kernel choice is always restored.
    void TearDown() override { montgomery::SelectKernels(before_); }

private:
    // Captured when the fixture is constructed, before SetUp switches kernels.
    montgomery::KernelChoice before_ = montgomery::ActiveKernels();
};

INSTANTIATE_TEST_SUITE_P(Kernels, PowModOracle,
                         ::testing::Values(montgomery::KernelChoice::Portable, montgomery::KernelChoice::Assembly),
                         [](const auto& info) {
                             return info.param == montgomery::KernelChoice::Portable ? "Portable" : "Assembly";
                         });

TEST_P(PowModOracle, AgreesWithGmpForOddModuli) {
    Operands operands(5);
    for (int i = 0; i < 400; ++i) {
        const TBigInt base = operands.Next();
        // Every fourth round uses an exponent of up to 2048 bits; the others stay at or below 600
        // bits.
        const TBigInt exponent = operands.NextPositive(i % 4 == 0 ? 2048 : 600);
        TBigInt modulus = operands.NextPositive();
        // A zero modulus becomes 1, and setting bit 0 makes every modulus odd. A modulus of 1 is
        // possible, and every result is then 0.
        if (modulus.Number.empty()) modulus.Number.push_back(1);
        modulus.Number[0] |= 1;
        Mpz mb(base), me(exponent), mm(modulus), expected;
        mpz_powm(expected.get(), mb.get(), me.get(), mm.get());
        // A base that is 0 modulo the modulus gives 0, even with exponent 0.
        if (mpz_divisible_p(mb.get(), mm.get())) mpz_set_ui(expected.get(), 0);
        TBigInt result;
        // BigPowMod must report success for every odd modulus drawn, including 1.
        ASSERT_TRUE(BigPowMod(base, exponent, modulus, result));
        ExpectSame(result, expected.get(), "powmod");
    }
}

TEST_P(PowModOracle, AgreesWithGmpAtKeySizes) {
    Operands operands(6);
    // Besides the limb-aligned sizes, 1023, 1025 and 2047 give a partial top limb.
    for (std::size_t bits : {512u, 1024u, 1536u, 2048u, 1023u, 1025u, 2047u}) {
        for (int i = 0; i < 8; ++i) {
            TBigInt modulus;
            modulus.Number.resize((bits + 63) / 64);
            for (auto& limb : modulus.Number) limb = operands.Raw();
            // The top limb is cut to exactly `bits` bits, the top bit is forced so the length is
            // exact, and bit 0 makes it odd. For 1025 bits: 17 limbs, top limb holding one bit.
            if (bits % 64 != 0) modulus.Number.back() >>= 64 - bits % 64;
            modulus.Number.back() |= 1ULL << ((bits - 1) % 64);
            modulus.Number[0] |= 1;
            // The last rounds take the all-ones modulus and base m - 1 (every
            // product then has the largest limbs and carries).
            if (i >= 6) std::fill(modulus.Number.begin(), modulus.Number.end(), ~0ULL);
            // After the all-ones fill the top limb is cut back again, giving 2^bits - 1, which is
            // odd.
            if (i >= 6 && bits % 64 != 0) modulus.Number.back() >>= 64 - bits % 64;
            TBigInt base = operands.NextPositive(bits);
            if (i >= 6) {
                TBigInt one;
                BigFromUint64(1, one);
                // base = modulus - 1, so every product has the largest possible limbs.
                BigSub(modulus, one, base);
            }
            // In the last round the modulus itself serves as the exponent.
            const TBigInt exponent = i == 7 ? modulus : operands.NextPositive(bits);
            Mpz mb(base), me(exponent), mm(modulus), expected;
            mpz_powm(expected.get(), mb.get(), me.get(), mm.get());
            if (mpz_divisible_p(mb.get(), mm.get())) mpz_set_ui(expected.get(), 0);
            TBigInt result;
            ASSERT_TRUE(BigPowMod(base, exponent, modulus, result));
            ExpectSame(result, expected.get(), "powmod at key size");
        }
    }
}

// A random odd modulus of exactly `bits` bits, or (shape 1) the all-ones one.
TBigInt OddModulus(Operands& operands, std::size_t bits, int shape) {
    // Same steps as the key-size loop. Shape 1 fills all ones before masking, so 2 bits gives
    // binary 11, that is 3.
    TBigInt modulus;
    modulus.Number.resize((bits + 63) / 64);
    for (auto& limb : modulus.Number) limb = shape == 1 ? ~0ULL : operands.Raw();
    if (bits % 64 != 0) modulus.Number.back() >>= 64 - bits % 64;
    modulus.Number.back() |= 1ULL << ((bits - 1) % 64);
    modulus.Number[0] |= 1;
    return modulus;
}

// The limbs of a value below 2^(64 size), `size` of them.
limbs::Magnitude Padded(const TBigInt& value, std::size_t size) {
    // Context routines take fixed-width limb arrays, so shorter values get zero high limbs.
    limbs::Magnitude limbs = value.Number;
    limbs.resize(size, 0);
    return limbs;
}

TBigInt FromLimbs(const limbs::Magnitude& limbs) {
    TBigInt value;
    value.Number = limbs;
    // Fixed-width outputs carry zero top limbs; normalising strips them so that ExpectSame's form
    // checks pass.
    limbs::Normalize(value.Number);
    return value;
}

// The fixed-window power of private keys: every exponent below 2^bits, for
// every bit length (window widths 1 to 5 and the partial top window), the
// largest exponent and zero included, and bases above the modulus.
TEST_P(PowModOracle, SecretPowerAgreesWithGmp) {
    Operands operands(21);
    for (std::size_t bits : {2u, 3u, 16u, 17u, 63u, 64u, 65u, 130u, 192u, 193u, 511u, 512u, 1021u, 1024u, 2048u}) {
        for (int i = 0; i < 6; ++i) {
            const TBigInt modulus = OddModulus(operands, bits, i == 5 ? 1 : 0);
            montgomery::Context context(modulus.Number);
            // Size() is the limb width of every value this context takes and returns.
            const std::size_t size = context.Size();
            TBigInt exponent = operands.NextPositive(bits);
            // The exponent is cut to the context's width and, when bits is not a multiple of 64,
            // masked below 2^bits, because PowerSecret is told it has `bits` bits. For 130 bits: 3
            // limbs, top limb keeping 2 bits.
            exponent.Number.resize(std::min(exponent.Number.size(), context.Size()));
            if (bits % 64 != 0 && exponent.Number.size() == context.Size()) {
                exponent.Number.back() &= (std::uint64_t{1} << (bits % 64)) - 1;  // below 2^bits
            }
            limbs::Normalize(exponent.Number);
            if (i == 3) exponent.Number.clear();                   // zero
            // With every bit set, each window of the exponent is full.
            if (i == 4) exponent = OddModulus(operands, bits, 1);  // 2^bits - 1
            // The base may exceed the modulus; mpz_powm reduces it, and PowerSecret must give the
            // same result.
            const TBigInt base = operands.NextPositive(64 * size);  // any value below R
            const limbs::Magnitude e = Padded(exponent, size), b = Padded(base, size);
            limbs::Magnitude entered = context.NewValue(), power = context.NewValue(), plain = context.NewValue();
            // Values are entered into Montgomery form, raised there and left again; PowerSecret's
            // result is only comparable after LeaveLimbs.
            context.EnterLimbs(b.data(), entered.data());
            context.PowerSecret(entered.data(), e.data(), bits, power.data());
            context.LeaveLimbs(power.data(), plain.data());
            Mpz mb(base), me(exponent), mm(modulus), expected;
            // Unlike the BigPowMod tests, nothing here overrides the case of a base divisible by
            // the modulus, so PowerSecret must match mpz_powm exactly, including exponent zero.
            mpz_powm(expected.get(), mb.get(), me.get(), mm.get());
            // Adds the bit size and case number to every failure reported in this scope.
            SCOPED_TRACE(testing::Message() << bits << " bits, case " << i);
            ExpectSame(FromLimbs(plain), expected.get(), "secret power");
        }
    }
}

// The blinded power of the private-key operation is exactly c^d mod n when
// e d = 1 modulo the group order, whatever the blinding drew.
TEST_P(PowModOracle, BlindedPowerIsThePlainPowerForMatchingExponents) {
    Operands operands(22);
    gmp_randstate_t state;
    // GMP's own generator with a fixed seed makes the primes reproducible; gmp_randclear releases
    // it at the end.
    gmp_randinit_default(state);
    gmp_randseed_ui(state, 22);
    for (unsigned bits : {64u, 512u, 1024u, 1025u}) {
        // n = p q for two primes with e invertible modulo (p - 1)(q - 1).
        Mpz p, q, n, phi, e, d, pm, qm;
        mpz_set_ui(e.get(), 65537);
        do {
            // Each prime starts from a random value with its top bit forced, then moves to the
            // next prime. The two halves add up to about `bits`.
            mpz_urandomb(p.get(), state, bits / 2);
            mpz_setbit(p.get(), bits / 2 - 1);
            mpz_nextprime(p.get(), p.get());
            mpz_urandomb(q.get(), state, bits - bits / 2);
            mpz_setbit(q.get(), bits - bits / 2 - 1);
            mpz_nextprime(q.get(), q.get());
            mpz_sub_ui(pm.get(), p.get(), 1);
            mpz_sub_ui(qm.get(), q.get(), 1);
            mpz_mul(phi.get(), pm.get(), qm.get());
            mpz_mul(n.get(), p.get(), q.get());
        } while (mpz_cmp(p.get(), q.get()) == 0 || mpz_invert(d.get(), e.get(), phi.get()) == 0);
        const TBigInt modulus = FromMpz(n.get()), exponent = FromMpz(d.get());
        // k is read from n itself, because the product of the two primes need not have exactly
        // `bits` bits.
        const std::size_t k = mpz_sizeinbase(n.get(), 2);
        montgomery::Context context(modulus.Number);
        const limbs::Magnitude dLimbs = Padded(exponent, context.Size());
        for (int i = 0; i < 6; ++i) {
            // c has up to k bits, so it may exceed n.
            TBigInt c = operands.NextPositive(k);
            if (i == 0) c.Number.clear();  // zero
            if (i == 1) c = modulus;       // 0 modulo n
            const limbs::Magnitude cLimbs = Padded(c, context.Size());
            limbs::Magnitude m = context.NewValue();
            // The exponent bit length passed is k, the length of n. d is below phi, which is below
            // n, so it fits in k bits.
            ASSERT_TRUE(rsa_private::BlindedPower(context, cLimbs.data(), dLimbs, k, platform::SecureRandomBytes,
                                                  m.data()));
            Mpz mc(c), expected;
            mpz_powm(expected.get(), mc.get(), d.get(), n.get());
            ExpectSame(FromLimbs(m), expected.get(), "blinded power");
        }
    }
    gmp_randclear(state);
}

// The inverse behind the blinding, for values with and without an inverse.
TEST(BigIntOracle, PublicInverseAgreesWithGmp) {
    Operands operands(23);
    int inverses = 0;
    for (int i = 0; i < 600; ++i) {
        // Modulus lengths range from 2 to 2101 bits; every 50th modulus is all ones.
        const std::size_t bits = 2 + operands.Raw() % 2100;
        const TBigInt modulus = OddModulus(operands, bits, i % 50 == 0 ? 1 : 0);
        montgomery::Context context(modulus.Number);
        TBigInt value;
        // A value up to 64 bits longer than the modulus is reduced below it.
        BigMod(operands.NextPositive(bits + 64), modulus, value);
        // Every seventh value is zero.
        if (i % 7 == 0) value.Number.clear();  // zero has no inverse
        const limbs::Magnitude v = Padded(value, context.Size());
        limbs::Magnitude inverse = context.NewValue(), plain = context.NewValue();
        Mpz mv(value), mm(modulus), expected;
        const bool exists = mpz_invert(expected.get(), mv.get(), mm.get()) != 0;
        // v goes in as a plain value, but the result goes through LeaveLimbs before comparing, so
        // InversePublic returns the inverse in Montgomery form.
        ASSERT_EQ(context.InversePublic(v.data(), inverse.data()), exists) << i;
        if (!exists) continue;
        ++inverses;
        context.LeaveLimbs(inverse.data(), plain.data());
        ExpectSame(FromLimbs(plain), expected.get(), "inverse");
    }
    EXPECT_GT(inverses, 200);  // the mix must reach both outcomes
    // Small moduli, every value: 0 and the multiples of a factor have none.
    for (std::uint64_t m : {3u, 9u, 15u, 3233u, 65535u}) {
        TBigInt modulus;
        BigFromUint64(m, modulus);
        montgomery::Context context(modulus.Number);
        // The x < 4000 cap limits the larger moduli to their first 4000 values.
        for (std::uint64_t x = 0; x < m && x < 4000; ++x) {
            // A single limb matches the one-limb width of a context for these moduli.
            const limbs::Magnitude v{x};
            limbs::Magnitude inverse = context.NewValue(), plain = context.NewValue();
            Mpz mv, mm, expected;
            mpz_set_ui(mv.get(), x);
            mpz_set_ui(mm.get(), m);
            const bool exists = mpz_invert(expected.get(), mv.get(), mm.get()) != 0;
            ASSERT_EQ(context.InversePublic(v.data(), inverse.data()), exists) << m << " " << x;
            if (!exists) continue;
            context.LeaveLimbs(inverse.data(), plain.data());
            ExpectSame(FromLimbs(plain), expected.get(), "small inverse");
        }
    }
}

TEST(BigIntOracle, ByteBitAndDecimalFormsAgreeWithGmp) {
    Operands operands(7);
    for (int i = 0; i < kRounds; ++i) {
        const TBigInt value = operands.Next();
        Mpz mv(value);
        Mpz magnitude;
        mpz_abs(magnitude.get(), mv.get());

        // Expected bytes are the big-endian magnitude, at least one byte long: mpz_export with
        // word size 1 and most significant first.
        std::string expectedBytes(std::max<std::size_t>(1, (mpz_sizeinbase(magnitude.get(), 2) + 7) / 8), '\0');
        std::size_t count = 0;
        mpz_export(expectedBytes.data(), &count, 1, 1, 1, 0, magnitude.get());
        // mpz_export writes nothing for zero, so the expected form of zero is a single zero byte.
        if (count == 0) expectedBytes = std::string(1, '\0');
        ASSERT_EQ(BigToBytes(value), expectedBytes);

        char* binary = mpz_get_str(nullptr, 2, magnitude.get());
        // BigToBits must match GMP's binary text of the magnitude: no leading zeros, and "0" for
        // zero.
        ASSERT_EQ(BigToBits(value), binary);
        TBigInt back;
        // Leading zero digits must not change the value read back.
        BigFromBits(std::string("0000") + binary, back);
        ExpectSame(back, magnitude.get(), "from bits");
        free(binary);

        // Zero to two leading zero bytes must not change the value read back.
        BigFromBytes(std::string(i % 3, '\0') + expectedBytes, back);
        ExpectSame(back, magnitude.get(), "from bytes");

        char* decimal = mpz_get_str(nullptr, 10, mv.get());
        // The surrounding "  x" and "z9" must leave the value and sign unchanged, so the 9 after z
        // is not read as a digit.
        BigFromDecimal(std::string("  x") + decimal + "z9", back);
        ExpectSame(back, mv.get(), "from decimal");
        free(decimal);
    }
}

TEST(PrimeOracle, TrialDivisionMatchesDivisibilityBySmallPrimes) {
    Operands operands(8);
    std::mt19937_64 rng(8);
    for (int i = 0; i < 2000; ++i) {
        // Multiply in a small factor now and then so that both outcomes occur.
        TBigInt n = operands.NextPositive(700);
        if (i % 2 == 0) {
            TBigInt factor;
            // The factor is drawn from SmallPrimes, so these products must fail trial division.
            BigFromUint64(SmallPrimes()[rng() % kSmallPrimeCount], factor);
            BigMul(n, factor, n);
        }
        Mpz mn(n);
        // A number passes only if it is odd and divisible by none of the table's primes.
        bool expected = mpz_odd_p(mn.get()) != 0;
        for (std::uint16_t p : SmallPrimes()) expected = expected && !mpz_divisible_ui_p(mn.get(), p);
        ASSERT_EQ(TrialDivision(n), expected) << mpz_get_str(nullptr, 10, mn.get());
    }
}

TEST(PrimeOracle, MillerRabinSeparatesGmpPrimesFromComposites) {
    Operands operands(9);
    for (int i = 0; i < 60; ++i) {
        Mpz start(operands.NextPositive(512)), prime, other, product;
        mpz_nextprime(prime.get(), start.get());
        // Four rounds must accept every prime that mpz_nextprime finds.
        ASSERT_TRUE(MillerRabin(FromMpz(prime.get()), 4));
        mpz_nextprime(other.get(), prime.get());
        // The product of two consecutive primes is composite; below 128-bit factors, rejecting it
        // is not asserted.
        mpz_mul(product.get(), prime.get(), other.get());
        // Small semiprimes can have many strong liars among the bases; large ones have almost none.
        if (mpz_sizeinbase(prime.get(), 2) >= 128) {
            ASSERT_FALSE(MillerRabin(FromMpz(product.get()), 4)) << mpz_get_str(nullptr, 10, product.get());
        }
    }
}

TEST(PrimeOracle, NextPrimeIsTheFirstPrimeAfterTheOddStartPlusTwo) {
    Operands operands(10);
    for (int i = 0; i < 30; ++i) {
        TBigInt n = operands.NextPositive(520);
        Mpz start(n), expected;
        // Candidates begin above the start made odd, and above the table.
        if (mpz_even_p(start.get())) mpz_add_ui(start.get(), start.get(), 1);
        if (mpz_cmp_ui(start.get(), 10000) < 0) mpz_set_ui(start.get(), 10000);
        // mpz_nextprime gives the first prime strictly above the adjusted start.
        mpz_nextprime(expected.get(), start.get());
        // NextPrime replaces n with the prime it finds.
        NextPrime(n);
        ExpectSame(n, expected.get(), "next prime");
    }
}

}  // namespace
}  // namespace corvex
