// The RSA block scheme. Encryption works on bit strings exactly as peers form
// them: the bit strings cost little next to the exponentiations and keep every
// padding rule visible. Decryption computes the same result in constant time
// (the layout of its bit buffer is explained there).
#include "crypto/rsa.h"

#include "crypto/bigint.h"
#include "crypto/bigint_montgomery.h"
#include "crypto/ct.h"
#include "crypto/rsa_private.h"
#include "platform/random.h"

namespace corvex {
namespace {

using montgomery::Limb;
using montgomery::Magnitude;

bool AllZero(std::string_view bits) { return bits.find('1') == std::string_view::npos; }

// Zero bits in front of `bits` up to a multiple of `unit` (a zero length stays).
std::string FillToMultiple(std::string bits, std::size_t unit) {
    const std::size_t rest = bits.size() % unit;
    if (rest != 0) bits.insert(0, unit - rest, '0');
    return bits;
}

std::string WithoutLeadingZeros(const std::string& bits) {
    const std::size_t first = bits.find('1');
    if (first == std::string::npos) return bits.empty() ? bits : "0";
    return bits.substr(first);
}

// The message's bit string as encryption cuts it: zero fill, the marker "111",
// the message's bits; a multiple of `unit` bits long. Built once at its full
// length (a secret, so no reallocation leaves copies).
TSecretBytes MarkedMessageBits(std::string_view message, std::size_t unit) {
    const std::size_t used = 3 + 8 * message.size();
    const std::size_t total = (used + unit - 1) / unit * unit;
    TSecretBytes bits;
    bits.resize(total, '0');
    const std::size_t start = total - used;
    for (std::size_t i = 0; i < 3; ++i) bits[start + i] = '1';
    for (std::size_t i = 0; i < message.size(); ++i) {
        const unsigned byte = static_cast<unsigned char>(message[i]);
        for (unsigned b = 0; b < 8; ++b) bits[start + 3 + 8 * i + b] = static_cast<char>('0' + ((byte >> (7 - b)) & 1));
    }
    return bits;
}

// --- decryption in constant time ---------------------------------------------
//
// Peers' rule: each block of k bits decrypts to m = c^d, written as a bit string
// without leading zeros and filled with zeros in front to a multiple of k - 1
// bits: k - 1 bits when m < 2^(k-1) (always, for a key pair that belongs
// together and an honest cipher text), 2(k - 1) bits otherwise. The joined
// strings lose everything up to and including the first "111", and the rest is
// packed into bytes with zero bits in front.
//
// Here every block first takes 2(k - 1) cells (one byte per bit, 0 or 1) of a
// buffer. Block 0 keeps all of them: the extra cells are leading zeros in front
// of the marker, which the rule drops anyway. Every later block whose top bit
// is clear loses its first k - 1 cells (zeros) by a masked move of the whole
// rest of the buffer, so the buffer ends up as the peers' string followed by
// zeros. The marker is found by a scan of every position, and the message is
// moved to the front by a masked shifter over every bit of its offset. Only
// the number of bytes of the result is made public: the caller gets it anyway.
class TMessageCells {
public:
    TMessageCells(std::size_t blocks, std::size_t k)
        : k_(k), room_(2 * (k - 1)), blocks_(blocks), highs_(blocks, 0) {
        cells_.resize(blocks * room_ + kShifterSlack, 0);
    }

    // Block b's result, m below 2^k, `size` limbs.
    void Put(std::size_t block, const Limb* m, std::size_t size) {
        char* cells = cells_.data() + block * room_;
        for (std::size_t j = 0; j < room_; ++j) {
            const std::size_t bit = room_ - 1 - j;
            cells[j] = bit < 64 * size ? static_cast<char>((m[bit / 64] >> (bit % 64)) & 1) : 0;
        }
        highs_[block] = ct::BitMask(m[(k_ - 1) / 64] >> ((k_ - 1) % 64));
    }

    TSecretBytes Message() {
        Compact();
        const std::size_t total = blocks_ * room_;
        // The first "111": found (mask) at `marker`.
        Limb found = 0;
        Limb marker = 0;
        for (std::size_t i = 0; i + 3 <= total; ++i) {
            const Limb three = ct::BitMask(static_cast<Limb>(cells_[i] & cells_[i + 1] & cells_[i + 2]));
            marker |= three & ~found & i;
            found |= three;
        }
        // The length of the peers' string: 2(k - 1) for block 0, k - 1 or
        // 2(k - 1) for each later one.
        Limb length = blocks_ == 0 ? 0 : room_;
        for (std::size_t b = 1; b < blocks_; ++b) length += (k_ - 1) + (highs_[b] & (k_ - 1));
        const Limb messageBits = found & (length - marker - 3);
        // The size of the result is public: it is what the caller receives.
        const std::size_t bytes = ct::Declassify((messageBits + 7) / 8);
        const Limb fill = 8 * bytes - messageBits;  // zero bits in front, 0 to 7

        // Output bit g is cell marker + 3 - fill + g (a zero for g < fill).
        // Shifted by 8 more, the offset is positive and the cells in front of
        // the buffer read as zeros.
        ShiftLeftBy(marker + 3 + 8 - fill);
        TSecretBytes message;
        message.resize(bytes, '\0');
        for (std::size_t q = 0; q < bytes; ++q) {
            unsigned byte = 0;
            for (unsigned b = 0; b < 8; ++b) {
                const Limb g = 8 * q + b;
                const Limb cell = static_cast<Limb>(cells_[g]) & ~ct::LessMask(g, fill);
                byte = (byte << 1) | static_cast<unsigned>(cell);
            }
            message[q] = static_cast<char>(byte);
        }
        return message;
    }

private:
    // Cells beyond the blocks: the 8 of the offset in Message, as zeros.
    static constexpr std::size_t kShifterSlack = 8;

