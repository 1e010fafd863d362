// The small-prime table, trial division, Miller-Rabin and the NextPrime rules,
// checked against plain trial division of 64-bit values.
#include "crypto/primes.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/message_queue.h"

namespace corvex {
namespace {

// Plain trial division up to the square root serves as the exact reference for the small values
// used here.
bool IsPrime64(std::uint64_t n) {
    if (n < 2) return false;
    for (std::uint64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) return false;
    }
    return true;
}

TBigInt Small(std::uint64_t value) {
    TBigInt big;
    BigFromUint64(value, big);
    return big;
}

TEST(SmallPrimes, TableHoldsTheOddPrimesBelowTenThousandInOrder) {
    const auto& table = SmallPrimes();
    std::size_t next = 0;
    // Only odd numbers from 3 are walked, so the table must not hold 2. There are 1229 primes
    // below 10000, and without 2 that leaves 1228.
    for (std::uint64_t n = 3; n < 10000; n += 2) {
        if (!IsPrime64(n)) continue;
        ASSERT_LT(next, table.size());
        ASSERT_EQ(table[next], n);
        ++next;
    }
    EXPECT_EQ(next, 1228u);
}

TEST(TrialDivision, RejectsEvensAndSmallFactorsAndPassesTheRest) {
    struct Case {
        const char* name;
        TBigInt value;
        bool passes;
    };
    TBigInt bigOdd;  // 2^127 - 1 is prime
    // A string of 127 '1' bits is 2^127 - 1. Appending "0" on the next value doubles it, making it
    // even.
    BigFromBits(std::string(127, '1'), bigOdd);
    TBigInt bigEven;
    BigFromBits(std::string(127, '1') + "0", bigEven);
    TBigInt withLargestFactor;
    BigMul(bigOdd, Small(9973), withLargestFactor);
    // These expectations show that a value fails when it is divisible by 2 or a table prime, even
    // when it equals that prime. So 2 and 9973 fail while 1 passes, and values whose factors all
    // exceed 9973 pass.
    const Case cases[] = {
        {"zero", Small(0), false},
        {"one", Small(1), true},
        {"two", Small(2), false},
        {"a table prime", Small(9973), false},
        {"square of a table prime", Small(9973ULL * 9973), false},
        {"first prime above the table", Small(10007), true},
        {"product of primes above the table", Small(10007ULL * 10009), true},
        {"large prime", bigOdd, true},
        {"large even", bigEven, false},
        {"large times 9973", withLargestFactor, false},
    };
    for (const Case& c : cases) EXPECT_EQ(TrialDivision(c.value), c.passes) << c.name;
}

TEST(MillerRabin, AgreesWithTrialDivisionOnSmallOddNumbers) {
    // Above the largest base, a prime always passes; a composite passes 8
    // rounds only with a chance of 4^-8 per number, so no liar set is hit
    // systematically over this range.
    int wrong = 0;
    // Odd values from 10001 to 11999 all lie above the table. At most one disagreement is
    // tolerated.
    for (std::uint64_t n = 10001; n < 12001; n += 2) {
        if (MillerRabin(Small(n), 8) != IsPrime64(n)) ++wrong;
    }
    EXPECT_LE(wrong, 1);
    EXPECT_TRUE(MillerRabin(Small(2), 4));
    EXPECT_FALSE(MillerRabin(Small(1), 4));
    EXPECT_FALSE(MillerRabin(Small(0), 4));
    // 10008 is even.
    EXPECT_FALSE(MillerRabin(Small(10008), 4));
}

TEST(MillerRabin, KnownLargePrimesPass) {
    // 2^p - 1 for these exponents are Mersenne primes. Their squares must be rejected by
    // MillerRabin alone, without trial division.
    for (std::size_t exponent : {89u, 107u, 127u, 521u}) {  // Mersenne primes
        TBigInt prime;
        BigFromBits(std::string(exponent, '1'), prime);
        EXPECT_TRUE(IsProbablePrime(prime, 4)) << exponent;
        TBigInt composite;
        BigMul(prime, prime, composite);
        EXPECT_FALSE(MillerRabin(composite, 4)) << exponent;
    }
}

// Models the expected rule. Make the start odd by adding one to an even start, step by 2 at least
// once, and keep stepping while the value is below 10000 or composite. From 10006 this gives
// 10007, then 10009 is returned, so the prime 10007 is skipped. From 0, it climbs to 10007.
std::uint64_t ExpectedNext(std::uint64_t start) {
    std::uint64_t n = start % 2 == 0 ? start + 1 : start;
    do n += 2;
    while (n < 10000 || !IsPrime64(n));
    return n;
}

TEST(NextPrime, NeverTestsTheStartAndStepsFromTheStartMadeOdd) {
    struct Case {
        const char* name;
        std::uint64_t start;
    };
    const Case cases[] = {
        {"zero reaches past the table", 0},
        {"a prime start is never returned", 10007},
        {"even start: e + 1 is prime but e + 3 comes first", 10006},
        {"even start below a prime", 10004},
        {"odd composite start", 10001},
        {"larger prime start", 1000003},
        {"larger even start", 1000002},
    };
    for (const Case& c : cases) {
        TBigInt n = Small(c.start);
        NextPrime(n);
        EXPECT_EQ(BigCompare(n, Small(ExpectedNext(c.start))), 0) << c.name;
    }
    TBigInt negative;
    // A negative start ends at 10007, the same result as a start of zero.
    BigFromDecimal("-99", negative);
    NextPrime(negative);
    EXPECT_EQ(BigCompare(negative, Small(10007)), 0);
}

TEST(NextPrime, ProcessesMessagesPostedBeforeALongSearch) {
    int handled = 0;
    auto start = std::make_unique<TBigInt>();
    // Starting at 2^511 makes the search long. Its result must be a 512-bit probable prime.
    BigFromBits("1" + std::string(511, '0'), *start);
    platform::MessageWindow window([&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
        if (message == 1025) ++handled;
        // The handler clears the big number that the test later reads back as the result.
        start->Number.clear();  // the search works on its own copy
    });
    ASSERT_TRUE(window.Post(1025));
    // Keeps a copy of the start value for the final comparison.
    TBigInt n = *start;
    // The target aliases the object the handler clears. The checks below hold only if NextPrime
    // searches on its own copy and writes the result back after the posted message is handled.
    TBigInt& target = *start;
    NextPrime(target);
    // The message posted before the call must be handled exactly once during the search.
    EXPECT_EQ(handled, 1);
    EXPECT_GT(BigCompare(target, n), 0);
    EXPECT_EQ(BigBitLength(target), 512u);
    EXPECT_TRUE(IsProbablePrime(target, 8));
}

}  // namespace
}  // namespace corvex
