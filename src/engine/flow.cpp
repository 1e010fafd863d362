// Flow control between the two ends of a pipe. The receiver reads its socket
// in chunks of its bulk size and reports each full bulk of received cart bytes
// (DoneBulk); the sender counts cart bytes in flight and cuts new carts only
// within a room derived from the peer's bulk size. The receiver retunes its
// bulk from how fast bulks arrive and tells the sender (BulkSize).
//
// Cart bytes are whole carts, head included, counted alike on both ends.
// Values from the peer are taken as they are, but all arithmetic on them runs
// in 64 bits and is clamped, so no report can overflow a counter.
#include <algorithm>

#include "engine/bulk.h"
#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

namespace {

// InFlight follows the peer's reports; kept far from the limits of 64 bits so
// the room (2 x window - in flight) never overflows.
constexpr std::int64_t kInFlightLimit = std::int64_t{1} << 40;

}  // namespace

void CPipe::SendFlowReport(std::int32_t code, std::int32_t value) {
    TJar payload;
    JarPutInteger(payload, value);
    PostSack(code, std::move(payload));
}

void CPipe::CheckDoneBulk(std::int32_t cart_bytes) {
    const std::int64_t received = static_cast<std::int64_t>(BulkReceived) + cart_bytes;
    BulkReceived = static_cast<std::int32_t>(std::min<std::int64_t>(received, INT32_MAX));
    if (BulkReceived < BulkSize) return;
    SendDoneBulk();
    CheckBusyCart();
}

void CPipe::SendDoneBulk() {
    LastDoneBulkTime = platform::TickCount();
    SendFlowReport(kSackDoneBulk, BulkReceived);
    BulkReceived = 0;
}

void CPipe::CheckBusyCart() {
    const std::uint32_t now = platform::TickCount();
    TimePerBulk = TicksSince(LastBulkTime, now);
    LastBulkTime = now;
    const std::int32_t tuned = TuneBulkSize(TimePerBulk, BulkSize);
    if (tuned == 0) return;
    SetBulkSize(tuned);
    SendFlowReport(kSackBulkSize, tuned);
}

void CPipe::CheckIdleCart() {
    if (!IdleReportDeadline().Reached(platform::TickCount())) return;
    // Reports whatever has arrived (possibly nothing), so a sender waiting for
    // room is never left hanging on a bulk that will not fill.
    SendDoneBulk();
    if (BulkSize <= kSmallestBulk) return;
    SetBulkSize(BulkSize / 2);
    SendFlowReport(kSackBulkSize, BulkSize);
}

void CPipe::RecvDoneBulk(std::int32_t bytes) {
    InFlight = std::clamp<std::int64_t>(InFlight - bytes, -kInFlightLimit, kInFlightLimit);
}

void CPipe::RecvBulkSize(std::int32_t bytes) { SetSendWindow(bytes); }

void CPipe::RecvRateLimit(std::int32_t rate) {
    PeerRate = rate;
    UpdateRateLimit();
}

}  // namespace corvex
