// A sack: one message between two engines, a 32-bit code and a payload of
// fields. Owned by exactly one place at a time: a pipe's send queue (possibly
// chained behind an earlier sack with the same code), a pipe's list of partly
// received sacks, or the engine's delivery queue once it is complete.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/jar.h"

namespace corvex {

struct TSack {
    TSack() = default;
    TSack(TSack&&) = default;
    TSack& operator=(TSack&&) = default;
    // Frees the chain behind this sack one by one: a host may queue hundreds
    // of thousands of packets of one code, and freeing them recursively would
    // overflow the stack.
    ~TSack() {
        std::unique_ptr<TSack> next = std::move(Next);
        while (next) next = std::move(next->Next);
    }

    // A later sack with the same code, queued behind this one on the sending
    // side; freed with this sack.
    std::unique_ptr<TSack> Next;
    // The receiver is to acknowledge this sack.
    bool NeedOkay = false;
    // The pipe through which a relayed sack entered the relaying engine; 0 when
    // the sack was not relayed.
    std::uint32_t Origin = 0;
    std::int32_t Code = 0;
    // Bytes of Data already cut into carts.
    std::uint32_t Loaded = 0;
    // The payload; on the sending side, after the first cut, the transformed
    // payload that the carts carry.
    TJar Data;
    // 4-byte little-endian pipe handles to relay this sack to; empty when none.
    TJar Bonds;

    // --- bookkeeping of the sending pipe ---
    // Bytes this sack counts against the pipe's bound on queued engine sacks
    // (0 for the host's packets); given back when its last piece is cut.
    std::size_t Charged = 0;
};

// Codes of application sacks are the application's code plus this offset;
// their okays carry the negated value.
inline constexpr std::int32_t kUserSackCodeOffset = 1000;
// Application codes run from 0 to 2^31 - 1001, so that code + 1000 stays a
// positive 32-bit value; anything else would reach the peer as one of the
// engine's own codes or as an okay.
inline constexpr std::int32_t kMaxApplicationCode = 2147482647;

// Sack codes of the engine's own messages.
enum TSackCode : std::int32_t {
    kSackDoneBulk = 1,
    kSackBulkSize = 2,
    kSackRateLimit = 3,
    kSackFinish = 4,
    kSackNeedSecurity = 10,
    kSackHaveSecurity = 11,
    kSackNeedKey = 12,
    kSackHaveKey = 13,
    kSackNeedSecretHead = 14,
    kSackHaveSecretHead = 15,
    kSackNeedSecretTail = 16,
    kSackHaveSecretTail = 17,
    kSackNeedProof = 20,
    kSackHaveProof = 21,
    kSackNeedSession = 22,
    kSackHaveSession = 23,
    kSackNeedPassword = 24,
    kSackHavePassword = 25,
};
// Sacks with a code above this travel encrypted when the pipe has a cipher.
inline constexpr std::int32_t kLastClearSackCode = 21;

inline bool IsHandshakeCode(std::int32_t code) {
    return (code >= kSackNeedSecurity && code <= kSackHaveSecretTail) ||
           (code >= kSackNeedProof && code <= kSackHavePassword);
}

// Takes the whole content out of a jar, leaving it empty (a moved-from jar is
// not guaranteed to be empty).
inline TJar TakeJar(TJar& jar) {
    TJar taken;
    std::swap(taken, jar);
    return taken;
}

}  // namespace corvex
