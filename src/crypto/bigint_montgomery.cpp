// Montgomery multiplication as a full product followed by a separate reduction
// (REDC), so that squaring can sum each cross product once. The kernels are
// templates on the limb count: for the sizes of real keys (512 to 2048 bits)
// the compiler sees constant loop bounds and unrolls; other sizes run the same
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

template <std::size_t Fixed>
inline void Product(const Limb* a, const Limb* b, Limb* t, std::size_t size) {
    const std::size_t n = Fixed != 0 ? Fixed : size;
    for (std::size_t i = 0; i < n; ++i) t[i] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Limb carry = 0;
        const Limb ai = a[i];
        for (std::size_t j = 0; j < n; ++j) {
            Wide p = static_cast<Wide>(ai) * b[j] + t[i + j] + carry;
            t[i + j] = static_cast<Limb>(p);
            carry = static_cast<Limb>(p >> 64);
        }
        t[i + n] = carry;
    }
}

template <std::size_t Fixed>
inline void SquareProduct(const Limb* a, Limb* t, std::size_t size) {
    const std::size_t n = Fixed != 0 ? Fixed : size;
    for (std::size_t i = 0; i < 2 * n; ++i) t[i] = 0;
    // Cross products a[i] a[j], i < j, once each.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        Limb carry = 0;
        const Limb ai = a[i];
        for (std::size_t j = i + 1; j < n; ++j) {
            Wide p = static_cast<Wide>(ai) * a[j] + t[i + j] + carry;
            t[i + j] = static_cast<Limb>(p);
            carry = static_cast<Limb>(p >> 64);
        }
        t[i + n] = carry;
    }
    // Double them and add the squares on the diagonal in one sweep.
    Limb shiftIn = 0;
    Limb carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Limb low = t[2 * i];
        const Limb high = t[2 * i + 1];
        const Limb doubledLow = (low << 1) | shiftIn;
        const Limb doubledHigh = (high << 1) | (low >> 63);
        shiftIn = high >> 63;
        Wide d = static_cast<Wide>(a[i]) * a[i];
        Wide sumLow = static_cast<Wide>(doubledLow) + static_cast<Limb>(d) + carry;
        Wide sumHigh = static_cast<Wide>(doubledHigh) + static_cast<Limb>(d >> 64) + static_cast<Limb>(sumLow >> 64);
        t[2 * i] = static_cast<Limb>(sumLow);
        t[2 * i + 1] = static_cast<Limb>(sumHigh);
        carry = static_cast<Limb>(sumHigh >> 64);
    }
}

// t (2n limbs, t < m R) becomes t / R mod m in out. The final subtraction is
// done always and kept by a mask, so its timing does not depend on the value.
template <std::size_t Fixed>
inline void Reduce(Limb* t, const Limb* m, Limb inverse, Limb* out, std::size_t size) {
    const std::size_t n = Fixed != 0 ? Fixed : size;
    Limb extra = 0;  // carry out of the top limb, at most 1
    for (std::size_t i = 0; i < n; ++i) {
        const Limb q = t[i] * inverse;
        Limb carry = 0;
        for (std::size_t j = 0; j < n; ++j) {
            Wide p = static_cast<Wide>(q) * m[j] + t[i + j] + carry;
            t[i + j] = static_cast<Limb>(p);
            carry = static_cast<Limb>(p >> 64);
        }
        Wide s = static_cast<Wide>(t[i + n]) + carry + extra;
        t[i + n] = static_cast<Limb>(s);
        extra = static_cast<Limb>(s >> 64);
    }
    // The value t[n..2n) + extra 2^(64n) is below 2m; subtract m once if it
    // is at least m.
    Limb* high = t + n;
    Limb borrow = 0;
    for (std::size_t j = 0; j < n; ++j) {
        Wide d = static_cast<Wide>(high[j]) - m[j] - borrow;
        t[j] = static_cast<Limb>(d);  // t[0..n) is free again: it is all zero
        borrow = static_cast<Limb>(d >> 64) & 1;
    }
    // Keep the difference when there was no borrow, or when the extra carry
    // pays for it.
    const Limb keepDifference = static_cast<Limb>(0) - (static_cast<Limb>(borrow <= extra));
    for (std::size_t j = 0; j < n; ++j) out[j] = (t[j] & keepDifference) | (high[j] & ~keepDifference);
}

template <std::size_t Fixed>
void MultiplyKernel(const Limb* a, const Limb* b, const Limb* m, Limb inverse, Limb* out, Limb* scratch,
                    std::size_t size) {
    Product<Fixed>(a, b, scratch, size);
    Reduce<Fixed>(scratch, m, inverse, out, size);
}

template <std::size_t Fixed>
void SquareKernel(const Limb* a, const Limb* m, Limb inverse, Limb* out, Limb* scratch, std::size_t size) {
    SquareProduct<Fixed>(a, scratch, size);
    Reduce<Fixed>(scratch, m, inverse, out, size);
}

// Window width for an exponent of `bits` bits: the table costs 2^w - 2
// multiplications, each window saves w - 1 of them.
unsigned WindowWidth(std::size_t bits) {
    if (bits <= 32) return 1;
    if (bits <= 128) return 3;
    if (bits <= 512) return 4;
    if (bits <= 1536) return 5;
    return 6;
}

unsigned ExponentWindow(const Magnitude& exponent, std::size_t lowBit, unsigned width) {
    unsigned digit = 0;
    for (unsigned k = width; k-- > 0;) {
        const std::size_t bit = lowBit + k;
        const bool set = bit / 64 < exponent.size() && ((exponent[bit / 64] >> (bit % 64)) & 1) != 0;
        digit = (digit << 1) | (set ? 1u : 0u);
    }
    return digit;
}

// Pending messages of the thread run between exponent bits; checking costs a
// load when nothing waits.
inline void LetMessagesRun() {
    if (platform::MessagesPending()) platform::ProcessMessages();
}

}  // namespace

Context::Context(const Magnitude& modulus)
    : size_(modulus.size()), modulus_(modulus), inverse_(NegativeInverse(modulus[0])),
      scratch_(2 * modulus.size() + 2, 0) {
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

void Context::Power(const Limb* base, const Magnitude& exponent, Limb* out) {
    const std::size_t bits = limbs::BitLength(exponent);
    if (bits == 0) {
        One(out);
        return;
    }
    const unsigned width = WindowWidth(bits);
    // table[i] = base^i, i < 2^width.
    std::vector<Magnitude> table(std::size_t{1} << width, NewValue());
    One(table[0].data());
    std::copy(base, base + size_, table[1].data());
    for (std::size_t i = 2; i < table.size(); ++i) Multiply(table[i - 1].data(), base, table[i].data());

    // Windows are aligned to bit 0; the top one may be narrower.
    std::size_t windows = (bits + width - 1) / width;
    std::size_t lowBit = (windows - 1) * width;
    Magnitude accumulator = table[ExponentWindow(exponent, lowBit, width)];
    for (std::size_t bit = lowBit; bit < bits; ++bit) LetMessagesRun();
    while (lowBit != 0) {
        lowBit -= width;
        for (unsigned k = 0; k < width; ++k) {
            Square(accumulator.data(), accumulator.data());
            LetMessagesRun();
        }
        const unsigned digit = ExponentWindow(exponent, lowBit, width);
        if (digit != 0) Multiply(accumulator.data(), table[digit].data(), accumulator.data());
    }
    std::copy(accumulator.begin(), accumulator.end(), out);
}

}  // namespace corvex::montgomery
