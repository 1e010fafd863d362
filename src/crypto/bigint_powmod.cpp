// BigPowMod: checks the arguments, then runs the Montgomery power on copies of
// them, so that handlers run by the message processing inside cannot disturb it.
#include "crypto/bigint.h"
#include "crypto/bigint_montgomery.h"

namespace corvex {

bool BigPowMod(const TBigInt& base, const TBigInt& exponent, const TBigInt& modulus, TBigInt& result) {
    if (!BigIsOdd(modulus) || BigIsNegative(modulus) || BigIsNegative(exponent)) {
        BigFromUint64(0, result);
        return false;
    }
    TBigInt reducedBase;
    BigMod(base, modulus, reducedBase);
    if (BigIsZero(reducedBase)) {
        BigFromUint64(0, result);
        return true;
    }
    const limbs::Magnitude exponentCopy = exponent.Number;
    montgomery::Context context(modulus.Number);
    limbs::Magnitude value = context.NewValue();
    context.Enter(reducedBase.Number, value.data());
    context.Power(value.data(), exponentCopy, value.data());
    result.Number = context.Leave(value.data());
    result.Sign = TBigSign::Positive;
    return true;
}

}  // namespace corvex
