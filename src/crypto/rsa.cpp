// The RSA block scheme, worked on bit strings exactly as peers form them. The
// bit strings cost little next to the exponentiations and keep every padding
// rule visible.
#include "crypto/rsa.h"

#include "crypto/bigint.h"

namespace corvex {
namespace {

// Zero bits in front of `bits` up to a multiple of `unit` (a zero length stays).
std::string FillToMultiple(std::string bits, std::size_t unit) {
    const std::size_t rest = bits.size() % unit;
    if (rest != 0) bits.insert(0, unit - rest, '0');
    return bits;
}

bool AllZero(std::string_view bits) { return bits.find('1') == std::string_view::npos; }

// Applies x -> x^exponent mod modulus to every block of `inBits` bits and
// writes each result filled to a multiple of `outBits` bits. Zero blocks stay
// zero without an exponentiation.
std::string TransformBlocks(const std::string& bits, std::size_t inBits, std::size_t outBits,
                            const TBigInt& exponent, const TBigInt& modulus) {
    std::string out;
    out.reserve(bits.size() / inBits * outBits);
    for (std::size_t start = 0; start < bits.size(); start += inBits) {
        const std::string_view block = std::string_view(bits).substr(start, inBits);
        TBigInt value;
        if (!AllZero(block)) {
            TBigInt blockValue;
            BigFromBits(block, blockValue);
            BigPowMod(blockValue, exponent, modulus, value);
        }
        out += FillToMultiple(BigToBits(value), outBits);
    }
    return out;
}

std::string WithoutLeadingZeros(const std::string& bits) {
    const std::size_t first = bits.find('1');
    if (first == std::string::npos) return bits.empty() ? bits : "0";
    return bits.substr(first);
}

}  // namespace

bool RsaKeyUsable(std::string_view publicKey) {
    if (publicKey.size() > kMaxRsaKeyBytes) return false;
    TBigInt modulus;
    BigFromBytes(publicKey, modulus);
    return BigBitLength(modulus) >= 2 && BigIsOdd(modulus);
}

std::string EncryptWithPublicKey(std::string_view message, std::string_view publicKey) {
    if (!RsaKeyUsable(publicKey)) return {};
    TBigInt modulus;
    BigFromBytes(publicKey, modulus);
    const std::size_t k = BigBitLength(modulus);
    // Refuse before working: blocks * k bits is an upper bound of the output.
    const std::size_t messageBits = 3 + 8 * message.size();
    const std::size_t blocks = (messageBits + (k - 2)) / (k - 1);
    if (message.size() > kMaxRsaCipherBytes || (blocks * k + 7) / 8 > kMaxRsaCipherBytes) return {};

    const std::string bits = FillToMultiple("111" + BitsFromBytes(message), k - 1);
    TBigInt exponent;
    BigFromUint64(kRsaPublicExponent, exponent);
    const std::string cipherBits = TransformBlocks(bits, k - 1, k, exponent, modulus);
    return BytesFromBits(WithoutLeadingZeros(cipherBits));
}

std::string DecryptWithPrivateKey(std::string_view cipher, std::string_view publicKey, std::string_view privateKey) {
    if (!RsaKeyUsable(publicKey) || privateKey.size() > kMaxRsaKeyBytes || cipher.size() > kMaxRsaCipherBytes) {
        return {};
    }
    TBigInt modulus;
    TBigInt exponent;
    BigFromBytes(publicKey, modulus);
    BigFromBytes(privateKey, exponent);
    const std::size_t k = BigBitLength(modulus);
    // A private exponent is below the modulus; a longer one is no key of it,
    // and would only multiply the work per block.
    if (BigIsZero(exponent) || BigBitLength(exponent) > k) return {};

    std::string bits = BitsFromBytes(cipher);
    const std::size_t first = bits.find('1');
    bits.erase(0, first == std::string::npos ? bits.size() : first);
    bits = FillToMultiple(std::move(bits), k);
    const std::string messageBits = TransformBlocks(bits, k, k - 1, exponent, modulus);
    // The fill in front of the marker is zeros, so the first "111" is the marker.
    const std::size_t marker = messageBits.find("111");
    if (marker == std::string::npos) return {};
    return BytesFromBits(std::string_view(messageBits).substr(marker + 3));
}

}  // namespace corvex
