// Tick arithmetic that survives the 32-bit wrap of the millisecond counter
// (every 49.7 days): a moment is never compared with another, only the unsigned
// time elapsed since a start is compared with a span.
#pragma once
#include <cstdint>

namespace corvex {

inline std::uint32_t TicksSince(std::uint32_t start, std::uint32_t now) { return now - start; }

struct TDeadline {
    std::uint32_t Start = 0;
    std::uint32_t Span = 0;  // 0: due at once

    void Set(std::uint32_t now, std::uint32_t span) {
        Start = now;
        Span = span;
    }
    // The deadline has come (now >= start + span).
    bool Reached(std::uint32_t now) const { return TicksSince(Start, now) >= Span; }
    // The deadline lies strictly in the past (now > start + span).
    bool Passed(std::uint32_t now) const { return TicksSince(Start, now) > Span; }
    // Milliseconds from now until Reached, 0 once it is.
    std::uint32_t Remaining(std::uint32_t now) const {
        const std::uint32_t elapsed = TicksSince(Start, now);
        return elapsed >= Span ? 0 : Span - elapsed;
    }
};

}  // namespace corvex
