// Framing: received bytes become carts, and carts pieces of sacks. Bytes in
// front of a marker are dropped, so the stream resynchronises on the next one.
#include "engine/cart.h"
#include "engine/mill.h"
#include "foundation/errors.h"

namespace corvex {

void CPipe::SplitCarts() {
    MoreToFrame = false;
    std::size_t completed = 0;
    // Each cart may end the pipe (a refused cart, a peer over a bound).
    const bool granted = State == kPipeEstablished;
    const std::size_t max_without_marker = granted ? kMaxBytesWithoutMarker : kMaxHandshakeBytesWithoutMarker;
    const std::size_t max_length = granted ? kMaxCartLength : kMaxHandshakeCartLength;
    while (InBytes.size() >= kCartMarkerSize && State < kPipeFinishing) {
        const std::int64_t marker = JarFindMarker(InBytes, kCartMarker);
        // What cannot begin a marker is dropped now, so the next pass never
        // scans it again; the last three bytes may be a marker's beginning.
        const std::size_t garbage = marker < 0 ? InBytes.size() - (kCartMarkerSize - 1) : std::size_t(marker);
        BytesWithoutMarker += garbage;
        InBytes.drop_front(garbage);
        if (BytesWithoutMarker + (marker < 0 ? InBytes.size() : 0) > max_without_marker) {
            Refuse(kInvalidData);
            return;
        }
        if (marker < 0) return;
        BytesWithoutMarker = 0;
        if (InBytes.size() < kCartPrefixSize) return;
        const std::uint8_t flags = InBytes[4];
        const std::uint32_t length = LoadLe32(InBytes.data() + 5);
        if (length < 4 || length > max_length) {
            Refuse(kInvalidData);
            return;
        }
        if (InBytes.size() < kCartPrefixSize + length) return;
        if (completed == kMaxSacksPerPass) {
            MoreToFrame = true;  // a whole cart waits: the next pass frames it
            return;
        }
        // The body stays in InBytes until PullSack has taken its piece.
        const bool done = PullSack(InBytes.data() + kCartPrefixSize, length, flags);
        InBytes.drop_front(kCartPrefixSize + length);
        // Flow control counts the cart with its whole size (flow.cpp); the
        // length is bounded by kMaxCartLength, so the sum fits.
        CheckDoneBulk(static_cast<std::int32_t>(kCartPrefixSize + length));
        if (done) ++completed;
    }
}

}  // namespace corvex
