// Portable Montgomery kernels by columns (product scanning). They are
// templates on the limb count: for the sizes of real keys (256 to 2048 bits)
// the compiler sees constant loop bounds; other sizes run the same code with a
// run-time count.
#include "crypto/montgomery_kernels.h"

namespace corvex::montgomery {
namespace {

using limbs::Wide;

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
    SubtractModulusOnce(t, static_cast<Limb>(carry >> 64), m, out, scratch + 2 * n, n);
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
    SubtractModulusOnce(t, static_cast<Limb>(carry >> 64), m, out, scratch + 2 * n, n);
}

}  // namespace

void SubtractModulusOnce(const Limb* t, Limb extra, const Limb* m, Limb* out, Limb* difference, std::size_t n) {
    Limb borrow = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const Wide d = static_cast<Wide>(t[j]) - m[j] - borrow;
        difference[j] = static_cast<Limb>(d);
        borrow = static_cast<Limb>(d >> 64) & 1;
    }
    // Keep the difference when there was no borrow, or when the extra top
    // bit pays for it.
    const Limb keepDifference = static_cast<Limb>(0) - static_cast<Limb>(borrow <= extra);
    for (std::size_t j = 0; j < n; ++j) out[j] = (difference[j] & keepDifference) | (t[j] & ~keepDifference);
}

Kernels PortableKernels(std::size_t n) {
    switch (n) {
        case 4: return {MultiplyKernel<4>, SquareKernel<4>};
        case 8: return {MultiplyKernel<8>, SquareKernel<8>};
        case 16: return {MultiplyKernel<16>, SquareKernel<16>};
        case 32: return {MultiplyKernel<32>, SquareKernel<32>};
        default: return {MultiplyKernel<0>, SquareKernel<0>};
    }
}

}  // namespace corvex::montgomery
