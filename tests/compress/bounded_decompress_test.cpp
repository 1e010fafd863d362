// Bounded decompression: a peer's few bytes may name a thousand times their
// size, so a reader that must not trust its input gives the most it will hold
// and gets a refusal, not the allocation.
#include <gtest/gtest.h>

#include "compress/qvdef.h"

namespace corvex {
namespace {

// Zeros compress best: each frame is a few dozen bytes and decodes to 32,768.
TJar ZeroBomb(std::size_t decoded) {
    TJar jar;
    jar.resize(decoded);
    TQVDefObj codec;
    EXPECT_TRUE(codec.CompressJar(jar));
    return jar;
}

TEST(BoundedDecompress, OutputPastTheBoundIsRefusedAndTheJarKept) {
    constexpr std::size_t kDecoded = 40 * std::size_t{32768};
    const TJar bomb = ZeroBomb(kDecoded);
    ASSERT_LT(bomb.size() * 100, kDecoded) << "the input must be far smaller than its output";
    const struct {
        const char* name;
        std::size_t bound;
        bool decodes;
    } cases[] = {
        {"exact", kDecoded, true},
        {"one byte short", kDecoded - 1, false},
        {"inside the first frame", 100, false},
        {"nothing", 0, false},
    };
    TQVDefObj codec;
    for (const auto& c : cases) {
        TJar jar = bomb;
        EXPECT_EQ(codec.DecompressJar(jar, c.bound), c.decodes) << c.name;
        if (c.decodes) {
            EXPECT_EQ(jar.size(), kDecoded) << c.name;
        } else {
            EXPECT_TRUE(jar == bomb) << c.name << ": a refused jar stays as it was";
        }
    }
}

TEST(BoundedDecompress, EmptyInputFitsEveryBound) {
    TQVDefObj codec;
    TJar jar;
    EXPECT_TRUE(codec.DecompressJar(jar, 0));
    EXPECT_TRUE(jar.empty());
}

}  // namespace
}  // namespace corvex
