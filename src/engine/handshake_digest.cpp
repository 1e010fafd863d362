#include "engine/handshake_digest.h"

#include <charconv>

#include "crypto/md5.h"
#include "platform/random.h"
#include "platform/text.h"

namespace corvex {

std::string NewChallenge() {
    std::string challenge(kChallengeBytes, '\0');
    platform::SecureRandomBytes(challenge.data(), challenge.size());
    return challenge;
}

std::string KeyCheckDigest(std::string_view sessionSecret, std::string_view challenge) {
    std::string input = platform::WideToUtf8(platform::CodePageToWide(sessionSecret));
    input.append(challenge);
    return MD5String(input);
}

std::string PasswordDigest(std::u16string_view password, std::string_view challenge) {
    std::string input = platform::WideToUtf8(password);
    input.append(challenge);
    return MD5String(input);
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