    static char SelectCell(Limb mask, char a, char b) {
        const unsigned m = static_cast<unsigned>(mask) & 0xFFu;
        return static_cast<char>((static_cast<unsigned char>(a) & m) | (static_cast<unsigned char>(b) & ~m & 0xFFu));
    }

    // From the last block to block 1: a block whose top bit is clear drops its
    // first k - 1 cells, and everything behind it moves up by k - 1.
    void Compact() {
        const std::size_t total = blocks_ * room_;
        for (std::size_t b = blocks_; b-- > 1;) {
            const Limb keep = highs_[b];
            for (std::size_t j = b * room_; j < total; ++j) {
                const char next = j + (k_ - 1) < total ? cells_[j + (k_ - 1)] : 0;
                cells_[j] = SelectCell(keep, cells_[j], next);
            }
        }
    }

    // The buffer with 8 zero cells in front, then moved towards the front by
    // `offset` cells: one masked pass per bit of the offset.
    void ShiftLeftBy(Limb offset) {
        const std::size_t length = cells_.size();
        for (std::size_t i = length; i-- > kShifterSlack;) cells_[i] = cells_[i - kShifterSlack];
        for (std::size_t i = 0; i < kShifterSlack; ++i) cells_[i] = 0;
        for (std::size_t step = 1; step < length; step *= 2) {
            const Limb take = ct::NonZeroMask(offset & step);
            for (std::size_t i = 0; i < length; ++i) {
                const char ahead = i + step < length ? cells_[i + step] : 0;
                cells_[i] = SelectCell(take, ahead, cells_[i]);
            }
        }
    }

    std::size_t k_;
    std::size_t room_;
    std::size_t blocks_;
    Magnitude highs_;  // per block: all ones when its top bit (k - 1) is set
    TSecretBytes cells_;
};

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

    const TSecretBytes bits = MarkedMessageBits(message, k - 1);
    TBigInt exponent;
    BigFromUint64(kRsaPublicExponent, exponent);
    // Every block of k - 1 bits becomes k bits: 0 stays 0, m becomes m^e.
    std::string cipherBits;
    cipherBits.reserve(blocks * k);
    for (std::size_t start = 0; start < bits.size(); start += k - 1) {
        const std::string_view block = bits.view().substr(start, k - 1);
        TBigInt value;
        if (!AllZero(block)) {
            TBigInt blockValue;
            BigFromBits(block, blockValue);
            BigPowMod(blockValue, exponent, modulus, value);
        }
        cipherBits += FillToMultiple(BigToBits(value), k);
    }
    return BytesFromBits(WithoutLeadingZeros(cipherBits));
}

TSecretBytes DecryptWithPrivateKey(std::string_view cipher, std::string_view publicKey, std::string_view privateKey) {
    return DecryptWithPrivateKey(cipher, publicKey, privateKey, platform::SecureRandomBytes);
}

TSecretBytes DecryptWithPrivateKey(std::string_view cipher, std::string_view publicKey, std::string_view privateKey,
                                   TRandomSource random) {
    if (!RsaKeyUsable(publicKey) || privateKey.size() > kMaxRsaKeyBytes || cipher.size() > kMaxRsaCipherBytes) {
        return {};
    }
    TBigInt modulus;
    BigFromBytes(publicKey, modulus);
    const std::size_t k = BigBitLength(modulus);
    montgomery::Context context(modulus.Number);
    // A private exponent is below the modulus; a longer one is no key of it,
    // and would only multiply the work per block.
    Magnitude exponent;
    if (!rsa_private::ExponentFromBytes(privateKey, context.Size(), k, exponent)) return {};

    // The cipher text is public: its leading zero bits go, zero bits fill it
    // to whole blocks of k bits.
    std::string bits = BitsFromBytes(cipher);
    const std::size_t first = bits.find('1');
    bits.erase(0, first == std::string::npos ? bits.size() : first);
    bits = FillToMultiple(std::move(bits), k);

    const std::size_t blocks = bits.size() / k;
    TMessageCells cells(blocks, k);
    Magnitude m = context.NewValue();
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::string_view block = std::string_view(bits).substr(b * k, k);
        std::fill(m.begin(), m.end(), Limb{0});
        if (!AllZero(block)) {  // a zero block stays zero
            TBigInt c;
            BigFromBits(block, c);
            c.Number.resize(context.Size(), 0);
            if (!rsa_private::BlindedPower(context, c.Number.data(), exponent, k, random, m.data())) return {};
        }
        cells.Put(b, m.data(), m.size());
    }
    return cells.Message();
}

}  // namespace corvex
