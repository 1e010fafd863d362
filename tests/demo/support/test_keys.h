// Two RSA key pairs for the tests and screenshots of the demonstration
// program, made once per process by a SocketLibrary object (key generation
// takes a while), with the fingerprints of their public keys; and the
// security settings of each mode for the two windows of a pair.
// Thread: the thread that registered the library. Failure: a pair whose
// generation failed has empty texts (a test then fails at its session).
#pragma once
#include <string>

#include "demo/core/settings.h"

namespace corvex::demo::testing {

struct TTestKeyPair {
    std::u16string publicKey, privateKey, fingerprint;
};

// `which`: 0 or 1.
const TTestKeyPair& TestKeys(int which);

// The security settings of one mode for window `which` (0 or 1) of a pair:
// the same secret for both in mode 1, key pairs that trust each other in
// mode 2 (made through the registered library).
void UseMode(TSettings& settings, int mode, int which);

}  // namespace corvex::demo::testing
