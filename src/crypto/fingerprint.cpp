/*
 * Fingerprints a key as the Base64 text of the MD5 digest of its raw bytes, after Base64-decoding
 * a key text. It also decides whether a peer's key passes: unusable keys fail, an empty list
 * passes any usable key, and otherwise some non-empty entry must equal the fingerprint, ignoring
 * case.
 */
#include "crypto/fingerprint.h"

#include <algorithm>

#include "crypto/base64.h"
#include "crypto/md5.h"
#include "crypto/rsa.h"

namespace corvex {
namespace {

// Folds only ASCII A to Z; the sizes are compared first, so std::equal never reads past the end of
// b.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string KeyFingerprint(std::string_view rawKey) { return Base64Encode(MD5String(rawKey)); }

std::string TakeFingerprint(std::string_view keyText) { return KeyFingerprint(Base64Decode(keyText)); }

bool CheckPeerKey(std::string_view peerKey, std::span<const std::string> fingerprints) {
    if (!RsaKeyUsable(peerKey)) return false;
    if (fingerprints.empty()) return true;
    const std::string fingerprint = KeyFingerprint(peerKey);
    return std::any_of(fingerprints.begin(), fingerprints.end(), [&](const std::string& entry) {
        return !entry.empty() && EqualIgnoringCase(entry, fingerprint);
    });
}

}  // namespace corvex
