#include <gtest/gtest.h>

#include <set>

#include "platform/clock.h"
#include "platform/random.h"

namespace corvex::platform {
namespace {

TEST(Guid, IsVersion4WithTheRfcVariantInMemoryOrder) {
    std::set<Guid> seen;
    for (int i = 0; i < 200; ++i) {
        Guid guid = NewGuidV4();
        EXPECT_EQ(guid[7] >> 4, 4);
        EXPECT_EQ(guid[8] >> 6, 2);
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(SecureRandom, FillsEveryByte) {
    // Each position of 64 draws of 32 bytes sees a nonzero byte (fails with odds 2^-512).
    std::uint8_t seen[32] = {};
    for (int round = 0; round < 64; ++round) {
        std::uint8_t bytes[32];
        SecureRandomBytes(bytes, sizeof bytes);
        for (int i = 0; i < 32; ++i) seen[i] |= bytes[i];
    }
    for (std::uint8_t b : seen) EXPECT_NE(b, 0);
}

TEST(ManualClock, TakesOverTheTickCountAndWraps) {
    {
        ManualClock clock(0xFFFFFFF0u);
        EXPECT_EQ(TickCount(), 0xFFFFFFF0u);
        clock.Advance(0x20);
        EXPECT_EQ(TickCount(), 0x10u);
        EXPECT_EQ(TickCount() - 0xFFFFFFF0u, 0x20u) << "elapsed is the unsigned difference";
    }
    // The real clock is back: it moves on its own (coarsely on some systems).
    std::uint32_t before = TickCount();
    for (int i = 0; i < 200 && TickCount() == before; ++i) Sleep(10);
    EXPECT_NE(TickCount(), before);
}

TEST(PerformanceCounter, AdvancesAtItsFrequency) {
    std::uint64_t start = PerformanceCounter();
    Sleep(20);
    double seconds = double(PerformanceCounter() - start) / double(PerformanceFrequency());
    EXPECT_GT(seconds, 0.015);
    EXPECT_LT(seconds, 5.0);
}

}  // namespace
}  // namespace corvex::platform
