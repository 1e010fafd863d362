// TBigInt: conversions with their fixed external forms, and signed arithmetic
// built from the magnitude layer.
#include "crypto/bigint.h"

#include "crypto/bigint_limbs.h"

namespace corvex {

using limbs::Limb;
using limbs::Magnitude;

namespace {

// Every result of this file passes through here. Trailing zero limbs are stripped first, so the
// empty check below sees zero even when a conversion or subtraction left zero limbs. The magnitude
// is taken by value, so callers move their temporaries in.
void SetResult(TBigInt& result, Magnitude magnitude, bool negative) {
    limbs::Normalize(magnitude);
    result.Number = std::move(magnitude);
    // Zero is positive whatever the operands were.
    result.Sign = negative && !result.Number.empty() ? TBigSign::Negative : TBigSign::Positive;
}

// a + b for signed operands given as (magnitude, negative).
void SignedSum(const Magnitude& a, bool aNegative, const Magnitude& b, bool bNegative, TBigInt& result) {
    // Equal signs: the magnitudes add and the common sign stays, e.g. -2 + -3 gives magnitude 5,
    // negative.
    if (aNegative == bNegative) {
        SetResult(result, limbs::Add(a, b), aNegative);
    } else if (limbs::Compare(a, b) >= 0) {
        // Different signs: the smaller magnitude is taken from the larger, and the result takes
        // the larger one's sign. For a = -5, b = 3 this is 5 - 3 = 2, negative. Equal magnitudes
        // give zero, which SetResult makes positive.
        SetResult(result, limbs::Subtract(a, b), aNegative);
    } else {
        // limbs::Subtract needs its first operand at least the second, hence the swap: a = 3, b =
        // -5 gives 5 - 3 with b's sign, -2.
        SetResult(result, limbs::Subtract(b, a), bNegative);
    }
}

}  // namespace

// --- Conversions ---------------------------------------------------------------

std::string BitsFromBytes(std::string_view bytes) {
    std::string bits;
    bits.reserve(bytes.size() * 8);
    for (unsigned char byte : bytes) {
        // Bit 7 comes first, so the byte 0x05 gives "00000101".
        for (int bit = 7; bit >= 0; --bit) bits.push_back(((byte >> bit) & 1) != 0 ? '1' : '0');
    }
    return bits;
}

std::string BytesFromBits(std::string_view bits) {
    std::string bytes((bits.size() + 7) / 8, '\0');
    // The zero fill in front makes the first byte take the leftover bits.
    const std::size_t fill = bytes.size() * 8 - bits.size();
    // For "101": one byte, fill 5, so the ones land at positions 5 and 7, i.e. masks 0x04 and
    // 0x01, and the byte is 0x05.
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] != '1') continue;
        const std::size_t position = i + fill;
        bytes[position / 8] = static_cast<char>(static_cast<unsigned char>(bytes[position / 8]) | (0x80u >> (position % 8)));
    }
    return bytes;
}

void BigFromBits(std::string_view bits, TBigInt& result) {
    // One limb per started group of 64 characters. A character's weight counts from the right end,
    // so leading characters that are not '1' only leave zero top limbs for SetResult to drop.
    Magnitude magnitude((bits.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] != '1') continue;
        const std::size_t weight = bits.size() - 1 - i;
        magnitude[weight / 64] |= Limb{1} << (weight % 64);
    }
    SetResult(result, std::move(magnitude), false);
}

std::string BigToBits(const TBigInt& value) {
    const std::size_t length = limbs::BitLength(value.Number);
    // Zero has no bits, so it gets "0" instead of an empty string.
    if (length == 0) return "0";
    std::string bits(length, '0');
    for (std::size_t weight = 0; weight < length; ++weight) {
        if (((value.Number[weight / 64] >> (weight % 64)) & 1) != 0) bits[length - 1 - weight] = '1';
    }
    return bits;
}

