// Schoolbook magnitude arithmetic. The operands of this library are at most a
// few thousand bits, where schoolbook multiplication and Knuth's long division
// are as fast as anything cleverer.
#include "crypto/bigint_limbs.h"

#include <algorithm>
#include <bit>

namespace corvex::limbs {

std::size_t BitLength(const Magnitude& value) {
    if (value.empty()) return 0;
    // This relies on normalisation: the top limb is non-zero, so {5} gives 3 and two limbs with
    // top limb 1 give 65.
    return 64 * (value.size() - 1) + static_cast<std::size_t>(std::bit_width(value.back()));
}

int Compare(const Magnitude& a, const Magnitude& b) {
    // With normalised operands the longer vector is the larger. Equal lengths compare from the
    // most significant limb down.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

Magnitude Add(const Magnitude& a, const Magnitude& b) {
    const Magnitude& longer = a.size() >= b.size() ? a : b;
    const Magnitude& shorter = a.size() >= b.size() ? b : a;
    // The extra limb takes the final carry. Each step's carry is 0 or 1.
    Magnitude sum(longer.size() + 1);
    Limb carry = 0;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        Wide s = static_cast<Wide>(longer[i]) + (i < shorter.size() ? shorter[i] : 0) + carry;
        sum[i] = static_cast<Limb>(s);
        carry = static_cast<Limb>(s >> 64);
    }
    sum[longer.size()] = carry;
    Normalize(sum);
    return sum;
}

Magnitude Subtract(const Magnitude& a, const Magnitude& b) {
    // The difference never has more limbs than a, because a >= b is required.
    Magnitude difference(a.size());
    Limb borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        Limb subtrahend = i < b.size() ? b[i] : 0;
        Wide d = static_cast<Wide>(a[i]) - subtrahend - borrow;
        difference[i] = static_cast<Limb>(d);
        borrow = static_cast<Limb>(d >> 64) & 1;  // the wrap sets every high bit
    }
    Normalize(difference);
    return difference;
}

Magnitude Multiply(const Magnitude& a, const Magnitude& b) {
    if (a.empty() || b.empty()) return {};
    Magnitude product(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        Limb carry = 0;
        for (std::size_t j = 0; j < b.size(); ++j) {
            // t is at most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1, so it fits the 128-bit type.
            Wide t = static_cast<Wide>(a[i]) * b[j] + product[i + j] + carry;
            product[i + j] = static_cast<Limb>(t);
            carry = static_cast<Limb>(t >> 64);
        }
        // Row i - 1 wrote only up to limb i - 1 + b.size(), so this limb is still zero and plain
        // assignment is enough.
        product[i + b.size()] = carry;
    }
    Normalize(product);
    return product;
}

Magnitude Square(const Magnitude& a) {
    const std::size_t n = a.size();
    if (n == 0) return {};
    Magnitude square(2 * n, 0);
    // Each cross product a[i]*a[j] (i < j) appears twice: sum them once, double
    // the whole, then add the diagonal a[i]^2.
    for (std::size_t i = 0; i < n; ++i) {
        Limb carry = 0;
        for (std::size_t j = i + 1; j < n; ++j) {
            Wide t = static_cast<Wide>(a[i]) * a[j] + square[i + j] + carry;
            square[i + j] = static_cast<Limb>(t);
            carry = static_cast<Limb>(t >> 64);
        }
        // As in Multiply, this limb is untouched by earlier rows. For the last row the inner loop
        // is empty and this writes 0.
        square[i + n] = carry;
    }
    Limb top = 0;
    // The cross sum is below a^2 / 2, so the top bit shifted out of the last limb is always zero.
    for (std::size_t i = 0; i < 2 * n; ++i) {
        Limb next = square[i] >> 63;
        square[i] = (square[i] << 1) | top;
        top = next;
    }
    Limb carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Wide d = static_cast<Wide>(a[i]) * a[i];
        // Each diagonal square is added at limbs 2i and 2i + 1, and its carry flows into the next
        // square's low limb. The last carry is dropped, since a^2 fits 2n limbs.
        Wide low = static_cast<Wide>(square[2 * i]) + static_cast<Limb>(d) + carry;
        square[2 * i] = static_cast<Limb>(low);
        Wide high = static_cast<Wide>(square[2 * i + 1]) + static_cast<Limb>(d >> 64) + static_cast<Limb>(low >> 64);
        square[2 * i + 1] = static_cast<Limb>(high);
        carry = static_cast<Limb>(high >> 64);
    }
    Normalize(square);
    return square;
}

Magnitude ShiftRight(const Magnitude& value, std::size_t bits) {
    const std::size_t limbShift = bits / 64;
    const unsigned bitShift = static_cast<unsigned>(bits % 64);
    // Shifting past every limb gives zero.
    if (limbShift >= value.size()) return {};
    Magnitude result(value.size() - limbShift);
    for (std::size_t i = 0; i < result.size(); ++i) {
        Limb low = value[i + limbShift] >> bitShift;
        Limb high = 0;
        // The bitShift guard avoids a shift by 64. The next limb's low bits fill the top of this
        // one.
        if (bitShift != 0 && i + limbShift + 1 < value.size()) high = value[i + limbShift + 1] << (64 - bitShift);
        result[i] = low | high;
    }
    Normalize(result);
    return result;
}

