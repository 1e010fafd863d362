// The digests, challenges and texts of the handshake. Pure functions apart
// from the secure random generator and the clock; any thread.
#pragma once
#include <string>
#include <string_view>

namespace corvex {

inline constexpr std::size_t kChallengeBytes = 16;

// 16 bytes from the secure random generator (a tick count would let anyone
// who knows the time predict it).
std::string NewChallenge();
// The key check: MD5 of the UTF-8 form of the session secret (its bytes read
// as characters of the system code page), then the challenge bytes.
std::string KeyCheckDigest(std::string_view sessionSecret, std::string_view challenge);
// The password check: MD5 of the password's UTF-8 form, then the challenge.
std::string PasswordDigest(std::u16string_view password, std::string_view challenge);
// Digests compared in time that does not depend on where they differ.
bool SameDigest(std::string_view a, std::string_view b);
// The local date and time as HaveSession carries it: days since 30 December
// 1899 with the time as fraction, general notation, at most 15 significant
// digits, "." as decimal separator.
std::string SessionDateText(double days);

}  // namespace corvex
