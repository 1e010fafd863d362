// The order in which a pass serves pipes. The pass starts at a randomly drawn
// pipe and wraps from the last to the first, so no pipe is always the first to
// receive, frame and send. Only pipes that have work are visited; skipping the
// idle ones does not change the order of the others.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvex {

struct TVisit {
    std::uint64_t sequence;  // creation order of the pipe
    std::uint32_t handle;
};

// Uniform in 0 .. count - 1 from the engine thread's pseudo-random generator,
// seeded once from the clock. count must be above 0.
std::size_t RandomStartIndex(std::size_t count);

// Sorts visits so that the pipe created at `start` (or the first created after
// it) comes first, the later ones follow, then the earlier ones.
void OrderFromStart(std::vector<TVisit>& visits, std::uint64_t start);

}  // namespace corvex
