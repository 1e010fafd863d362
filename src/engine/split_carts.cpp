// Framing: the pipe feeds its received bytes to the cart reader and each cart
// to the sack assembler (PullSack). Bounds depend on the pipe's state: before
// the session stands, a peer has sent only small handshake sacks.
#include "engine/cart_reader.h"
#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

namespace {

TCartLimits LimitsOf(const CPipe& pipe) {
    if (pipe.GetState() == kPipeEstablished) return {kMaxCartLength, kMaxBytesWithoutMarker};
    return {kMaxHandshakeCartLength, kMaxHandshakeBytesWithoutMarker};
}

}  // namespace

void CPipe::SplitCarts() {
    MoreToFrame = false;
    std::size_t completed = 0;
    const TCartLimits limits = LimitsOf(*this);
    // One clock read per call, not per cart: bulk timing needs milliseconds.
    const std::uint32_t now = platform::TickCount();
    // Each cart may end the pipe (a refused cart, a peer over a bound).
    while (State < kPipeFinishing) {
        TCartView cart;
        const CCartReader::TStatus status = CartReader.Next(limits, cart);
        if (CartReader.SkippedBeforeMarker() != 0)
            TraceDrop(TDropReason::kBytesBeforeMarker, std::to_string(CartReader.SkippedBeforeMarker()) + " bytes");
        if (status == CCartReader::TStatus::kRefused) {
            RefuseInput(CartReader.Refusal());
            return;
        }
        if (status == CCartReader::TStatus::kNeedMore) return;
        if (completed == kMaxSacksPerPass) {
            MoreToFrame = true;  // a whole cart waits: the next pass frames it
            return;
        }
        const bool done = PullSack(cart);
        CartReader.Consume();
        // Flow control counts the cart with its whole size; the length is
        // bounded by kMaxCartLength, so it fits.
        SendFlowReports(Flow.Received(static_cast<std::int32_t>(cart.wire_size), now));
        if (done) ++completed;
    }
}

}  // namespace corvex