Magnitude ShiftLeft(const Magnitude& value, std::size_t bits) {
    if (value.empty()) return {};
    const std::size_t limbShift = bits / 64;
    const unsigned bitShift = static_cast<unsigned>(bits % 64);
    // The extra limb takes the bits shifted out of the top.
    Magnitude result(value.size() + limbShift + 1, 0);
    for (std::size_t i = 0; i < value.size(); ++i) {
        result[i + limbShift] |= value[i] << bitShift;
        // This slot is written for the first time here, while the |= above merges with the high
        // part the previous limb stored there.
        if (bitShift != 0) result[i + limbShift + 1] = value[i] >> (64 - bitShift);
    }
    Normalize(result);
    return result;
}

Limb ModSmall(const Magnitude& a, Limb divisor) {
    Limb remainder = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        // remainder stays below divisor, so (remainder << 64) | a[i] fits 128 bits. This is
        // Horner's rule from the top limb down.
        remainder = static_cast<Limb>(((static_cast<Wide>(remainder) << 64) | a[i]) % divisor);
    }
    return remainder;
}

namespace {

// Division by one limb: the quotient digit by digit.
void DivModSingle(const Magnitude& a, Limb divisor, Magnitude& quotient, Magnitude& remainder) {
    quotient.assign(a.size(), 0);
    Limb rest = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        Wide current = (static_cast<Wide>(rest) << 64) | a[i];
        // rest < divisor keeps each quotient digit below 2^64.
        quotient[i] = static_cast<Limb>(current / divisor);
        rest = static_cast<Limb>(current % divisor);
    }
    Normalize(quotient);
    remainder.clear();
    // A zero rest leaves the remainder empty, i.e. normalised zero.
    if (rest != 0) remainder.push_back(rest);
}

}  // namespace

// Knuth, TAOCP vol. 2, 4.3.1, algorithm D: normalise so that the divisor's top
// bit is set, estimate each quotient limb from the top two limbs of the rest
// (at most two too large after the correction step), then multiply-subtract
// and add back in the rare case the estimate was still one too large.
void DivMod(const Magnitude& a, const Magnitude& divisor, Magnitude& quotient, Magnitude& remainder) {
    // This also covers an empty a: quotient zero, remainder a.
    if (Compare(a, divisor) < 0) {
        quotient.clear();
        remainder = a;
        return;
    }
    if (divisor.size() == 1) {
        DivModSingle(a, divisor[0], quotient, remainder);
        return;
    }
    // After the shift the divisor's top bit is set and v keeps n limbs, since the shifted-out top
    // bits were zero and Normalize drops the extra limb.
    const unsigned shift = static_cast<unsigned>(std::countl_zero(divisor.back()));
    Magnitude v = ShiftLeft(divisor, shift);
    Magnitude u = ShiftLeft(a, shift);
    const std::size_t n = v.size();
    // ShiftLeft may already give a.size() + 1 limbs; otherwise a zero top limb is added. This
    // yields m = a.size() + 1 - n quotient limbs.
    u.resize(a.size() + 1, 0);  // one spare top limb for the first step
    const std::size_t m = u.size() - n;
    quotient.assign(m, 0);
    const Limb vTop = v[n - 1];
    const Limb vNext = v[n - 2];
    for (std::size_t j = m; j-- > 0;) {
        Wide top = (static_cast<Wide>(u[j + n]) << 64) | u[j + n - 1];
        Wide qHat = top / vTop;
        Wide rHat = top % vTop;
        // qHat can reach 2^64 when u[j + n] equals vTop, so that is lowered first. Only then, with
        // qHat below 2^64, is qHat * vNext formed. Once rHat reaches 2^64 the second test cannot
        // hold and is skipped. n >= 2, so u[j + n - 2] exists.
        while (qHat >> 64 != 0 ||
               (rHat >> 64 == 0 && qHat * vNext > ((rHat << 64) | u[j + n - 2]))) {
            --qHat;
            rHat += vTop;
        }
        Limb q = static_cast<Limb>(qHat);
        Limb mulCarry = 0;
        Limb borrow = 0;
        for (std::size_t i = 0; i < n; ++i) {
            Wide p = static_cast<Wide>(q) * v[i] + mulCarry;
            mulCarry = static_cast<Limb>(p >> 64);
            Wide d = static_cast<Wide>(u[i + j]) - static_cast<Limb>(p) - borrow;
            u[i + j] = static_cast<Limb>(d);
            // A wrap below zero sets every high bit of d, so bit 64 is the borrow.
            borrow = static_cast<Limb>(d >> 64) & 1;
        }
        Wide d = static_cast<Wide>(u[j + n]) - mulCarry - borrow;
        u[j + n] = static_cast<Limb>(d);
        // A final borrow means q was one too large: v is added back once and q lowered. The carry
        // into the top limb wraps it back past the borrow.
        if ((static_cast<Limb>(d >> 64) & 1) != 0) {
            --q;
            Limb carry = 0;
            for (std::size_t i = 0; i < n; ++i) {
                Wide s = static_cast<Wide>(u[i + j]) + v[i] + carry;
                u[i + j] = static_cast<Limb>(s);
                carry = static_cast<Limb>(s >> 64);
            }
            u[j + n] += carry;
        }
        quotient[j] = q;
    }
    Normalize(quotient);
    // The remainder is the low n limbs of u, shifted right again by the normalising shift.
    u.resize(n);
    Normalize(u);
    remainder = ShiftRight(u, shift);
}

}  // namespace corvex::limbs
