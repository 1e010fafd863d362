// The send-rate cap of a pipe: at most the effective rate in cart bytes per
// one-second window, handed out as half of what remains of the window's budget
// per pass, so a window's bytes spread over its passes.
#include <algorithm>

#include "engine/bulk.h"
#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

void CPipe::UpdateRateLimit() {
    // Only the peer sets a cap (0: none); a new cap starts a fresh window.
    EffectiveRate = PeerRate;
    RateBytes = 0;
}

std::int64_t CPipe::LimitPipeRate(std::int64_t value) {
    if (EffectiveRate == 0) return value;
    const std::uint32_t now = platform::TickCount();
    if (TicksSince(RateWindowStart, now) > kRateWindowMs) {
        RateWindowStart = now;
        RateBytes = 0;
    }
    // 64 bits: a peer's rate and the bytes counted may be anything.
    const std::int64_t cap = (static_cast<std::int64_t>(EffectiveRate) - static_cast<std::int64_t>(RateBytes)) / 2;
    if (value < cap) return value;
    return cap <= 4 ? 4 : cap;
}

}  // namespace corvex
