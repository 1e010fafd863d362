// Randomness from the operating system's secure generator (getrandom on Linux,
// BCryptGenRandom on Windows). Any thread; never blocks once the system pool is
// initialised. Failure of the system generator is treated as fatal (std::abort):
// continuing with predictable keys or challenges would be worse than stopping.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace corvex::platform {

void SecureRandomBytes(void* out, std::size_t count);

// A random (version 4) GUID in its memory order: Data1 (4 bytes), Data2 and
// Data3 (2 bytes each) little-endian, then the 8 bytes of Data4. The version
// nibble is the high nibble of byte 7; the variant bits 10 are the top of byte 8.
using Guid = std::array<std::uint8_t, 16>;
Guid NewGuidV4();

}  // namespace corvex::platform
