// Everything the compressor writes, the decompressor reads back unchanged:
// every chunk size class, several chunks, every level, several kinds of data.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "compress/qvdef.h"

namespace corvex {
namespace {

enum class TKind { Text, Noise, Zeros, Runs };

// Appends whole pieces until at least size bytes are there, then cuts back to exactly size.
TJar Make(TKind kind, std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    TJar jar;
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "{", "}", "0x4D, "};
    while (jar.size() < size) {
        switch (kind) {
            case TKind::Text: jar.append(TJar(std::string_view(words[random() % 8])).span()); break;
            case TKind::Noise: jar.push_back(static_cast<std::uint8_t>(random())); break;
            case TKind::Zeros: jar.push_back(0); break;
            case TKind::Runs: jar.append(TJar(std::string(1 + random() % 300, static_cast<char>(random() % 4))).span()); break;
        }
    }
    jar.resize(size);
    return jar;
}

// Sizes sit on both sides of 20, 258 and 32768, and the largest span several chunks.
constexpr std::size_t kSizes[] = {0, 1, 2, 3, 19, 20, 21, 258, 259, 4096, 32767, 32768, 32769, 65536, 70001};
constexpr TKind kKinds[] = {TKind::Text, TKind::Noise, TKind::Zeros, TKind::Runs};

TEST(RoundTrip, JarsOfEverySizeClassComeBackUnchanged) {
    auto codec = std::make_unique<TQVDefObj>();
    for (TKind kind : kKinds) {
        for (std::size_t size : kSizes) {
            // Seeded by the size, so each size gets its own data.
            const TJar input = Make(kind, size, static_cast<unsigned>(size));
            TJar jar = input;
            ASSERT_TRUE(codec->CompressJar(jar));
            // An empty jar must stay empty after compression.
            if (size == 0) {
                EXPECT_TRUE(jar.empty());
            }
            ASSERT_TRUE(codec->DecompressJar(jar)) << "size " << size << ", kind " << static_cast<int>(kind);
            ASSERT_EQ(jar, input) << "size " << size << ", kind " << static_cast<int>(kind);
        }
    }
}

TEST(RoundTrip, ChunksOfEveryLevelComeBackUnchanged) {
    auto codec = std::make_unique<TQVDefObj>();
    auto buffer = std::make_unique<TQVDefObj::TFrameBuffer>();
    for (TKind kind : kKinds) {
        for (std::size_t size : kSizes) {
            // The frame buffer carries a single chunk, so only sizes up to 32768 go through here.
            if (size > 32768) continue;
            const TJar input = Make(kind, size, 7);
            for (std::int32_t level : {0, 1, 2}) {
                std::copy(input.begin(), input.end(), buffer->begin());
                std::int32_t length = static_cast<std::int32_t>(size);
                // length goes in as the input size and comes back as the frame length.
                // DecompressChunk turns it back into the original size.
                ASSERT_EQ(codec->CompressChunk(*buffer, length, level), 0);
                // Chunks under 20 bytes must start with 0x4D, and every larger one with 0xCD,
                // whatever the data.
                ASSERT_EQ((*buffer)[0], size < 20 ? 0x4D : 0xCD);
                ASSERT_EQ(codec->DecompressChunk(*buffer, length), 0) << "size " << size << ", level " << level;
                ASSERT_EQ(TJar(buffer->data(), static_cast<std::size_t>(length)), input);
            }
        }
    }
}

}  // namespace
}  // namespace corvex
