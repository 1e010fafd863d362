// MD5 (RFC 1321) in the two forms the library uses. Pure functions, any thread.
// The working state is wiped once the digest is out, since it is derived from
// key texts and passwords.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvex {

// The 16 raw digest bytes of `bytes`; an EMPTY input gives an EMPTY result (no
// digest is computed): callers treat the empty string as "no value".
std::string MD5String(std::string_view bytes);

// Always a digest, the empty message included; writes 16 bytes to `digest`.
void MD5Buffer(const void* data, std::size_t length, std::uint8_t digest[16]);

}  // namespace corvex
