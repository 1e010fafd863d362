// When the pass looks at a pipe's deadlines next. Only pipes whose check has
// come due are looked at, so a pass over many idle pipes costs nothing until
// one of their deadlines (the handshake limit, the idle bulk report, the end
// of finishing) can have passed.
//
// A check that comes early is harmless: the pass tests the pipe's real
// deadline and schedules the next check. A check may therefore only ever be
// moved earlier, never later; a deadline that moved later is found when the
// earlier check comes. A check that comes late would be a missed time-out.
//
// Thread: the engine's thread only.
#pragma once
#include <cstdint>
#include <vector>

namespace corvex {

// No check scheduled.
inline constexpr std::uint64_t kNoCheck = ~std::uint64_t{0};

struct TCheck {
    std::uint64_t due;  // milliseconds on the schedule's own clock (see Now)
    std::uint32_t handle;
};

class TCheckSchedule {
public:
    // The 32-bit tick extended to 64 bits, so due times can be ordered across
    // the wrap of the tick counter. Each step forward is the unsigned distance
    // from the previous tick, as deadlines measure it.
    std::uint64_t Now(std::uint32_t tick);
    void Add(std::uint64_t due, std::uint32_t handle);
    // Takes the earliest check due at `now` into `check`; false when none is.
    bool TakeDue(std::uint64_t now, TCheck& check);

private:
    std::vector<TCheck> heap_;  // earliest first
    std::uint32_t last_tick_ = 0;
    std::uint64_t now_ = 0;
    bool started_ = false;
};

}  // namespace corvex
