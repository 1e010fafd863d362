// Modular inverses by divsteps (Bernstein and Yang, "Fast constant-time gcd
// computation and modular inversion", 2019), in the variable-time form: the
// loop ends as soon as g is zero, so it serves public values only.
//
// One divstep on (delta, f, g), f odd:
//   delta > 0 and g odd:  (1 - delta, g, (g - f) / 2)
//   g odd:                (1 + delta, f, (g + f) / 2)
//   g even:               (1 + delta, f, g / 2)
// From f = m, g = x it reaches g = 0 with f = +-gcd(m, x). Which case each step
// takes depends only on delta and the low bits of f and g, so 62 steps are
// worked out on the low 64 bits alone, as a matrix T with
//   (f, g) -> T (f, g) / 2^62,
// which is then applied once to the whole numbers. The same matrix carries
// d and e, kept with d x = f and e x = g (mod m) from d = 0, e = 1, where the
// division by 2^62 is a multiplication by 2^-62 mod m; when g = 0, d x = +-1.
//
// Numbers are held in signed 62-bit limbs: every limb but the top one lies in
// 0 .. 2^62 - 1, the top one carries the sign, so a product of a limb and a
// matrix entry (below 2^62 in size) and its carries fit 128 bits.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "crypto/bigint_montgomery.h"

namespace corvex::montgomery {
namespace {

using limbs::Wide;
__extension__ typedef __int128 SignedWide;

constexpr std::int64_t kMask62 = (std::int64_t{1} << 62) - 1;

// (f, g) -> (u f + v g, q f + r g) / 2^62; |u| + |v| and |q| + |r| are at most 2^62.
struct Transition {
    std::int64_t u, v, q, r;
};

// 62 divsteps on the low words of f (odd) and g.
std::int64_t Divsteps62(std::int64_t delta, std::uint64_t f, std::uint64_t g, Transition& t) {
    std::int64_t u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < 62; ++i) {
        if ((g & 1) == 0) {
            delta = 1 + delta;
            g >>= 1;
            u *= 2;
            v *= 2;
        } else if (delta > 0) {
            delta = 1 - delta;
            const std::uint64_t oldF = f;
            f = g;
            g = (g - oldF) >> 1;
            const std::int64_t oldU = u, oldV = v;
            u = 2 * q;
            v = 2 * r;
            q -= oldU;
            r -= oldV;
        } else {
            delta = 1 + delta;
            g = (g + f) >> 1;
            q += u;
            r += v;
            u *= 2;
            v *= 2;
        }
    }
    t = {u, v, q, r};
    return delta;
}

using Signed62 = std::vector<std::int64_t>;

Signed62 ToSigned62(const Limb* value, std::size_t size, std::size_t limbs62) {
    Signed62 out(limbs62, 0);
    for (std::size_t bit = 0; bit < 64 * size; bit += 62) {
        const std::size_t limb = bit / 64;
        const unsigned shift = static_cast<unsigned>(bit % 64);
        Limb piece = value[limb] >> shift;
        if (shift > 2 && limb + 1 < size) piece |= value[limb + 1] << (64 - shift);
        out[bit / 62] = static_cast<std::int64_t>(piece) & kMask62;
    }
    return out;
}

// For a value in 0 .. 2^(64 size) - 1.
void FromSigned62(const Signed62& value, Limb* out, std::size_t size) {
    std::fill(out, out + size, Limb{0});
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::size_t bit = 62 * i;
        const Limb piece = static_cast<Limb>(value[i]);
        if (bit / 64 < size) out[bit / 64] |= piece << (bit % 64);
        if (bit % 64 > 2 && bit / 64 + 1 < size) out[bit / 64 + 1] |= piece >> (64 - bit % 64);
    }
}

bool IsZero(const Signed62& a) {
    return std::all_of(a.begin(), a.end(), [](std::int64_t limb) { return limb == 0; });
}

bool IsNegative(const Signed62& a) { return a.back() < 0; }

// a + b, or a - b with `subtract`; limbs back in range, the top one signed.
Signed62 Sum(const Signed62& a, const Signed62& b, bool subtract) {
    Signed62 out(a.size());
    std::int64_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::int64_t s = a[i] + (subtract ? -b[i] : b[i]) + carry;
        if (i + 1 == a.size()) {
            out[i] = s;
        } else {
            out[i] = s & kMask62;
            carry = s >> 62;  // arithmetic: a borrow is -1
        }
    }
    return out;
}

