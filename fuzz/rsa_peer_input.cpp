// Everything a peer can hand the RSA layer: a public key (NeedKey / HaveKey)
// and a cipher text (the secret halves). Keys and cipher texts of any shape
// must give a defined result without leaving the buffers (ASan) or running
// unbounded; a message encrypted under a peer key that we also hold the
// private key of must come back unchanged.
//
// Input layout: one byte of key length, the key, the rest is the cipher text
// (and the message to encrypt).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/bigint.h"
#include "crypto/fingerprint.h"
#include "crypto/rsa.h"

using namespace corvex;

namespace {

// A fixed pair (p = 2^31 - 1, q = 2^61 - 1) whose block length differs from
// real keys, so that messages span many blocks.
struct SmallKey {
    std::string publicKey;
    std::string privateKey;
};

const SmallKey& Key() {
    static const SmallKey key = [] {
        TBigInt p, q, n, phi, e, d, one, pm, qm;
        BigFromDecimal("2147483647", p);
        BigFromDecimal("2305843009213693951", q);
        BigFromUint64(1, one);
        BigMul(p, q, n);
        BigSub(p, one, pm);
        BigSub(q, one, qm);
        BigMul(pm, qm, phi);
        BigFromUint64(kRsaPublicExponent, e);
        if (!BigModInverse(e, phi, d)) std::abort();
        return SmallKey{BigToBytes(n), BigToBytes(d)};
    }();
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t keyLength = std::min<std::size_t>(static_cast<std::uint8_t>(input[0]), size - 1);
    const std::string_view peerKey = input.substr(1, keyLength);
    const std::string_view rest = input.substr(1 + keyLength);

    const std::vector<std::string> none;
    const bool usable = RsaKeyUsable(peerKey);
    if (CheckPeerKey(peerKey, none) != usable) std::abort();
    const std::string cipher = EncryptWithPublicKey(rest, peerKey);
    if (!cipher.empty() && (!usable || cipher.size() > kMaxRsaCipherBytes)) std::abort();

    // The peer's cipher text under our own key pair: any bytes decrypt to some
    // bytes, never more than the blocks can carry (a garbage block of k bits
    // can give 2 (k - 1) bits, so at most about twice the cipher text).
    const SmallKey& key = Key();
    const TSecretBytes message = DecryptWithPrivateKey(rest, key.publicKey, key.privateKey);
    if (message.size() > 2 * rest.size() + 32) std::abort();

    const std::string ours = EncryptWithPublicKey(rest, key.publicKey);
    if (!ours.empty() && DecryptWithPrivateKey(ours, key.publicKey, key.privateKey).view() != rest) std::abort();
    return 0;
}
