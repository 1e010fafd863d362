#include "crypto/rsa_private.h"

#include "crypto/ct.h"

namespace corvex::rsa_private {
namespace {

// Two random values below 2^(bits - 1), so below n (which has `bits` bits),
// of `size` limbs each, from one draw. Not uniform below n, but each with
// bits - 1 bits of entropy, which is what blinding needs.
void DrawBelowModulus(TRandomSource random, std::size_t bits, std::size_t size, Magnitude& x, Magnitude& y) {
    Magnitude both(2 * size, 0);
    random(both.data(), both.size() * sizeof(Limb));
    const std::size_t keep = bits - 1;  // bits >= 2
    for (std::size_t i = 0; i < size; ++i) {
        const Limb mask = 64 * i >= keep ? 0 : 64 * (i + 1) > keep ? (Limb{1} << (keep - 64 * i)) - 1 : ~Limb{0};
        x[i] = both[i] & mask;
        y[i] = both[size + i] & mask;
    }
}

}  // namespace

bool ExponentFromBytes(std::string_view raw, std::size_t limbs, std::size_t bits, Magnitude& exponent) {
    const std::size_t rawLimbs = (raw.size() + 7) / 8;
    Magnitude wide(rawLimbs > limbs ? rawLimbs : limbs, 0);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::size_t weight = raw.size() - 1 - i;  // in bytes
        wide[weight / 8] |= Limb{static_cast<unsigned char>(raw[i])} << (8 * (weight % 8));
    }
    Limb any = 0;
    Limb above = 0;  // bits at and above `bits`
    for (std::size_t i = 0; i < wide.size(); ++i) {
        any |= wide[i];
        if (64 * (i + 1) <= bits) continue;
        above |= 64 * i >= bits ? wide[i] : wide[i] >> (bits - 64 * i);
    }
    // A zero key or one longer than the modulus is no key of it; a real key
    // passes, so the verdict reveals nothing about real keys.
    const Limb refused = ct::Declassify(~ct::NonZeroMask(any) | ct::NonZeroMask(above));
    if (refused != 0) return false;
    exponent.assign(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(limbs));
    return true;
}

// The blinding value r and a second random value s (x and y of the draw, in
// Montgomery form). A constant-time inverse of r would be slow; instead
// t = r s mod n is made public and inverted by the fast variable-time
// inverse, and r^-1 = t^-1 s. t tells little about r: for
// every invertible r there is an s with r s = t, and s is drawn from half of
// the residues or more, so t narrows r down by about one bit of its k - 2.
// A draw where t has no inverse (x or y is zero or shares a factor with n) is
// thrown away.
bool BlindedPower(montgomery::Context& context, const Limb* c, const Magnitude& d, std::size_t bits,
                  TRandomSource random, Limb* m) {
    const std::size_t size = context.Size();
    Magnitude x(size, 0), y(size, 0);
    Magnitude r = context.NewValue(), s = context.NewValue(), t = context.NewValue();
    Magnitude rInverse = context.NewValue();
    bool drawn = false;
    for (int draw = 0; draw < kBlindingDraws && !drawn; ++draw) {
        DrawBelowModulus(random, bits, size, x, y);
        context.EnterLimbs(x.data(), r.data());
        context.EnterLimbs(y.data(), s.data());
        Magnitude product = context.NewValue();
        context.Multiply(r.data(), s.data(), product.data());
        context.LeaveLimbs(product.data(), t.data());
        ct::MarkPublic(t.data(), size * sizeof(Limb));  // public by design (above)
        Magnitude tInverse = context.NewValue();
        if (!context.InversePublic(t.data(), tInverse.data())) continue;
        context.Multiply(tInverse.data(), s.data(), rInverse.data());
        drawn = true;
    }
    if (!drawn) return false;

    // The base c r^e; the public exponent's power of r is a Power with a
    // public exponent, which only multiplies (in constant time) on r.
    Magnitude blinding = context.NewValue();
    context.Power(r.data(), Magnitude{kRsaPublicExponent}, blinding.data());
    Magnitude base = context.NewValue();
    context.EnterLimbs(c, base.data());
    context.Multiply(base.data(), blinding.data(), base.data());

    Magnitude power = context.NewValue();
    context.PowerSecret(base.data(), d.data(), bits, power.data());
    // (c r^e)^d = c^d r; times r^-1.
    context.Multiply(power.data(), rInverse.data(), power.data());
    context.LeaveLimbs(power.data(), m);
    return true;
}

}  // namespace corvex::rsa_private
