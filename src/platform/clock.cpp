/*
 * Lets TickCount return either the system clock or one process-wide manual value, which a single
 * live ManualClock sets and moves.
 */
#include "platform/clock.h"

#include <atomic>
#include <cassert>

#include "platform/system_clock.h"

namespace corvex::platform {
namespace {
std::atomic<bool> manual_active{false};
std::atomic<std::uint32_t> manual_now{0};
}  // namespace

std::uint32_t TickCount() {
    // The acquire load pairs with the constructor's release exchange, so a thread that sees the
    // flag also sees the start value stored before it.
    if (manual_active.load(std::memory_order_acquire)) return manual_now.load(std::memory_order_relaxed);
    return SystemTickCount();
}

ManualClock::ManualClock(std::uint32_t start) {
    manual_now.store(start, std::memory_order_relaxed);
    [[maybe_unused]] bool was_active = manual_active.exchange(true, std::memory_order_release);
    assert(!was_active && "only one ManualClock at a time");
}

ManualClock::~ManualClock() { manual_active.store(false, std::memory_order_release); }

void ManualClock::Set(std::uint32_t now) { manual_now.store(now, std::memory_order_relaxed); }

void ManualClock::Advance(std::uint32_t milliseconds) {
    // Unsigned addition wraps modulo 2^32, just as the real tick count does.
    manual_now.fetch_add(milliseconds, std::memory_order_relaxed);
}

std::uint32_t ManualClock::Now() const { return manual_now.load(std::memory_order_relaxed); }

}  // namespace corvex::platform
