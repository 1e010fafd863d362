// Montgomery kernels for x86-64 processors with MULX, ADCX and ADOX. A row
// "t += x * b" then keeps two independent carry chains (CF for the low halves,
// OF for the high halves), so one limb product costs about one cycle instead
// of the three of a single add-with-carry chain. The instructions are written
// as inline assembly because compilers fold the two chains back into one.
//
// The product and the reduction are done separately: first a b (or a^2 by
// cross products), then n reduction rows, each clearing one low limb.
#include "crypto/montgomery_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>

#include <algorithm>

namespace corvex::montgomery {
namespace {

using limbs::Wide;

// One limb of a row: lo:hi = x b[k]; t[k] += lo + carry; carry = hi. `carry`
// and `next` swap roles from one limb to the next.
#define CORVEX_ROW_STEP(offset, carry, next)        \
    "mulx " #offset "(%[b]), %[low], %[" #next "]\n\t" \
    "adcx %[" #carry "], %[low]\n\t"                 \
    "adox " #offset "(%[t]), %[low]\n\t"             \
    "mov %[low], " #offset "(%[t])\n\t"

// t[0..length) += x b[0..length) + carry, for length >= 1; returns the limb
// carried out of the row (it fits: t + x b + carry < 2^(64 (length + 1))).
// The length % 4 single limbs go first, then groups of four. Only lea, mov and
// jrcxz run between the steps, as they leave both carry flags alone.
inline Limb AddRow(Limb* t, const Limb* b, std::size_t length, Limb x, Limb carry) {
    std::size_t count = length % 4;
    const std::size_t quads = length / 4;
    Limb low;
    Limb other;
    asm volatile(
        "xor %k[low], %k[low]\n\t"  // clears CF and OF
        "jrcxz 3f\n\t"
        "4:\n\t"                    //
        CORVEX_ROW_STEP(0, carry, other)  //
        "mov %[other], %[carry]\n\t"
        "lea 8(%[b]), %[b]\n\t"
        "lea 8(%[t]), %[t]\n\t"
        "lea -1(%[count]), %[count]\n\t"
        "jrcxz 3f\n\t"
        "jmp 4b\n\t"
        "3:\n\t"
        "mov %[quads], %[count]\n\t"
        "jrcxz 2f\n\t"
        "1:\n\t"                         //
        CORVEX_ROW_STEP(0, carry, other)   //
        CORVEX_ROW_STEP(8, other, carry)   //
        CORVEX_ROW_STEP(16, carry, other)  //
        CORVEX_ROW_STEP(24, other, carry)  //
        "lea 32(%[b]), %[b]\n\t"
        "lea 32(%[t]), %[t]\n\t"
        "lea -1(%[count]), %[count]\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "mov $0, %k[low]\n\t"
        "adcx %[low], %[carry]\n\t"
        "adox %[low], %[carry]\n\t"
        : [t] "+r"(t), [b] "+r"(b), [count] "+c"(count), [carry] "+r"(carry), [low] "=&r"(low),
          [other] "=&r"(other)
        : [quads] "r"(quads), "d"(x)
        : "cc", "memory");
    return carry;
}

// The same for exactly 16 limbs (1024-bit values, the size of every key the
// library makes), unrolled whole.
inline Limb AddRow16(Limb* t, const Limb* b, Limb x) {
    Limb carry = 0;
    Limb low;
    Limb other;
    asm volatile(
        "xor %k[low], %k[low]\n\t"
        CORVEX_ROW_STEP(0, carry, other) CORVEX_ROW_STEP(8, other, carry)
        CORVEX_ROW_STEP(16, carry, other) CORVEX_ROW_STEP(24, other, carry)
        CORVEX_ROW_STEP(32, carry, other) CORVEX_ROW_STEP(40, other, carry)
        CORVEX_ROW_STEP(48, carry, other) CORVEX_ROW_STEP(56, other, carry)
        CORVEX_ROW_STEP(64, carry, other) CORVEX_ROW_STEP(72, other, carry)
        CORVEX_ROW_STEP(80, carry, other) CORVEX_ROW_STEP(88, other, carry)
        CORVEX_ROW_STEP(96, carry, other) CORVEX_ROW_STEP(104, other, carry)
        CORVEX_ROW_STEP(112, carry, other) CORVEX_ROW_STEP(120, other, carry)
        "mov $0, %k[low]\n\t"
        "adcx %[low], %[carry]\n\t"
        "adox %[low], %[carry]\n\t"
        : [carry] "+r"(carry), [low] "=&r"(low), [other] "=&r"(other)
        : [t] "r"(t), [b] "r"(b), "d"(x)
        : "cc", "memory");
    return carry;
}

#undef CORVEX_ROW_STEP

// A full row of n limbs, unrolled for 16.
template <std::size_t Fixed>
inline Limb AddFullRow(Limb* t, const Limb* b, std::size_t n, Limb x) {
    if constexpr (Fixed == 16) {
        return AddRow16(t, b, x);
    } else {
        return AddRow(t, b, n, x, 0);
    }
}

// t is the 2n-limb product; n rows each add q m with q chosen to clear the
// row's low limb. The carry of row i belongs at limb i + n, which later rows
// still change, so it is parked in the cleared limb i and all carries are
// added in one pass at the end. The result (below 2m) is then reduced once.
template <std::size_t Fixed>
void Reduce(Limb* t, const Limb* m, Limb inverse, Limb* out, Limb* difference, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) t[i] = AddFullRow<Fixed>(t + i, m, n, t[i] * inverse);
    Limb carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Wide sum = static_cast<Wide>(t[n + i]) + t[i] + carry;
        t[n + i] = static_cast<Limb>(sum);
        carry = static_cast<Limb>(sum >> 64);
    }
    SubtractModulusOnce(t + n, carry, m, out, difference, n);
}

