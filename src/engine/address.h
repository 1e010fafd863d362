// IPv4 addresses as the engine writes and reads them: dotted text and host
// names. Addresses are host byte order (a.b.c.d is a << 24 | ... | d).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace corvex {

// Longest host text handed to the resolver.
inline constexpr std::size_t kMaxHostText = 256;

// Optional spaces, four decimal numbers each below 256 joined by single dots,
// optional spaces. Nothing else may stand before the first number; every dot
// is followed by a digit. The parse stops at 256 and so never wraps.
bool IsDottedQuad(std::string_view text, std::uint32_t* address = nullptr);

std::string DottedAddress(std::uint32_t address);

// 0 and the address, or a failure code: 2 (unknown) for an empty text, one
// longer than kMaxHostText (no lookup is made) and the address 0.0.0.0; the
// resolver's socket error number (11001 ...) when a name does not resolve.
std::int32_t ResolveHost(std::string_view text, std::uint32_t& address);

}  // namespace corvex
