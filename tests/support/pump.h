// Message pumping for tests: everything an engine does happens in messages
// dispatched on its thread, so tests dispatch until the condition they wait
// for holds, bounded by a deadline in real time (never by counting passes).
// The deadline uses the performance counter, so it runs even while a test has
// taken the tick clock over with ManualClock. Header-only, so that the shared
// support library needs nothing beyond what every test program links.
#pragma once
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/message_queue.h"

namespace corvex::testing {

inline std::uint64_t RealMilliseconds() {
    return platform::PerformanceCounter() / (platform::PerformanceFrequency() / 1000);
}

// Dispatches this thread's messages until done() holds (true) or deadline_ms
// of real time have passed (false).
inline bool PumpUntil(const std::function<bool()>& done, std::uint32_t deadline_ms = 5000) {
    const std::uint64_t start = RealMilliseconds();
    while (true) {
        platform::DispatchPending();
        if (done()) return true;
        if (RealMilliseconds() - start >= deadline_ms) return false;
        platform::Sleep(1);
    }
}

// Dispatches this thread's messages for about the given real time.
inline void PumpFor(std::uint32_t milliseconds) {
    PumpUntil([] { return false; }, milliseconds);
}

}  // namespace corvex::testing
