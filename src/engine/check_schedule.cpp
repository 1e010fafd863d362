/*
 * Keeps pipe checks in a min-heap ordered by due time, on a 64-bit clock built from the wrapping
 * 32-bit tick.
 */
#include "engine/check_schedule.h"

#include <algorithm>

namespace corvex {

namespace {

// A greater-than comparator turns the std heap into a min-heap.
bool Later(const TCheck& a, const TCheck& b) { return a.due > b.due; }

}  // namespace

std::uint64_t TCheckSchedule::Now(std::uint32_t tick) {
    if (!started_) {
        started_ = true;
        now_ = tick;
    } else {
        // The difference is unsigned: tick 5 after 0xFFFFFFFE adds 7.
        now_ += static_cast<std::uint32_t>(tick - last_tick_);
    }
    last_tick_ = tick;
    return now_;
}

void TCheckSchedule::Add(std::uint64_t due, std::uint32_t handle) {
    heap_.push_back({due, handle});
    std::push_heap(heap_.begin(), heap_.end(), Later);
}

bool TCheckSchedule::TakeDue(std::uint64_t now, TCheck& check) {
    if (heap_.empty() || heap_.front().due > now) return false;
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    check = heap_.back();
    heap_.pop_back();
    return true;
}

}  // namespace corvex
