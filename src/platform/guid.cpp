#include "platform/random.h"

namespace corvex::platform {

Guid NewGuidV4() {
    Guid guid;
    SecureRandomBytes(guid.data(), guid.size());
    // Data3 is stored little-endian, so its high nibble (the version) is byte 7.
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);
    return guid;
}

}  // namespace corvex::platform
