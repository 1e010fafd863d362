// Reading every 32-bit field of a payload from the front, one by one, must cost
// the same per field whatever the payload size (no quadratic copying).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "foundation/jar.h"
#include "platform/clock.h"

using namespace corvex;

namespace {

double NanosecondsPerField(std::size_t payload_bytes) {
    TJar payload;
    for (std::size_t i = 0; i < payload_bytes / 4; ++i) JarPutInteger(payload, static_cast<std::int32_t>(i));
    TJar jar = payload;
    std::uint64_t start = platform::PerformanceCounter();
    std::int64_t sum = 0;
    while (!jar.empty()) sum += JarTakeInteger(jar);
    std::uint64_t ticks = platform::PerformanceCounter() - start;
    if (sum == 42) std::puts("");  // keeps the loop from being optimised away
    return 1e9 * double(ticks) / double(platform::PerformanceFrequency()) / double(payload_bytes / 4);
}

}  // namespace

int main() {
    const std::size_t sizes[] = {1 << 10, 64 << 10, 1 << 20, 16 << 20};
    std::printf("%-10s %14s\n", "payload", "ns per field (median of 9)");
    for (std::size_t size : sizes) {
        std::vector<double> runs;
        for (int r = 0; r < 9; ++r) runs.push_back(NanosecondsPerField(size));
        std::nth_element(runs.begin(), runs.begin() + 4, runs.end());
        std::printf("%-10zu %14.2f\n", size, runs[4]);
    }
}