template <std::size_t Fixed>
void MultiplyAdx(const Limb* a, const Limb* b, const Limb* m, Limb inverse, Limb* out, Limb* scratch,
                 std::size_t n) {
    Limb* t = scratch;
    std::fill(t, t + n, Limb{0});
    for (std::size_t i = 0; i < n; ++i) t[i + n] = AddFullRow<Fixed>(t + i, b, n, a[i]);
    Reduce<Fixed>(t, m, inverse, out, scratch + 2 * n, n);
}

// t[0..2n) = 2 t + the squares a[i]^2 at limb 2i, for the cross products t of
// a: the doubling is t + t on the CF chain, the squares go in on the OF
// chain. Nothing carries out, as the result is a^2.
inline void DoubleAndAddSquares(Limb* t, const Limb* a, std::size_t n) {
    Limb low;
    Limb high;
    Limb limb;
    asm volatile(
        "xor %k[low], %k[low]\n\t"  // clears CF and OF
        "1:\n\t"
        "mov (%[a]), %%rdx\n\t"
        "mulx %%rdx, %[low], %[high]\n\t"
        "mov (%[t]), %[limb]\n\t"
        "adcx %[limb], %[limb]\n\t"
        "adox %[low], %[limb]\n\t"
        "mov %[limb], (%[t])\n\t"
        "mov 8(%[t]), %[limb]\n\t"
        "adcx %[limb], %[limb]\n\t"
        "adox %[high], %[limb]\n\t"
        "mov %[limb], 8(%[t])\n\t"
        "lea 8(%[a]), %[a]\n\t"
        "lea 16(%[t]), %[t]\n\t"
        "lea -1(%[count]), %[count]\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        : [t] "+r"(t), [a] "+r"(a), [count] "+c"(n), [low] "=&r"(low), [high] "=&r"(high), [limb] "=&r"(limb)
        :
        : "rdx", "cc", "memory");
}

// a^2 = the cross products a[i] a[j] (i < j) doubled, plus the squares a[i]^2.
template <std::size_t Fixed>
void SquareAdx(const Limb* a, const Limb* m, Limb inverse, Limb* out, Limb* scratch, std::size_t n) {
    Limb* t = scratch;
    std::fill(t, t + 2 * n, Limb{0});
    for (std::size_t i = 0; i + 1 < n; ++i) t[i + n] = AddRow(t + 2 * i + 1, a + i + 1, n - 1 - i, a[i], 0);
    DoubleAndAddSquares(t, a, n);
    Reduce<Fixed>(t, m, inverse, out, scratch + 2 * n, n);
}

bool ProcessorHasAdx() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    constexpr unsigned kBmi2 = 1u << 8;  // MULX
    constexpr unsigned kAdx = 1u << 19;  // ADCX, ADOX
    return (ebx & kBmi2) != 0 && (ebx & kAdx) != 0;
}

}  // namespace

bool AdxKernelsPresent() {
    static const bool present = ProcessorHasAdx();
    return present;
}

Kernels AdxKernels(std::size_t n) {
    if (n == 16) return {MultiplyAdx<16>, SquareAdx<16>};
    return {MultiplyAdx<0>, SquareAdx<0>};
}

}  // namespace corvex::montgomery

#else

namespace corvex::montgomery {

bool AdxKernelsPresent() { return false; }
Kernels AdxKernels(std::size_t) { return {}; }

}  // namespace corvex::montgomery

#endif
