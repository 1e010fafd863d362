// Local time of the simulated build, from the simulated clock: the date an
// accepter writes into its grant then replays with the seed.
#include <cstdio>

#include "platform/civil_days.h"
#include "platform/text.h"
#include "sim/network.h"

namespace corvex::platform {
namespace {
constexpr std::uint64_t kMsPerDay = 86'400'000;
}

std::string LocalTimeText() {
    const std::uint64_t seconds = sim::TNetwork::Current().NowMs() / 1000 % 86400;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    return text;
}

double LocalDateTimeDays() {
    const std::uint64_t now = sim::TNetwork::Current().NowMs();
    // A fixed first day; the simulated clock counts from it.
    const auto day = static_cast<int>(1 + now / kMsPerDay % 28);
    return DaysSince1899(2026, 1, day, static_cast<std::int64_t>(now % kMsPerDay));
}

}  // namespace corvex::platform
