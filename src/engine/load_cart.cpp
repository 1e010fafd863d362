// Cutting queued sacks into carts: flow control gives the room (the peer's
// window less what is in flight, then the rate cap), the cart writer cuts
// within it, and what it cut counts as in flight and toward the rate.
#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

void CPipe::LoadCart() {
    // The room depends on time only under a rate cap; this runs for every
    // cart, so the clock is read only then.
    const std::uint32_t now = Flow.RateCap() != 0 ? platform::TickCount() : 0;
    const std::size_t cut = CartWriter.Cut(Flow.Room(now), Cipher.get(), OutBytes);
    Flow.Cut(cut);
}

}  // namespace corvex
