// Key pairs for tests. Generation fails by design about once in 32,000 pairs
// (65537 divides p - 1 or q - 1, or the pair fails its self-test), and a
// caller is expected to try again; tests that only need a pair do the same,
// so that the rare refusal never fails a test about something else.
#pragma once
#include <string>

#include "crypto/keypair.h"

namespace corvex::testing {

inline constexpr int kKeyPairAttempts = 3;

inline bool MakeWorkingKeyPair(std::string& publicKeyText, std::string& privateKeyText) {
    for (int attempt = 0; attempt < kKeyPairAttempts; ++attempt)
        if (MakeKeyPair(publicKeyText, privateKeyText)) return true;
    return false;
}

}  // namespace corvex::testing
