/*
 * Derives every POSIX time value from CLOCK_MONOTONIC nanoseconds; the performance counter is that
 * count itself, at 1e9 per second.
 */
#include <time.h>

#include "platform/clock.h"
#include "platform/system_clock.h"

namespace corvex::platform {
namespace {
std::uint64_t MonotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}
}  // namespace

// Dropping the high bits of the millisecond count gives the wrapping 32-bit tick.
std::uint32_t SystemTickCount() { return static_cast<std::uint32_t>(MonotonicNanoseconds() / 1'000'000u); }

std::uint64_t PerformanceCounter() { return MonotonicNanoseconds(); }
std::uint64_t PerformanceFrequency() { return 1'000'000'000u; }

void Sleep(std::uint32_t milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000L};
    // An interrupted nanosleep leaves the time still remaining in ts, so the loop sleeps only that
    // remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

}  // namespace corvex::platform
