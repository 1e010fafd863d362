/*
 * Draws a random start index and rotates the visit list so that it begins at a given creation
 * number.
 */
#include "engine/serve_order.h"

#include <algorithm>
#include <random>

#include "platform/clock.h"

namespace corvex {

std::size_t RandomStartIndex(std::size_t count) {
    // Fairness only, not secrecy: a plain generator is enough.
    thread_local std::minstd_rand generator(static_cast<std::uint32_t>(platform::PerformanceCounter()));
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

void OrderFromStart(std::vector<TVisit>& visits, std::uint64_t start) {
    // Pipes at or after start get false and sort first by sequence, and the earlier ones follow:
    // sequences 2, 5, 9 with start 5 become 5, 9, 2.
    auto key = [start](const TVisit& visit) { return std::make_pair(visit.sequence < start, visit.sequence); };
    std::sort(visits.begin(), visits.end(), [&](const TVisit& a, const TVisit& b) { return key(a) < key(b); });
}

}  // namespace corvex
