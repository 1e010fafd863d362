// Montgomery multiplication and squaring, and the windowed power on top. The
// kernels are templates on the limb count: for the sizes of real keys (256 to
// 2048 bits) the compiler sees constant loop bounds; other sizes run the same
// code with a run-time count.
#include "crypto/bigint_montgomery.h"

#include <algorithm>

#include "platform/message_queue.h"

namespace corvex::montgomery {
namespace {

using limbs::Wide;

// -m^-1 mod 2^64 for odd m: Newton's iteration x = x(2 - m x) doubles the
// number of correct low bits; m itself is correct to 3 bits for odd m.
Limb NegativeInverse(Limb m) {
    Limb x = m;
    for (int i = 0; i < 5; ++i) x *= 2 - m * x;
    return ~x + 1;
}

// Column sums: the low and the high halves of the products of one column go
// to two separate 128-bit sums, so adding a product is two add-with-carry
// pairs that do not wait for each other; the carry between columns is
// resolved once per column.
struct ColumnSum {
    Wide low = 0;
    Wide high = 0;
};

inline void AddProduct(ColumnSum& sum, Limb a, Limb b) {
    const Wide p = static_cast<Wide>(a) * b;
    sum.low += static_cast<Limb>(p);
    sum.high += static_cast<Limb>(p >> 64);
}

// The carry into the next column once this column's limb is taken.
inline Wide NextCarry(const ColumnSum& sum) { return (sum.low >> 64) + sum.high; }

// `value` is t[0..n) plus extra * 2^(64n), below 2m. Subtracts m once if the
// value is at least m; the subtraction is always done and kept by a mask, so
// its timing does not depend on the value.
template <std::size_t Fixed>
inline void FinalSubtract(const Limb* t, Limb extra, const Limb* m, Limb* out, Limb* difference, std::size_t size) {
    const std::size_t n = Fixed != 0 ? Fixed : size;
    Limb borrow = 0;
    for (std::size_t j = 0; j < n; ++j) {
        Wide d = static_cast<Wide>(t[j]) - m[j] - borrow;
        difference[j] = static_cast<Limb>(d);
        borrow = static_cast<Limb>(d >> 64) & 1;
    }
    // Keep the difference when there was no borrow, or when the extra top
    // bit pays for it.
    const Limb keepDifference = static_cast<Limb>(0) - static_cast<Limb>(borrow <= extra);
    for (std::size_t j = 0; j < n; ++j) out[j] = (difference[j] & keepDifference) | (t[j] & ~keepDifference);
}

// Montgomery multiplication by columns (product scanning): column k of a b
// and of q m are summed together; in the first n columns the quotient limb
// q[k] is chosen to clear the column, in the last n the column is a limb of
// the result. scratch: 3n limbs (q, the result before the final subtraction,
// the difference).
template <std::size_t Fixed>
void MultiplyKernel(const Limb* a, const Limb* b, const Limb* m, Limb inverse, Limb* out, Limb* scratch,
                    std::size_t size) {
    const std::size_t n = Fixed != 0 ? Fixed : size;
    Limb* q = scratch;
    Limb* t = scratch + n;
    Wide carry = 0;
    for (std::size_t k = 0; k < n; ++k) {
        ColumnSum sum;
        sum.low = carry;
#pragma GCC unroll 16
        for (std::size_t i = 0; i < k; ++i) {
            AddProduct(sum, a[i], b[k - i]);
            AddProduct(sum, q[i], m[k - i]);
        }
        AddProduct(sum, a[k], b[0]);
        q[k] = static_cast<Limb>(sum.low) * inverse;
        AddProduct(sum, q[k], m[0]);
        carry = NextCarry(sum);
    }
    for (std::size_t k = n; k < 2 * n - 1; ++k) {
        ColumnSum sum;
        sum.low = carry;
#pragma GCC unroll 16
        for (std::size_t i = k - n + 1; i < n; ++i) {
            AddProduct(sum, a[i], b[k - i]);
            AddProduct(sum, q[i], m[k - i]);
        }
        t[k - n] = static_cast<Limb>(sum.low);
        carry = NextCarry(sum);
    }
    t[n - 1] = static_cast<Limb>(carry);
    FinalSubtract<Fixed>(t, static_cast<Limb>(carry >> 64), m, out, scratch + 2 * n, n);
}

// The same for a^2, with every cross product a[i] a[j] (i < j) taken once and
// doubled.
template <std::size_t Fixed>
void SquareKernel(const Limb* a, const Limb* m, Limb inverse, Limb* out, Limb* scratch, std::size_t size) {
    const std::size_t n = Fixed != 0 ? Fixed : size;
    Limb* q = scratch;
    Limb* t = scratch + n;
    Wide carry = 0;
    for (std::size_t k = 0; k < 2 * n - 1; ++k) {
        ColumnSum cross;
        const std::size_t first = k < n ? 0 : k - n + 1;
#pragma GCC unroll 16
        for (std::size_t i = first; i < k - i; ++i) AddProduct(cross, a[i], a[k - i]);
        ColumnSum sum;
        sum.low = carry + (cross.low << 1);
        sum.high = cross.high << 1;
        if (k % 2 == 0) AddProduct(sum, a[k / 2], a[k / 2]);
        if (k < n) {
#pragma GCC unroll 16
            for (std::size_t i = 0; i < k; ++i) AddProduct(sum, q[i], m[k - i]);
            q[k] = static_cast<Limb>(sum.low) * inverse;
            AddProduct(sum, q[k], m[0]);
        } else {
#pragma GCC unroll 16
            for (std::size_t i = k - n + 1; i < n; ++i) AddProduct(sum, q[i], m[k - i]);
            t[k - n] = static_cast<Limb>(sum.low);
        }
        carry = NextCarry(sum);
    }
    t[n - 1] = static_cast<Limb>(carry);
    FinalSubtract<Fixed>(t, static_cast<Limb>(carry >> 64), m, out, scratch + 2 * n, n);
}

// Window width for an exponent of `bits` bits: the table of odd powers costs
// 2^(w-1) multiplications, a window of w bits saves about w - 1 of them.
unsigned WindowWidth(std::size_t bits) {
    if (bits <= 32) return 1;
    if (bits <= 128) return 3;
    if (bits <= 512) return 4;
    if (bits <= 1536) return 5;
    return 6;
}

bool ExponentBit(const Magnitude& exponent, std::size_t bit) {
    return bit / 64 < exponent.size() && ((exponent[bit / 64] >> (bit % 64)) & 1) != 0;
}

// Pending messages of the thread run between exponent bits; checking costs a
// load when nothing waits.
inline void LetMessagesRun() {
    if (platform::MessagesPending()) platform::ProcessMessages();
}

}  // namespace

Context::Context(const Magnitude& modulus)
    : size_(modulus.size()), modulus_(modulus), inverse_(NegativeInverse(modulus[0])),
      scratch_(3 * modulus.size(), 0) {
    switch (size_) {
        case 4: multiply_ = MultiplyKernel<4>; square_ = SquareKernel<4>; break;
        case 8: multiply_ = MultiplyKernel<8>; square_ = SquareKernel<8>; break;
        case 16: multiply_ = MultiplyKernel<16>; square_ = SquareKernel<16>; break;
        case 32: multiply_ = MultiplyKernel<32>; square_ = SquareKernel<32>; break;
        default: multiply_ = MultiplyKernel<0>; square_ = SquareKernel<0>; break;
    }
    Magnitude quotient;
    Magnitude power = limbs::ShiftLeft(Magnitude{1}, 64 * size_);
    limbs::DivMod(power, modulus_, quotient, rModM_);
    rModM_.resize(size_, 0);
    power = limbs::ShiftLeft(Magnitude{1}, 128 * size_);
    limbs::DivMod(power, modulus_, quotient, rSquaredModM_);
    rSquaredModM_.resize(size_, 0);
}

void Context::Enter(const Magnitude& value, Limb* out) {
    Magnitude quotient;
    Magnitude reduced;
    limbs::DivMod(value, modulus_, quotient, reduced);
    reduced.resize(size_, 0);
    Multiply(reduced.data(), rSquaredModM_.data(), out);
}

Magnitude Context::Leave(const Limb* value) {
    Magnitude one(size_, 0);
    one[0] = 1;
    Magnitude result(size_, 0);
    Multiply(value, one.data(), result.data());
    limbs::Normalize(result);
    return result;
}

void Context::One(Limb* out) const { std::copy(rModM_.begin(), rModM_.end(), out); }

void Context::MinusOne(Limb* out) const {
    // (m - 1) R = -R = m - (R mod m) (mod m); R mod m is never 0 for odd m > 1,
    // and for m = 1 every value is 0.
    Magnitude r = rModM_;
    limbs::Normalize(r);
    Magnitude result = r.empty() ? Magnitude{} : limbs::Subtract(modulus_, r);
    result.resize(size_, 0);
    std::copy(result.begin(), result.end(), out);
}

void Context::Multiply(const Limb* a, const Limb* b, Limb* out) {
    multiply_(a, b, modulus_.data(), inverse_, out, scratch_.data(), size_);
}

void Context::Square(const Limb* a, Limb* out) { square_(a, modulus_.data(), inverse_, out, scratch_.data(), size_); }

// Sliding windows from the top bit: a window starts at a one bit and ends at
// the lowest one bit within `width` bits, so its value is odd and the table
// needs only the odd powers. Every exponent bit is one squaring (except the
// bits of the first window, which load the table entry) and one check for
// pending messages.
void Context::Power(const Limb* base, const Magnitude& exponent, Limb* out) {
    const std::size_t bits = limbs::BitLength(exponent);
    if (bits == 0) {
        One(out);
        return;
    }
    const unsigned width = WindowWidth(bits);
    // oddPowers[i] = base^(2i + 1)
    std::vector<Magnitude> oddPowers(std::size_t{1} << (width - 1), NewValue());
    std::copy(base, base + size_, oddPowers[0].data());
    if (oddPowers.size() > 1) {
        Magnitude squared = NewValue();
        Square(base, squared.data());
        for (std::size_t i = 1; i < oddPowers.size(); ++i) {
            Multiply(oddPowers[i - 1].data(), squared.data(), oddPowers[i].data());
        }
    }

    Magnitude accumulator = NewValue();
    bool started = false;
    std::size_t bit = bits;  // bits above `bit` are done
    while (bit > 0) {
        const std::size_t top = bit - 1;
        if (!ExponentBit(exponent, top)) {
            Square(accumulator.data(), accumulator.data());
            LetMessagesRun();
            bit = top;
            continue;
        }
        std::size_t low = top + 1 > width ? top + 1 - width : 0;
        while (!ExponentBit(exponent, low)) ++low;
        unsigned window = 0;
        for (std::size_t b = top + 1; b-- > low;) window = (window << 1) | (ExponentBit(exponent, b) ? 1u : 0u);
        for (std::size_t b = low; b <= top; ++b) {
            if (started) Square(accumulator.data(), accumulator.data());
            LetMessagesRun();
        }
        const Limb* entry = oddPowers[window >> 1].data();
        if (started) {
            Multiply(accumulator.data(), entry, accumulator.data());
        } else {
            std::copy(entry, entry + size_, accumulator.data());
            started = true;
        }
        bit = low;
    }
    std::copy(accumulator.begin(), accumulator.end(), out);
}

}  // namespace corvex::montgomery
