// A small seeded generator for the simulation. Its sequence is fixed by this
// code alone (no standard distribution, whose results differ between library
// versions), so a seed replays the same run with any build of this program.
#pragma once
#include <cstdint>

namespace corvex::sim {

class TRng {
public:
    explicit TRng(std::uint64_t seed = 0) : state_(seed) {}

    // splitmix64: every seed, 0 included, gives a well-mixed stream.
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to bound - 1; 0 when bound is 0. The tiny modulo bias does not matter here.
    std::uint64_t Below(std::uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }
    // lowest to highest, both included.
    std::uint64_t Between(std::uint64_t lowest, std::uint64_t highest) {
        return lowest + Below(highest - lowest + 1);
    }
    // True with the chance per_mille / 1000.
    bool Chance(std::uint32_t per_mille) { return Below(1000) < per_mille; }

private:
    std::uint64_t state_;
};

}  // namespace corvex::sim
