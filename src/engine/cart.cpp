/*
 * Builds one cart: the 13-byte head, then the chunk.
 */
#include "engine/cart.h"

namespace corvex {

// The length field counts the 4-byte code too, so a 10-byte chunk stores 14.
void AppendCart(TJar& out, std::uint8_t flags, std::int32_t code, const std::uint8_t* chunk, std::size_t count) {
    std::uint8_t head[kCartHeadSize];
    StoreLe32(head, kCartMarker);
    head[4] = flags;
    StoreLe32(head + 5, static_cast<std::uint32_t>(4 + count));
    StoreLe32(head + 9, static_cast<std::uint32_t>(code));
    out.append(head, kCartHeadSize);
    out.append(chunk, count);
}

}  // namespace corvex
