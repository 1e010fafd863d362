// What both session benchmarks share: the packets they send, and the security
// settings of their two engines (one RSA key pair per side, the receiver
// being side 0 and the sender side 1, each trusting the other's fingerprint;
// one shared secret).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "crypto/base64.h"
#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
#include "engine/mill.h"

namespace corvex::bench {

// Application code and size of every packet: 1 MiB, one block field.
inline constexpr std::int32_t kPacketCode = 31;
inline constexpr std::size_t kPacketBytes = std::size_t{1} << 20;

struct Keys {
    std::string public_text[2], private_text[2];

    // False when a key pair could not be made.
    bool Make() {
        for (int side = 0; side < 2; ++side) {
            if (!MakeKeyPair(public_text[side], private_text[side])) return false;
        }
        return true;
    }
};

// Security mode `mode` (0, 1 or 2) for one side's engine.
inline void Configure(CMill& mill, int mode, const Keys& keys, int side) {
    mill.Settings.SecurityMode = mode;
    if (mode == 1) mill.SetSecretKey(u"bench shared secret");
    if (mode == 2) {
        mill.Settings.PublicKey = Base64Decode(keys.public_text[side]);
        mill.Settings.PrivateKey = Base64Decode(keys.private_text[side]);
        mill.Settings.Fingerprints = {TakeFingerprint(keys.public_text[1 - side])};
    }
}

}  // namespace corvex::bench
