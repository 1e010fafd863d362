// Time as the engine sees it.
//
// Contract: every function here may be called from any thread and never blocks
// (except Sleep). The engine reads time only through TickCount(), so tests can
// take the clock over with ManualClock and move it by hand: a 30-second time-out
// is then tested by advancing the clock, not by waiting.
#pragma once
#include <cstdint>

namespace corvex::platform {

// Milliseconds of a monotonic clock as a 32-bit value that wraps (every 49.7 days).
// Elapsed time is always the unsigned difference now - start.
std::uint32_t TickCount();

// High-resolution counter and its frequency in counts per second.
std::uint64_t PerformanceCounter();
std::uint64_t PerformanceFrequency();

void Sleep(std::uint32_t milliseconds);

// While an instance lives, TickCount() returns the manual value instead of the
// real clock. Only one may exist at a time; meant for tests.
class ManualClock {
public:
    explicit ManualClock(std::uint32_t start = 1000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Set(std::uint32_t now);
    void Advance(std::uint32_t milliseconds);
    std::uint32_t Now() const;
};

}  // namespace corvex::platform