void BigFromBytes(std::string_view bytes, TBigInt& result) {
    // Weights count bytes from the last one: with 9 bytes the first has weight 8 and lands in the
    // low byte of limb 1.
    Magnitude magnitude((bytes.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t weight = bytes.size() - 1 - i;  // in bytes
        magnitude[weight / 8] |= Limb{static_cast<unsigned char>(bytes[i])} << (8 * (weight % 8));
    }
    SetResult(result, std::move(magnitude), false);
}

std::string BigToBytes(const TBigInt& value) {
    // Bytes come from the bit length, so the first byte is never zero: 9 bits give 2 bytes.
    const std::size_t length = (limbs::BitLength(value.Number) + 7) / 8;
    if (length == 0) return std::string(1, '\0');
    std::string bytes(length, '\0');
    for (std::size_t weight = 0; weight < length; ++weight) {
        // The narrowing cast keeps only the low eight bits of the shifted limb.
        bytes[length - 1 - weight] = static_cast<char>(value.Number[weight / 8] >> (8 * (weight % 8)));
    }
    return bytes;
}

void BigFromDecimal(std::string_view text, TBigInt& result) {
    std::size_t i = 0;
    while (i < text.size() && text[i] != '-' && (text[i] < '0' || text[i] > '9')) ++i;
    bool negative = false;
    // A "-" followed by no digit gives a negative zero, which SetResult turns positive.
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    Magnitude magnitude;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // magnitude = magnitude * 10 + digit
        Limb carry = static_cast<Limb>(text[i] - '0');
        for (Limb& limb : magnitude) {
            // t is at most (2^64 - 1) * 10 + 9, which fits the 128-bit type, and the carry out
            // stays below 10.
            limbs::Wide t = static_cast<limbs::Wide>(limb) * 10 + carry;
            limb = static_cast<Limb>(t);
            carry = static_cast<Limb>(t >> 64);
        }
        // A limb is added only for a non-zero carry, so leading '0' digits leave the vector empty.
        if (carry != 0) magnitude.push_back(carry);
    }
    SetResult(result, std::move(magnitude), negative);
}

// A zero value gives the limb vector {0}, which SetResult empties.
void BigFromUint64(std::uint64_t value, TBigInt& result) { SetResult(result, Magnitude{value}, false); }

// --- Queries -------------------------------------------------------------------

bool BigIsZero(const TBigInt& value) { return value.Number.empty(); }
// Zero is the empty vector, so it has no low limb to test and counts as even.
bool BigIsOdd(const TBigInt& value) { return !value.Number.empty() && (value.Number[0] & 1) != 0; }
// A negative flag on an empty vector is ignored, so a zero is never negative here.
bool BigIsNegative(const TBigInt& value) { return value.Sign == TBigSign::Negative && !value.Number.empty(); }
std::size_t BigBitLength(const TBigInt& value) { return limbs::BitLength(value.Number); }

bool BigTestBit(const TBigInt& value, std::size_t index) {
    // Bits above the stored limbs are zero.
    if (index / 64 >= value.Number.size()) return false;
    return ((value.Number[index / 64] >> (index % 64)) & 1) != 0;
}

int BigCompareMagnitude(const TBigInt& a, const TBigInt& b) { return limbs::Compare(a.Number, b.Number); }

int BigCompare(const TBigInt& a, const TBigInt& b) {
    const bool aNegative = BigIsNegative(a);
    // Different signs decide alone. Equal signs compare magnitudes, reversed for negatives: -5
    // against -3 gives -1.
    if (aNegative != BigIsNegative(b)) return aNegative ? -1 : 1;
    const int magnitude = limbs::Compare(a.Number, b.Number);
    return aNegative ? -magnitude : magnitude;
}

// --- Arithmetic ----------------------------------------------------------------

void BigAdd(const TBigInt& a, const TBigInt& b, TBigInt& result) {
    SignedSum(a.Number, BigIsNegative(a), b.Number, BigIsNegative(b), result);
}

void BigSub(const TBigInt& a, const TBigInt& b, TBigInt& result) {
    // a - b is a + (-b) by flipping b's flag. A zero b then counts as negative, but the
    // unequal-sign branch still gives a, since a - 0 keeps a's sign.
    SignedSum(a.Number, BigIsNegative(a), b.Number, !BigIsNegative(b), result);
}

void BigMul(const TBigInt& a, const TBigInt& b, TBigInt& result) {
    // The product is negative when exactly one factor is; a zero product is made positive by
    // SetResult.
    SetResult(result, limbs::Multiply(a.Number, b.Number), BigIsNegative(a) != BigIsNegative(b));
}

void BigSquare(const TBigInt& a, TBigInt& result) { SetResult(result, limbs::Square(a.Number), false); }

bool BigDivMod(const TBigInt& a, const TBigInt& b, TBigInt& quotient, TBigInt& remainder) {
    // limbs::DivMod requires a non-zero divisor, so zero is refused here.
    if (BigIsZero(b)) {
        SetResult(quotient, {}, false);
        SetResult(remainder, {}, false);
        return false;
    }
    // The signs are read before either result is written, so they hold when quotient or remainder
    // is the same object as a or b.
    const bool aNegative = BigIsNegative(a);
    const bool bNegative = BigIsNegative(b);
    Magnitude q;
    Magnitude r;
    limbs::DivMod(a.Number, b.Number, q, r);
    // For -7 / 2 the magnitudes give 3 and 1, so quotient -3 and remainder -1: -3 * 2 - 1 = -7.
    SetResult(quotient, std::move(q), aNegative != bNegative);
    SetResult(remainder, std::move(r), aNegative);
    return true;
}

