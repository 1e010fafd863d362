// Two RSA key pairs for the tests and screenshots of the demonstration
// program, made once per process by a SocketLibrary object (key generation
// takes a while), with the fingerprints of their public keys.
// Thread: the thread that registered the library. Failure: a pair whose
// generation failed has empty texts (a test then fails at its session).
#pragma once
#include <string>

namespace corvex::demo::testing {

struct TTestKeyPair {
    std::u16string publicKey, privateKey, fingerprint;
};

// `which`: 0 or 1.
const TTestKeyPair& TestKeys(int which);

}  // namespace corvex::demo::testing
