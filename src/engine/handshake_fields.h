// Reading the fields of a handshake sack. Unlike the plain field readers, this
// one tells a missing or cut-off field from an empty one: a handshake sack
// must carry every field of its kind (else the pipe ends with 4).
#pragma once
#include <cstdint>
#include <string>

#include "foundation/jar.h"

namespace corvex {

// The security modes both sides must agree on. The setting and the handshake
// field are plain 32-bit integers, so a host may set another value: any mode
// other than these two runs the session without a cipher, like mode 0.
enum TSecurityMode : std::int32_t {
    kModePlain = 0,
    kModeSharedSecret = 1,  // AES-128 under a key both sides hold
    kModePublicKeys = 2,    // RSA key pairs, a fresh key per session
};

class THandshakeFields {
public:
    explicit THandshakeFields(TJar& jar) : jar_(jar) {}

    std::int32_t Integer() {
        if (!Require(4)) return 0;
        return JarTakeInteger(jar_);
    }
    std::string Text() {
        if (!RequireBlock(false)) return {};
        return JarTakeText(jar_);
    }
    std::u16string WideText() {
        if (!RequireBlock(true)) return {};
        return JarTakeWideText(jar_);
    }
    // Every field read so far was present.
    bool Complete() const { return complete_; }

private:
    bool Require(std::size_t count) {
        if (complete_ && jar_.size() < count) complete_ = false;
        return complete_;
    }
    bool RequireBlock(bool wide) {
        if (!Require(4)) return false;
        const auto length = static_cast<std::int32_t>(LoadLe32(jar_.data()));
        if (length < 0 || static_cast<std::size_t>(length) > jar_.size() - 4 || (wide && length % 2 != 0))
            complete_ = false;
        return complete_;
    }

    TJar& jar_;
    bool complete_ = true;
};

}  // namespace corvex
