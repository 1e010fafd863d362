// Montgomery contexts and the windowed power on top of the kernels.
#include "crypto/bigint_montgomery.h"

#include <algorithm>
#include <atomic>

#include "crypto/ct.h"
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

// Fixed window width for a secret exponent below 2^bits: the table of all
// 2^w powers costs 2^w - 2 multiplications, and each of the bits / w windows
// one multiplication and a masked read of the whole table.
unsigned SecretWindowWidth(std::size_t bits) {
    if (bits <= 16) return 1;
    if (bits <= 64) return 2;
    if (bits <= 192) return 3;
    if (bits <= 512) return 4;
    return 5;
}

// The `width` bits of the exponent (size limbs) from bit `low` up, as a
// number. The positions are public; only the value is secret.
Limb WindowValue(const Limb* exponent, std::size_t size, std::size_t low, unsigned width) {
    const std::size_t limb = low / 64;
    const unsigned shift = static_cast<unsigned>(low % 64);
    Limb value = exponent[limb] >> shift;
    if (shift + width > 64 && limb + 1 < size) value |= exponent[limb + 1] << (64 - shift);
    return value & ((Limb{1} << width) - 1);
}

// out = table entry `index` of `entries` entries of n limbs, reading every
// entry: each is kept through a mask that is all ones for the wanted one. A
// template on the limb count like the kernels: for key sizes the sum stays in
// registers (the look-ups would otherwise cost as much as the extra
// multiplications of fixed windows).
template <std::size_t Fixed>
void SelectEntry(const Limb* table, std::size_t entries, std::size_t size, Limb index, Limb* out) {
    if constexpr (Fixed != 0) {
        Limb sum[Fixed] = {};
        for (std::size_t i = 0; i < entries; ++i) {
            const Limb mask = ct::EqualMask(i, index);
            const Limb* entry = table + i * Fixed;
            for (std::size_t j = 0; j < Fixed; ++j) sum[j] |= entry[j] & mask;
        }
        std::copy(sum, sum + Fixed, out);
    } else {
        std::fill(out, out + size, Limb{0});
        for (std::size_t i = 0; i < entries; ++i) {
            const Limb mask = ct::EqualMask(i, index);
            const Limb* entry = table + i * size;
            for (std::size_t j = 0; j < size; ++j) out[j] |= entry[j] & mask;
        }
    }
}

using SelectFunction = void (*)(const Limb*, std::size_t, std::size_t, Limb, Limb*);

SelectFunction SelectFor(std::size_t n) {
    switch (n) {
        case 4: return SelectEntry<4>;
        case 8: return SelectEntry<8>;
        case 16: return SelectEntry<16>;
        case 32: return SelectEntry<32>;
        default: return SelectEntry<0>;
    }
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

void Context::EnterLimbs(const Limb* value, Limb* out) {
    // value R^2 / R = value R (mod m); the product of a value below R and one
    // below m is what the kernels reduce completely.
    Multiply(value, rSquaredModM_.data(), out);
}

void Context::LeaveLimbs(const Limb* value, Limb* out) {
    Magnitude one(size_, 0);
    one[0] = 1;
    Multiply(value, one.data(), out);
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

// Fixed windows from the top: the windows cover bits 0 to windows * width - 1
// (the bits at and above `bits` are zero). The top window's entry is the
// start; every other window is `width` squarings and one multiplication by
// the entry of the window's value, zero included (entry 0 is 1).
void Context::PowerSecret(const Limb* base, const Limb* exponent, std::size_t bits, Limb* out) {
    const unsigned width = SecretWindowWidth(bits);
    const std::size_t entries = std::size_t{1} << width;
    // table[i] = base^i
    Magnitude table(entries * size_, 0);
    One(table.data());
    std::copy(base, base + size_, table.data() + size_);
    for (std::size_t i = 2; i < entries; ++i) {
        Multiply(table.data() + (i - 1) * size_, base, table.data() + i * size_);
    }

    const SelectFunction select = SelectFor(size_);
    Magnitude accumulator = NewValue();
    Magnitude entry = NewValue();
    const std::size_t windows = (bits + width - 1) / width;
    select(table.data(), entries, size_, WindowValue(exponent, size_, (windows - 1) * width, width),
           accumulator.data());
    for (unsigned b = 0; b < width; ++b) LetMessagesRun();
    for (std::size_t window = windows - 1; window-- > 0;) {
        for (unsigned b = 0; b < width; ++b) {
            Square(accumulator.data(), accumulator.data());
            LetMessagesRun();
        }
        select(table.data(), entries, size_, WindowValue(exponent, size_, window * width, width), entry.data());
        Multiply(accumulator.data(), entry.data(), accumulator.data());
    }
    std::copy(accumulator.begin(), accumulator.end(), out);
}

}  // namespace corvex::montgomery
