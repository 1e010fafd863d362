// The platform's per-user data protection for the values the demonstration
// program never stores in the clear (private key, shared secret, SOCKS
// password, user passwords). Protect gives Base64 text of the protected data;
// Unprotect gives the value back, or nothing when the text is not something
// this user protected (so a value written in the clear is used unchanged by
// the caller, and protected at its next save).
//
// Linux: a random 32-byte key per user, kept in the desktop's Secret Service
// (libsecret) when one answers, else in the file
// $XDG_CONFIG_HOME/corvexdemo/protection.key readable only by the user (one
// that others may read, or that is a link, is refused, never used or
// replaced). CORVEX_DEMO_KEYSTORE=file|secret-service|auto (default auto)
// picks the store; auto uses the key where it already is (the key file
// first, then the service) and makes a new one (in the service when one
// answers) only when no store holds or refuses one;
// values sealed with libsodium's authenticated encryption (XSalsa20-Poly1305,
// a fresh nonce in front of each value). Windows: the system's per-user data
// protection (CryptProtectData of the value's UTF-8, no extra entropy), which
// checks the data's integrity; LastError then holds the system's reason when
// Protect fails.
//
// Ownership: the caller owns the protector. Thread: one caller at a time.
// Failure: Protect answers an empty text when no key can be had (the caller
// then stores nothing rather than the clear value).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvex::demo {

class TProtector {
public:
    virtual ~TProtector() = default;
    virtual std::u16string Protect(std::u16string_view value) = 0;
    virtual std::optional<std::u16string> Unprotect(std::u16string_view stored) = 0;
    // Why the last Protect or Unprotect had no key to work with (for
    // example a key file that others may read); empty when it had one.
    virtual std::u16string LastError() const { return {}; }
};

// The current user's protector on this platform.
std::unique_ptr<TProtector> MakeUserProtector();

// Reads a stored protected value: the unprotected value, or the stored text
// itself when it cannot be unprotected.
std::u16string LoadProtected(TProtector& protector, std::u16string_view stored);

}  // namespace corvex::demo
