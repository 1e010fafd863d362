// Key pairs and fingerprints for hosts that need them without a session object
// (a key-generation command, a fingerprint check). CSockLib offers the same
// through GenerateKeypair and TakeFingerprint.
#pragma once
#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
