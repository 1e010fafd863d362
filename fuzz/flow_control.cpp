// Flow control on an arbitrary sequence of steps and peer reports: each step
// is one byte that picks it and four bytes of value (the time advances by the
// value's low bits on every step). Checks that the bulk stays within its
// bounds, that reports say what the unit now holds, that the rate cap bounds
// the room, and that okays are confirmed exactly as often as awaited; UBSan
// catches any arithmetic on peer values that overflows.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/flow_control.h"
#include "engine/sack.h"

using namespace corvex;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckReports(const TFlowReports& reports, const CFlowControl& flow) {
    bool first = true;
    for (const TFlowReport& report : reports) {
        // A done-bulk report comes first and counts bytes; a size report names the new bulk.
        if (first) Check(report.code == kSackDoneBulk && report.value >= 0);
        if (!first) Check(report.code == kSackBulkSize && report.value == flow.BulkSize());
        first = false;
    }
    Check(flow.BulkSize() >= kSmallestBulk / 2 && flow.BulkSize() < 2 * kLargestBulk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CFlowControl flow;
    std::map<std::int32_t, std::size_t> awaited;  // code -> packets awaiting an okay
    std::size_t awaited_total = 0;
    std::uint32_t now = 0;
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        std::int32_t value = 0;
        std::memcpy(&value, data + at + 1, sizeof value);
        now += static_cast<std::uint32_t>(value) & 0x3FFF;
        switch (data[at] % 9) {
            case 0: CheckReports(flow.Received(value & 0x7FFFFFFF, now), flow); break;
            case 1: CheckReports(flow.CheckIdle(now), flow); break;
            case 2: flow.PeerDoneBulk(value); break;
            case 3: flow.SetSendWindow(value); break;
            case 4: flow.PeerRateLimit(value); break;
            case 5: {
                const std::int64_t room = flow.Room(now);
                if (flow.RateCap() != 0) Check(room <= std::max<std::int64_t>(flow.RateCap() / 2, 4));
                flow.Cut(static_cast<std::size_t>(std::clamp<std::int64_t>(room, 4, std::int64_t{1} << 21)));
                break;
            }
            case 6: {
                const std::int64_t free_room = flow.FreeRoom(now);
                if (flow.RateCap() != 0) Check(free_room <= std::max<std::int64_t>(flow.RateCap() / 2, 4));
                break;
            }
            case 7:
                flow.AwaitOkay(value % 4, static_cast<std::uint32_t>(value) >> 8, now);
                ++awaited[value % 4];
                ++awaited_total;
                break;
            default: {
                const bool confirmed = flow.ConfirmOkay(value % 4);
                Check(confirmed == (awaited[value % 4] > 0));
                if (confirmed) --awaited[value % 4], --awaited_total;
                break;
            }
        }
        Check(flow.Okays().size() == awaited_total);
        Check(flow.InFlight() >= -(std::int64_t{1} << 40) && flow.InFlight() <= (std::int64_t{1} << 40));
    }
    return 0;
}
