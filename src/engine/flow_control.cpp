#include "engine/flow_control.h"

#include <algorithm>
#include <limits>

#include "engine/sack.h"

namespace corvex {

namespace {

// In flight follows the peer's reports; kept far from the limits of 64 bits so
// the room (2 x window - in flight) never overflows.
constexpr std::int64_t kInFlightLimit = std::int64_t{1} << 40;

// Bulks that take longer than this shrink by half; from the next one down, by an eighth.
constexpr std::uint32_t kSlowBulkMs = 1110;
constexpr std::uint32_t kRatherSlowBulkMs = 556;
// Bulks faster than this double; from here up to kRatherSlowBulkMs they grow by an eighth.
constexpr std::uint32_t kSteadyBulkMs = 277;
// However small the rate budget left, a cut may still take this much.
constexpr std::int64_t kSmallestRateRoom = 4;

std::int64_t ClampInFlight(std::int64_t value) { return std::clamp(value, -kInFlightLimit, kInFlightLimit); }

std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::int32_t TuneBulkSize(std::uint32_t ms_per_bulk, std::int32_t bulk) {
    if (ms_per_bulk > kSlowBulkMs) return bulk > kSmallestBulk ? bulk / 2 : 0;
    if (ms_per_bulk >= kRatherSlowBulkMs) return bulk > kSmallestBulk ? bulk - bulk / 8 : 0;
    if (bulk >= kLargestBulk) return 0;
    if (ms_per_bulk >= kSteadyBulkMs) return bulk + bulk / 8;
    return 2 * bulk;
}

TFlowReports CFlowControl::Received(std::int32_t cart_bytes, std::uint32_t now) {
    bulk_received_ = ClampToInt32(static_cast<std::int64_t>(bulk_received_) + cart_bytes);
    if (bulk_received_ < bulk_size_) return {};
    return Retune(now, ReportReceived(now));
}

TFlowReports CFlowControl::ReportReceived(std::uint32_t now) {
    last_report_time_ = now;
    TFlowReports reports;
    reports.Add(kSackDoneBulk, bulk_received_);
    bulk_received_ = 0;
    return reports;
}

TFlowReports CFlowControl::Retune(std::uint32_t now, TFlowReports reports) {
    const std::uint32_t ms_per_bulk = TicksSince(last_bulk_time_, now);
    last_bulk_time_ = now;
    const std::int32_t tuned = TuneBulkSize(ms_per_bulk, bulk_size_);
    if (tuned == 0) return reports;
    bulk_size_ = tuned;
    reports.Add(kSackBulkSize, tuned);
    return reports;
}

TFlowReports CFlowControl::CheckIdle(std::uint32_t now) {
    if (!IdleReportDeadline().Reached(now)) return {};
    TFlowReports reports = ReportReceived(now);
    if (bulk_size_ <= kSmallestBulk) return reports;
    bulk_size_ /= 2;
    reports.Add(kSackBulkSize, bulk_size_);
    return reports;
}

void CFlowControl::PeerDoneBulk(std::int32_t bytes) { in_flight_ = ClampInFlight(in_flight_ - bytes); }

void CFlowControl::PeerRateLimit(std::int32_t rate) {
    rate_cap_ = rate;
    rate_bytes_ = 0;
}

std::int64_t CFlowControl::Room(std::uint32_t now) {
    return CapByRate((2 * static_cast<std::int64_t>(send_window_) - in_flight_) / 2, now);
}

void CFlowControl::Cut(std::size_t cart_bytes) {
    const auto bytes = static_cast<std::int64_t>(std::min<std::size_t>(cart_bytes, kInFlightLimit));
    in_flight_ = ClampInFlight(in_flight_ + bytes);
    rate_bytes_ += static_cast<std::uint32_t>(cart_bytes);
}

std::int64_t CFlowControl::CapByRate(std::int64_t value, std::uint32_t now) {
    if (rate_cap_ == 0) return value;
    if (TicksSince(rate_window_start_, now) > kRateWindowMs) {
        rate_window_start_ = now;
        rate_bytes_ = 0;
    }
    // 64 bits: a peer's rate and the bytes counted may be anything.
    const std::int64_t cap = (static_cast<std::int64_t>(rate_cap_) - static_cast<std::int64_t>(rate_bytes_)) / 2;
    if (value < cap) return value;
    return std::max(cap, kSmallestRateRoom);
}

void CFlowControl::AwaitOkay(std::int32_t code, std::size_t size, std::uint32_t now) {
    okays_.push_back({code, ClampToInt32(static_cast<std::int64_t>(size)), now});
}

std::int32_t CFlowControl::AwaitedCount(std::int32_t code) const {
    const auto count = std::count_if(okays_.begin(), okays_.end(),
                                     [&](const TOkay& okay) { return code == kEveryCode || okay.Code == code; });
    return ClampToInt32(count);
}

std::int32_t CFlowControl::AwaitedSize(std::int32_t code) const {
    // Many large packets may wait: the sum is taken in 64 bits.
    std::int64_t size = 0;
    for (const TOkay& okay : okays_)
        if (code == kEveryCode || okay.Code == code) size += okay.Size;
    return ClampToInt32(size);
}

bool CFlowControl::ConfirmOkay(std::int32_t code) {
    auto waiting = std::find_if(okays_.begin(), okays_.end(), [&](const TOkay& okay) { return okay.Code == code; });
    if (waiting == okays_.end()) return false;
    okays_.erase(waiting);
    return true;
}

}  // namespace corvex
