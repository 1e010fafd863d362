// Cutting queued sacks into carts: flow control gives the room (the peer's
// window less what is in flight, then the rate cap), the cart writer cuts
// within it, and what it cut counts as in flight and toward the rate.
#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

void CPipe::LoadCart() {
    const std::size_t cut = CartWriter.Cut(Flow.Room(platform::TickCount()), Cipher.get(), OutBytes);
    Flow.Cut(cut);
}

}  // namespace corvex
