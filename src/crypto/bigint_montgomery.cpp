// Montgomery contexts and the windowed power on top of the kernels.
#include "crypto/bigint_montgomery.h"

#include <algorithm>
#include <atomic>

#include "platform/message_queue.h"

namespace corvex::montgomery {
namespace {

using limbs::Wide;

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

std::atomic<KernelChoice> active_kernels{AdxKernelsPresent() ? KernelChoice::Assembly : KernelChoice::Portable};

}  // namespace

KernelChoice SelectKernels(KernelChoice wanted) {
    if (wanted == KernelChoice::Assembly && !AdxKernelsPresent()) wanted = KernelChoice::Portable;
    active_kernels.store(wanted, std::memory_order_relaxed);
    return wanted;
}

KernelChoice ActiveKernels() { return active_kernels.load(std::memory_order_relaxed); }

Context::Context(const Magnitude& modulus)
    : size_(modulus.size()), modulus_(modulus), inverse_(NegativeInverse(modulus[0])),
      scratch_(3 * modulus.size(), 0),
      kernels_(ActiveKernels() == KernelChoice::Assembly ? AdxKernels(modulus.size()) : PortableKernels(modulus.size())) {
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
    kernels_.multiply(a, b, modulus_.data(), inverse_, out, scratch_.data(), size_);
}

void Context::Square(const Limb* a, Limb* out) { kernels_.square(a, modulus_.data(), inverse_, out, scratch_.data(), size_); }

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