// (f, g) -> T (f, g) / 2^62, exactly (the low 62 bits of both sums are zero).
void UpdateFG(Signed62& f, Signed62& g, const Transition& t) {
    SignedWide cf = static_cast<SignedWide>(t.u) * f[0] + static_cast<SignedWide>(t.v) * g[0];
    SignedWide cg = static_cast<SignedWide>(t.q) * f[0] + static_cast<SignedWide>(t.r) * g[0];
    cf >>= 62;
    cg >>= 62;
    for (std::size_t i = 1; i < f.size(); ++i) {
        cf += static_cast<SignedWide>(t.u) * f[i] + static_cast<SignedWide>(t.v) * g[i];
        cg += static_cast<SignedWide>(t.q) * f[i] + static_cast<SignedWide>(t.r) * g[i];
        f[i - 1] = static_cast<std::int64_t>(cf) & kMask62;
        g[i - 1] = static_cast<std::int64_t>(cg) & kMask62;
        cf >>= 62;
        cg >>= 62;
    }
    f.back() = static_cast<std::int64_t>(cf);
    g.back() = static_cast<std::int64_t>(cg);
}

// (d, e) -> T (d, e) 2^-62 mod m, for d and e in 0 .. m - 1 and back in it:
// a multiple of m clears the low 62 bits of each sum before the division, and
// the result, between -m and 2m, is brought into range.
void UpdateDE(Signed62& d, Signed62& e, const Transition& t, const Signed62& m, std::uint64_t mInverse62) {
    const SignedWide d0 = static_cast<SignedWide>(t.u) * d[0] + static_cast<SignedWide>(t.v) * e[0];
    const SignedWide e0 = static_cast<SignedWide>(t.q) * d[0] + static_cast<SignedWide>(t.r) * e[0];
    const std::int64_t md = static_cast<std::int64_t>((0 - static_cast<std::uint64_t>(d0)) * mInverse62) & kMask62;
    const std::int64_t me = static_cast<std::int64_t>((0 - static_cast<std::uint64_t>(e0)) * mInverse62) & kMask62;
    SignedWide cd = d0 + static_cast<SignedWide>(md) * m[0];
    SignedWide ce = e0 + static_cast<SignedWide>(me) * m[0];
    cd >>= 62;
    ce >>= 62;
    for (std::size_t i = 1; i < d.size(); ++i) {
        cd += static_cast<SignedWide>(t.u) * d[i] + static_cast<SignedWide>(t.v) * e[i] +
              static_cast<SignedWide>(md) * m[i];
        ce += static_cast<SignedWide>(t.q) * d[i] + static_cast<SignedWide>(t.r) * e[i] +
              static_cast<SignedWide>(me) * m[i];
        d[i - 1] = static_cast<std::int64_t>(cd) & kMask62;
        e[i - 1] = static_cast<std::int64_t>(ce) & kMask62;
        cd >>= 62;
        ce >>= 62;
    }
    d.back() = static_cast<std::int64_t>(cd);
    e.back() = static_cast<std::int64_t>(ce);
    for (Signed62* x : {&d, &e}) {
        if (IsNegative(*x)) {
            *x = Sum(*x, m, false);
        } else {
            Signed62 less = Sum(*x, m, true);
            if (!IsNegative(less)) *x = std::move(less);
        }
    }
}

}  // namespace

bool Context::InversePublic(const Limb* value, Limb* out) {
    // Room for m, the sign, and the sums of UpdateDE below 2m.
    const std::size_t limbs62 = (64 * size_ + 2) / 62 + 1;
    const Signed62 m = ToSigned62(modulus_.data(), size_, limbs62);
    Signed62 f = m;
    Signed62 g = ToSigned62(value, size_, limbs62);
    Signed62 d(limbs62, 0), e(limbs62, 0);
    e[0] = 1;
    const std::uint64_t mInverse62 = (0 - inverse_) & static_cast<std::uint64_t>(kMask62);  // m^-1 mod 2^62
    std::int64_t delta = 1;
    while (!IsZero(g)) {
        Transition t;
        delta = Divsteps62(delta, static_cast<std::uint64_t>(f[0]), static_cast<std::uint64_t>(g[0]), t);
        UpdateDE(d, e, t, m, mInverse62);
        UpdateFG(f, g, t);
    }
    // f = +-gcd(m, value): the inverse exists when it is +-1, and is +-d.
    if (IsNegative(f)) {
        f = Sum(Signed62(limbs62, 0), f, true);
        if (!IsZero(d)) d = Sum(m, d, true);
    }
    Signed62 one(limbs62, 0);
    one[0] = 1;
    if (f != one) return false;
    Magnitude inverse(size_, 0);
    FromSigned62(d, inverse.data(), size_);
    EnterLimbs(inverse.data(), out);
    return true;
}

}  // namespace corvex::montgomery