bool BigMod(const TBigInt& a, const TBigInt& m, TBigInt& result) {
    if (BigIsZero(m) || BigIsNegative(m)) {
        SetResult(result, {}, false);
        return false;
    }
    Magnitude q;
    Magnitude r;
    // The division ignores a's sign. For a = -7, m = 3 it gives r = 1, and the adjustment below
    // turns it into 3 - 1 = 2.
    limbs::DivMod(a.Number, m.Number, q, r);
    // A negative a leaves -r; its representative in range is m - r.
    if (BigIsNegative(a) && !r.empty()) r = limbs::Subtract(m.Number, r);
    SetResult(result, std::move(r), false);
    return true;
}

bool BigAddMod(const TBigInt& a, const TBigInt& b, const TBigInt& m, TBigInt& result) {
    TBigInt sum;
    // The full sum is formed first, so a and b need not lie in 0 .. m - 1. The modulus is checked
    // only by BigMod, which zeroes the result when it fails.
    BigAdd(a, b, sum);
    return BigMod(sum, m, result);
}

bool BigSquareMod(const TBigInt& a, const TBigInt& m, TBigInt& result) {
    TBigInt square;
    BigSquare(a, square);
    return BigMod(square, m, result);
}

void BigHalve(const TBigInt& a, TBigInt& result) {
    // The magnitude halves and the sign stays: -5 gives -2, and -1 gives zero, made positive.
    SetResult(result, limbs::ShiftRight(a.Number, 1), BigIsNegative(a));
}

bool BigModSmall(const TBigInt& a, std::uint64_t divisor, std::uint64_t& remainder) {
    // The remainder is cleared first, so a zero divisor also leaves 0. Only the magnitude of a is
    // reduced.
    remainder = 0;
    if (divisor == 0) return false;
    remainder = limbs::ModSmall(a.Number, divisor);
    return true;
}

void BigGcd(const TBigInt& a, const TBigInt& b, TBigInt& result) {
    Magnitude x = a.Number;
    Magnitude y = b.Number;
    // Each step replaces (x, y) by (y, x mod y). If x < y, the first step just swaps them. gcd(12,
    // 18) runs (12,18) → (18,12) → (12,6) → (6,0) and gives 6.
    while (!y.empty()) {
        Magnitude q;
        Magnitude r;
        limbs::DivMod(x, y, q, r);
        x = std::move(y);
        y = std::move(r);
    }
    SetResult(result, std::move(x), false);
}

// Extended Euclid on (m, a mod m), keeping only the coefficient of a: every
// rest r_i satisfies r_i = s_i * a (mod m); when the rest reaches 1, s_i is
// the inverse. The coefficients stay below m in magnitude.
bool BigModInverse(const TBigInt& a, const TBigInt& m, TBigInt& result) {
    TBigInt reduced;
    TBigInt divisor;
    // BigMod both rejects a modulus that is not positive and brings a into 0 .. m - 1.
    if (!BigMod(a, m, reduced)) {
        SetResult(result, {}, false);
        return false;
    }
    BigGcd(reduced, m, divisor);
    // A normalised gcd of one is exactly the single limb 1.
    if (divisor.Number != Magnitude{1}) {
        SetResult(result, {}, false);
        return false;
    }
    // Trace for a = 3, m = 7: the rests run 7, 3, 1, 0 and the coefficients 0, 1, -2, 7. The loop
    // leaves previousCoefficient = -2, and BigMod gives 5 (3 * 5 = 15 = 2 * 7 + 1).
    TBigInt previousRest = m;
    TBigInt rest = reduced;
    TBigInt previousCoefficient;  // 0
    TBigInt coefficient;
    BigFromUint64(1, coefficient);
    while (!BigIsZero(rest)) {
        TBigInt quotient;
        TBigInt nextRest;
        // rest is non-zero in the loop, so this division cannot fail.
        BigDivMod(previousRest, rest, quotient, nextRest);
        TBigInt product;
        TBigInt nextCoefficient;
        BigMul(quotient, coefficient, product);
        // Each new coefficient is the previous one minus quotient times the current one, matching
        // the rests' own recurrence.
        BigSub(previousCoefficient, product, nextCoefficient);
        previousRest = std::move(rest);
        rest = std::move(nextRest);
        previousCoefficient = std::move(coefficient);
        coefficient = std::move(nextCoefficient);
    }
    // previousRest is the gcd, 1 (or 0 when m is 1 and a mod m is 0); its
    // coefficient is the inverse up to a multiple of m.
    return BigMod(previousCoefficient, m, result);
}

}  // namespace corvex
