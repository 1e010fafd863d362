// Trial division, Miller-Rabin and the prime search.
//
// NextPrime keeps the candidate's remainders by every table prime and moves
// them along with the candidate, so each candidate costs 1228 small additions
// instead of 1228 long divisions; the outcome is exactly that of TrialDivision.
#include "crypto/primes.h"

#include "crypto/bigint_limbs.h"
#include "crypto/bigint_montgomery.h"
#include "platform/message_queue.h"
#include "platform/random.h"

namespace corvex {
namespace {

using limbs::Limb;
using limbs::Magnitude;

constexpr std::uint32_t kSmallPrimeLimit = 10000;
// Miller-Rabin bases come from the table without its last prime.
constexpr std::size_t kBaseCount = kSmallPrimeCount - 1;

constexpr std::array<std::uint16_t, kSmallPrimeCount> BuildSmallPrimes() {
    std::array<bool, kSmallPrimeLimit> composite{};
    std::array<std::uint16_t, kSmallPrimeCount> primes{};
    std::size_t count = 0;
    for (std::uint32_t i = 2; i < kSmallPrimeLimit; ++i) {
        if (composite[i]) continue;
        for (std::uint32_t j = i * i; j < kSmallPrimeLimit; j += i) composite[j] = true;
        if (i != 2 && count < kSmallPrimeCount) primes[count++] = static_cast<std::uint16_t>(i);
    }
    return primes;
}

constexpr std::array<std::uint16_t, kSmallPrimeCount> kSmallPrimes = BuildSmallPrimes();
static_assert(kSmallPrimes.front() == 3 && kSmallPrimes.back() == 9973);

// Consecutive table primes whose product fits in one limb: one long division
// per group, then one small remainder per prime.
struct PrimeGroup {
    Limb product;
    std::size_t first;
    std::size_t end;
};

std::vector<PrimeGroup> BuildGroups() {
    std::vector<PrimeGroup> groups;
    std::size_t i = 0;
    while (i < kSmallPrimeCount) {
        PrimeGroup group{1, i, i};
        while (group.end < kSmallPrimeCount &&
               group.product <= ~Limb{0} / kSmallPrimes[group.end]) {
            group.product *= kSmallPrimes[group.end++];
        }
        groups.push_back(group);
        i = group.end;
    }
    return groups;
}

const std::vector<PrimeGroup>& Groups() {
    static const std::vector<PrimeGroup> groups = BuildGroups();
    return groups;
}

// Remainders of |n| by every table prime.
std::array<std::uint16_t, kSmallPrimeCount> Remainders(const Magnitude& n) {
    std::array<std::uint16_t, kSmallPrimeCount> remainders{};
    for (const PrimeGroup& group : Groups()) {
        const Limb rest = limbs::ModSmall(n, group.product);
        for (std::size_t i = group.first; i < group.end; ++i) {
            remainders[i] = static_cast<std::uint16_t>(rest % kSmallPrimes[i]);
        }
    }
    return remainders;
}

void AddSmall(Magnitude& value, Limb addend) {
    for (Limb& limb : value) {
        limb += addend;
        if (limb >= addend) return;
        addend = 1;
    }
    value.push_back(addend);
}

// A small generator for the base choice; nothing secret depends on it.
class BasePicker {
public:
    BasePicker() { platform::SecureRandomBytes(&state_, sizeof state_); }
    std::uint16_t Next() {
        // xorshift64*, then the high half of a 64x64 product maps it onto the
        // index range without a division.
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const Limb random = state_ * 0x2545F4914F6CDD1DULL;
        const auto index = static_cast<std::size_t>((static_cast<limbs::Wide>(random) * kBaseCount) >> 64);
        return kSmallPrimes[index];
    }

private:
    Limb state_ = 0;
};

inline void LetMessagesRun() {
    if (platform::MessagesPending()) platform::ProcessMessages();
}

bool MillerRabinOdd(const Magnitude& n, int rounds) {
    // n - 1 = 2^s t with t odd.
    const Magnitude nMinusOne = limbs::Subtract(n, Magnitude{1});
    std::size_t s = 0;
    while (((nMinusOne[s / 64] >> (s % 64)) & 1) == 0) ++s;
    const Magnitude t = limbs::ShiftRight(nMinusOne, s);

    montgomery::Context context(n);
    Magnitude one = context.NewValue();
    Magnitude minusOne = context.NewValue();
    Magnitude z = context.NewValue();
    context.One(one.data());
    context.MinusOne(minusOne.data());
    BasePicker picker;
    for (int round = 0; round < rounds; ++round) {
        context.Enter(Magnitude{picker.Next()}, z.data());
        context.Power(z.data(), t, z.data());
        if (z == one || z == minusOne) continue;
        bool passed = false;
        for (std::size_t squaring = 1; squaring < s && !passed; ++squaring) {
            context.Square(z.data(), z.data());
            if (z == one) return false;
            passed = z == minusOne;
        }
        if (!passed) return false;
    }
    return true;
}

}  // namespace

const std::array<std::uint16_t, kSmallPrimeCount>& SmallPrimes() { return kSmallPrimes; }

bool TrialDivision(const TBigInt& n) {
    if (!BigIsOdd(n)) return false;
    for (std::uint16_t remainder : Remainders(n.Number)) {
        if (remainder == 0) return false;
    }
    return true;
}

bool MillerRabin(const TBigInt& n, int rounds) {
    const Magnitude& magnitude = n.Number;
    if (limbs::Compare(magnitude, Magnitude{2}) == 0) return true;
    if (!BigIsOdd(n) || limbs::Compare(magnitude, Magnitude{1}) == 0) return false;
    return MillerRabinOdd(Magnitude(magnitude), rounds);
}

bool IsProbablePrime(const TBigInt& n, int rounds) { return TrialDivision(n) && MillerRabin(n, rounds); }

void NextPrime(TBigInt& n) {
    Magnitude candidate = BigIsNegative(n) ? Magnitude{} : n.Number;
    if (candidate.empty() || (candidate[0] & 1) == 0) AddSmall(candidate, 1);
    auto remainders = Remainders(candidate);
    while (true) {
        AddSmall(candidate, 2);
        bool survived = true;
        for (std::size_t i = 0; i < kSmallPrimeCount; ++i) {
            unsigned next = remainders[i] + 2u;
            if (next >= kSmallPrimes[i]) next -= kSmallPrimes[i];
            remainders[i] = static_cast<std::uint16_t>(next);
            survived = survived && next != 0;
        }
        const bool found = survived && MillerRabinOdd(candidate, 4);
        LetMessagesRun();
        if (found) break;
    }
    n.Number = std::move(candidate);
    n.Sign = TBigSign::Positive;
}

}  // namespace corvex
