// CCartReader: received bytes in, whole carts out.
//
// The stream is a sequence of carts (layout in cart.h), each found by its
// marker. Bytes in front of a marker are skipped, so the stream
// resynchronises on the next one. Bytes that cannot begin a marker are
// dropped as they are scanned (only the last three, which may be a marker's
// beginning, are kept), so a flood of garbage costs linear time and memory
// bounded by the cart length bound.
//
// Bounds, given with each call because they depend on the pipe's state
// (TCartLimits): a length field below 4 or above `max_cart_length` refuses
// the stream; so do more than `max_bytes_without_marker` bytes in a row with
// no marker, counted as they arrive (not only once a marker is found).
//
// Use: feed received bytes (Append, or PrepareAppend and CommitAppend for a
// receive straight into the buffer), then call Next until it stops giving
// carts; after each cart, Consume it. A refusal is final: the reason stays
// and Next gives nothing more.
//
// Ownership: holds the received bytes not yet consumed. Thread: one thread
// at a time. Failure: no exceptions beyond allocation; refusals by reason.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/cart.h"
#include "engine/drop_reason.h"
#include "foundation/jar.h"

namespace corvex {

struct TCartLimits {
    std::size_t max_cart_length;           // largest length field accepted
    std::size_t max_bytes_without_marker;  // garbage tolerated in a row
};

class CCartReader {
public:
    enum class TStatus { kCart, kNeedMore, kRefused };

    void Append(const std::uint8_t* bytes, std::size_t count);
    // Room for `count` more bytes at the end, for a receive to fill; then
    // CommitAppend with how many it filled (0 to count).
    std::uint8_t* PrepareAppend(std::size_t count);
    void CommitAppend(std::size_t filled);

    // Finds the next whole cart. kCart fills `cart` (valid until the next
    // Append, PrepareAppend or Consume); the cart stays at the front until
    // Consume. kNeedMore: no whole cart yet. kRefused: see Refusal().
    TStatus Next(const TCartLimits& limits, TCartView& cart);
    // Drops the cart the last Next returned.
    void Consume();

    // Why the stream was refused (kNone while it is not).
    TDropReason Refusal() const { return refusal_; }
    // Bytes skipped in front of the marker of the cart (or cart head) the
    // last Next found; 0 when it followed the previous cart directly.
    std::size_t SkippedBeforeMarker() const { return skipped_; }
    // Received bytes held: the unconsumed carts and at most three bytes of a
    // possible marker.
    std::size_t HeldBytes() const { return bytes_.size(); }
    // Bytes dropped since the last marker, toward the bound.
    std::size_t BytesWithoutMarker() const { return without_marker_; }

private:
    TStatus Refuse(TDropReason reason);

    TJar bytes_;
    std::size_t without_marker_ = 0;
    std::size_t skipped_ = 0;
    std::size_t pending_ = 0;  // wire size of the cart Next returned, until Consume
    std::size_t prepared_ = 0;
    TDropReason refusal_ = TDropReason::kNone;
};

}  // namespace corvex
