// Fingerprints of public keys and the check of a peer's key against the list
// of accepted fingerprints. Pure functions, any thread.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace corvex {

// Base64 of the MD5 digest of the raw key bytes exactly as given: 24
// characters ending in "==". The empty key has the empty fingerprint.
std::string KeyFingerprint(std::string_view rawKey);

// The fingerprint of a key text: KeyFingerprint of its Base64 decoding. A text
// that decodes to nothing (empty, or a length that is not a multiple of 4)
// gives the empty text; never fails.
std::string TakeFingerprint(std::string_view keyText);

// Whether the handshake may go on with a peer's raw public key. A key that the
// RSA layer cannot use (RsaKeyUsable: empty, under 2 bits, even, longer than
// kMaxRsaKeyBytes) is refused whatever the list holds. Otherwise an empty list
// accepts every key; a non-empty list accepts exactly the keys whose
// fingerprint it holds, letters compared without regard to case. An empty
// entry (a trailing comma in the host's text) matches nothing.
bool CheckPeerKey(std::string_view peerKey, std::span<const std::string> fingerprints);

}  // namespace corvex
