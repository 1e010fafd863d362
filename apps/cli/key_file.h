// The key pair file of corvex-cli: a text file, written with owner-only
// permissions, holding the Base64 key texts the library exchanges:
//
//   # corvex key pair: keep this file private
//   fingerprint: <24 characters, for the peers' trust lists>
//   public-key: <Base64 of the raw public key>
//   private-key: <Base64 of the raw private key>
//
// Lines starting with '#' and blank lines are ignored; the fingerprint line is
// informative (it is recomputed when read). A file holding only a public-key
// line is a peer's public key, enough for `fingerprint`.
//
// The private key text and every text that holds it (the file's contents) are
// secrets: read through a wiped buffer, held in TSecretBytes.
#pragma once
#include <string>
#include <string_view>

#include "library/secrets.h"

namespace corvex::cli {

struct KeyPairTexts {
    std::string publicKey;    // Base64
    TSecretBytes privateKey;  // Base64; empty in a public-key-only file
};

TSecretBytes FormatKeyFile(const KeyPairTexts& keys, const std::string& fingerprint);

// False with `error` for a file that cannot be read or holds no public key.
// A file that is just one Base64 line is taken as a public key.
bool ReadKeyFile(const std::string& path, KeyPairTexts& keys, std::string& error);
bool ParseKeyFile(std::string_view text, KeyPairTexts& keys, std::string& error);

}  // namespace corvex::cli
