// CAES: the per-connection cipher. It turns a sack payload into an encrypted
// frame and back, with AES-128 in CBC mode.
//
// Frame of a payload of L bytes (T bytes in all, a multiple of 16; numbers
// little-endian; the whole frame is encrypted):
//   offset 0      4 bytes   stamp, different for every frame of this cipher
//   offset 4      L bytes   the payload
//   offset 4 + L  F bytes   zeros, F = (16 - (L + 9) % 16) % 16, so 0 to 15
//   offset T - 5  4 bytes   check word = stamp + kCheckWordAddend (mod 2^32)
//   offset T - 1  1 byte    F
// The key is the MD5 digest of the key text's bytes; the chaining value starts
// at the MD5 digest of kIvText for every frame. Peers of every build depend on
// these constants.
//
// Ownership and threads: one CAES per connection, owned by it and used only on
// the connection's thread (EncryptJar changes the stamp without a lock).
// Failure: Create gives no cipher for an empty key text (see there); DecryptJar
// gives false for a frame that is not genuine under this key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/aes.h"
#include "foundation/jar.h"

namespace corvex {

// Fixed values of the frame format.
inline constexpr std::string_view kIvText = "dovakelpsun";
inline constexpr std::uint32_t kCheckWordAddend = 0x9E3779B9;
inline constexpr std::size_t kFrameOverhead = 9;  // stamp, check word and fill count
inline constexpr std::string_view kMissingKeyText = "Missing key";

class CAES {
public:
    // The cipher for a key text: bytes of the 8-bit code page, counted (a 0x00
    // byte is part of the key). An empty key text gives no cipher (nullptr) and,
    // when `error` is given, sets it to kMissingKeyText ("Missing key"); callers
    // that must report it turn that into their own failure code.
    static std::unique_ptr<CAES> Create(std::string_view key_text, std::string_view* error = nullptr);

    CAES(const CAES&) = delete;
    CAES& operator=(const CAES&) = delete;

    // Replaces the payload in the jar by its encrypted frame, in place (the
    // jar grows by the frame's overhead). Cannot fail.
    void EncryptJar(TJar& jar);

    // Replaces an encrypted frame by its payload and gives true; gives false,
    // and empties the jar, for a frame whose length is not a positive multiple
    // of 16 (nothing is decrypted then), whose check word does not match the
    // stamp, or whose fill count exceeds what the frame holds. Reads and writes
    // only inside the jar, whatever it holds.
    bool DecryptJar(TJar& jar);

    // CBC in place from the fixed chaining value; act only when length is a
    // positive multiple of 16 and otherwise leave the buffer untouched.
    void EncryptCBC(void* buffer, std::size_t length) const;
    void DecryptCBC(void* buffer, std::size_t length) const;

private:
    CAES(const std::uint8_t key[16], std::uint32_t stamp_seed);

    TAes128 aes_;
    std::uint8_t iv_[16];
    // Seeded from the secure random generator and advanced by one per frame,
    // so no two frames of a connection share a stamp until it wraps.
    std::uint32_t stamp_;
};

}  // namespace corvex
