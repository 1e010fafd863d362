#include "engine/handshake_digest.h"

#include <charconv>

#include "crypto/md5.h"
#include "foundation/secret.h"
#include "platform/random.h"
#include "platform/text.h"

namespace corvex {

std::string NewChallenge() {
    std::string challenge(kChallengeBytes, '\0');
    platform::SecureRandomBytes(challenge.data(), challenge.size());
    return challenge;
}

namespace {

// MD5 of the UTF-8 form of a secret text, then the challenge. Every form of
// the secret on the way is wiped (the conversions build each in one buffer).
std::string DigestOfSecret(std::u16string_view secret, std::string_view challenge) {
    std::string utf8 = platform::WideToUtf8(secret);
    TSecretBytes input;
    input.reserve(utf8.size() + challenge.size());
    input.append(utf8);
    input.append(challenge);
    WipeString(utf8);
    return MD5String(input);
}

}  // namespace

std::string KeyCheckDigest(std::string_view sessionSecret, std::string_view challenge) {
    std::u16string wide = platform::CodePageToWide(sessionSecret);
    std::string digest = DigestOfSecret(wide, challenge);
    WipeString(wide);
    return digest;
}

std::string PasswordDigest(std::u16string_view password, std::string_view challenge) {
    return DigestOfSecret(password, challenge);
}

bool SameDigest(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string SessionDateText(double days) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, days, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

}  // namespace corvex
