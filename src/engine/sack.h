// A sack: one message between two engines, a 32-bit code and a payload of
// fields. Owned by exactly one place at a time: a pipe's send queue (possibly
// chained behind an earlier sack with the same code), a pipe's list of partly
// received sacks, or the engine's delivery queue once it is complete.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/jar.h"

namespace corvex {

struct TSack {
    // A later sack with the same code, queued behind this one on the sending
    // side; freed with this sack.
    std::unique_ptr<TSack> Next;
    // The receiver is to acknowledge this sack.
    bool NeedOkay = false;
    // The pipe through which a relayed sack entered the relaying engine; 0 when
    // the sack was not relayed.
    std::uint32_t Origin = 0;
    // Tick when cutting into carts started; 0 before.
    std::uint32_t LoadStart = 0;
    std::int32_t Code = 0;
    // Bytes of Data already cut into carts.
    std::uint32_t Loaded = 0;
    // The payload; on the sending side, after the first cut, the transformed
    // payload that the carts carry.
    TJar Data;
    // 4-byte little-endian pipe handles to relay this sack to; empty when none.
    TJar Bonds;
};

// Codes of application sacks are the application's code plus this offset;
// their okays carry the negated value.
inline constexpr std::int32_t kUserSackCodeOffset = 1000;

}  // namespace corvex
