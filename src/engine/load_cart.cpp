// Cutting queued sacks into carts: flow control gives the room (the peer's
// window less what is in flight, then the rate cap), the cart writer cuts
// within it, and what it cut counts as in flight and toward the rate.
#include <algorithm>

#include "engine/mill.h"

namespace corvex {

namespace {

// InFlight moves with values from the peer; clamping keeps the room's
// arithmetic far from overflow whatever they were.
constexpr std::int64_t kInFlightBound = std::int64_t{1} << 40;

}  // namespace

void CPipe::LoadCart() {
    const std::int64_t in_flight = std::clamp<std::int64_t>(InFlight, -kInFlightBound, kInFlightBound);
    std::int64_t room = (2 * static_cast<std::int64_t>(SendWindow) - in_flight) / 2;
    // Rate cap: a peer's RateLimit lowers the room (flow control, rate.cpp).
    room = LimitPipeRate(room);
    const std::size_t cut = CartWriter.Cut(room, Cipher.get(), OutBytes);
    InFlight = in_flight + static_cast<std::int64_t>(cut);
    RateBytes += static_cast<std::uint32_t>(cut);
}

}  // namespace corvex
