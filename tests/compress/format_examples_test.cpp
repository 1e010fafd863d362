// The compressed bytes are a format: these cases pin exact output bytes and the
// container rules on inputs small enough to check by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <span>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compress/qvdef.h"

namespace corvex {
namespace {

TJar Bytes(std::initializer_list<int> values) {
    TJar jar;
    for (int v : values) jar.push_back(static_cast<std::uint8_t>(v));
    return jar;
}

TJar Repeated(std::string_view text, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += text;
    return TJar(s);
}

TJar Compressed(TJar jar) {
    auto codec = std::make_unique<TQVDefObj>();
    EXPECT_TRUE(codec->CompressJar(jar));
    return jar;
}

TEST(CompressFormat, EmptyInputGivesEmptyOutput) {
    EXPECT_TRUE(Compressed(TJar()).empty());
}

TEST(CompressFormat, NineteenBytesAreStoredInOneFrame) {
    TJar input = Repeated("q", 19);
    TJar expected = Bytes({0x15, 0x00, 0x4D});
    expected.append(input.span());
    expected.push_back(0x47);
    EXPECT_EQ(Compressed(input), expected);
}

TEST(CompressFormat, TwentyBytesOfOneValueGiveTheKnownCodedFrame) {
    // Two literals (position 0 is never a source; position 1 has no earlier
    // position in its chain), then one match of 18 at distance 1.
    EXPECT_EQ(Compressed(Repeated("a", 20)),
              Bytes({0x11, 0x00, 0xCD, 0x0C, 0x38, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10, 0xC4, 0x9A, 0xBF, 0xC4, 0x00,
                     0xC7, 0x05, 0x47}));
}

TEST(CompressFormat, EightTimesAbcGivesTheKnownCodedFrame) {
    // Four literals, then one match of 20 at distance 3.
    EXPECT_EQ(Compressed(Repeated("abc", 8)),
              Bytes({0x14, 0x00, 0xCD, 0x4D, 0x38, 0x20, 0x01, 0x00, 0x00, 0x60, 0x10, 0x96, 0xD5, 0xBF, 0x7F, 0x07,
                     0x0B, 0x08, 0x63, 0xA7, 0x08, 0x47}));
}


// The frames of a compressed jar: (marker, payload) per frame record.
std::vector<std::pair<std::uint8_t, TJar>> Frames(const TJar& compressed) {
    std::vector<std::pair<std::uint8_t, TJar>> frames;
    std::size_t at = 0;
    while (at + 2 <= compressed.size()) {
        const std::size_t length = compressed[at] | compressed[at + 1] << 8;
        frames.emplace_back(compressed[at + 2], TJar(compressed.data() + at + 3, length - 2));
        EXPECT_EQ(compressed[at + 2 + length - 1], 0x47);
        at += 2 + length;
    }
    EXPECT_EQ(at, compressed.size());
    return frames;
}

TJar Random(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    TJar jar;
    for (std::size_t i = 0; i < size; ++i) jar.push_back(static_cast<std::uint8_t>(random()));
    return jar;
}

// HDIST from a coded payload: bits 5..9 hold HDIST - 1.
int Hdist(const TJar& payload) { return ((payload[0] >> 5) | (payload[1] & 0x03) << 3) + 1; }

TEST(CompressFormat, TwentyBytesAreCoded) {
    const auto frames = Frames(Compressed(TJar(std::string_view("twenty bytes, coded!"))));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 0xCD);
}

TEST(CompressFormat, OneByteMoreThanAChunkGivesASecondStoredFrame) {
    TJar input = Random(32769, 1);
    const TJar compressed = Compressed(input);
    const auto frames = Frames(compressed);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, 0xCD);
    const std::size_t tail = compressed.size() - 5;
    EXPECT_EQ(TJar(compressed.data() + tail, 5), Bytes({0x03, 0x00, 0x4D, input[32768], 0x47}));
}

TEST(CompressFormat, RandomChunkIsStillCodedAndSlightlyLarger) {
    const auto frames = Frames(Compressed(Random(32768, 2)));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, 0xCD);
    EXPECT_GT(frames[0].second.size(), 32768u);
    EXPECT_LT(frames[0].second.size(), 33000u);
}

TEST(CompressFormat, ChunkWithoutAnyMatchHasHdistOne) {
    // 300 bytes in which no 3-byte sequence repeats.
    TJar input = Random(300, 3);
    std::set<std::string> seen;
    for (std::size_t i = 0; i + 3 <= input.size(); ++i) ASSERT_TRUE(seen.insert(std::string(input.view().substr(i, 3))).second);
    const auto frames = Frames(Compressed(input));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Hdist(frames[0].second), 1);
}

// Three bytes F1 F2 F3 at position 1 (position 0 is never a source) and
// again at position distance + 1, in noise (bytes below 0xF0) in which no
// 3-byte sequence repeats; the bytes around both copies differ, so the one
// possible match is those 3 bytes at that distance.
TJar RepeatAtDistance(int distance) {
    std::mt19937 random(4);
    std::set<std::uint32_t> seen;
    TJar input;
    auto add_noise = [&] {
        for (;;) {
            const auto b = static_cast<std::uint8_t>(random() % 0xF0);
            const std::size_t n = input.size();
            if (n >= 2 && input[n - 1] < 0xF0 && input[n - 2] < 0xF0 &&
                !seen.insert(std::uint32_t{input[n - 2]} << 16 | std::uint32_t{input[n - 1]} << 8 | b).second)
                continue;
            input.push_back(b);
            return;
        }
    };
    input.push_back(0xF0);
    for (std::uint8_t b : {0xF1, 0xF2, 0xF3}) input.push_back(b);
    while (input.size() < static_cast<std::size_t>(distance) + 1) add_noise();
    for (std::uint8_t b : {0xF1, 0xF2, 0xF3}) input.push_back(b);
    do {
        input.resize(static_cast<std::size_t>(distance) + 4);
        add_noise();
    } while (input[static_cast<std::size_t>(distance) + 4] == input[4]);
    for (int i = 0; i < 40; ++i) add_noise();
    return input;
}

TEST(CompressFormat, ThreeByteMatchIsUsedAt8191ButNotAt8192) {
    // Both inputs are the same noise; only the repeat's distance differs.
    // With no match at all HDIST is 1 and nothing but literals is coded.
    const auto near = Frames(Compressed(RepeatAtDistance(8191)));
    const auto far = Frames(Compressed(RepeatAtDistance(8192)));
    ASSERT_EQ(near.size(), 1u);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_GT(Hdist(near[0].second), 1) << "distance 8191 uses a distance code above 0";
    EXPECT_EQ(Hdist(far[0].second), 1) << "distance 8192 is coded as literals";
}

TEST(CompressFormat, LevelsOutsideZeroToTwoBehaveAsLevelOne) {
    std::string text;
    std::mt19937 random(6);
    const char* words[] = {"peer ", "packet ", "key ", "session ", "the ", "a ", "cart ", "sack "};
    while (text.size() < 32768) text += words[random() % 8];
    text.resize(32768);
    auto codec = std::make_unique<TQVDefObj>();
    auto at_level = [&](std::int32_t level) {
        auto buffer = std::make_unique<TQVDefObj::TFrameBuffer>();
        std::copy(text.begin(), text.end(), buffer->begin());
        std::int32_t size = 32768;
        EXPECT_EQ(codec->CompressChunk(*buffer, size, level), 0);
        return std::vector<std::uint8_t>(buffer->begin(), buffer->begin() + size);
    };
    const auto level1 = at_level(1);
    for (std::int32_t level : {-1, 3, 1000, INT_MIN, INT_MAX}) EXPECT_EQ(at_level(level), level1) << level;
    // The levels themselves differ: 7, 41 and 401 candidates.
    EXPECT_NE(at_level(0), level1);
    EXPECT_NE(at_level(2), level1);
}

TEST(CompressFormat, ChunkAbove32768BytesOrNegativeIsRefusedWithNothingWritten) {
    auto codec = std::make_unique<TQVDefObj>();
    auto buffer = std::make_unique<TQVDefObj::TFrameBuffer>();
    buffer->fill(0x5A);
    for (std::int32_t size : {32769, 33792, -1, INT_MIN}) {
        std::int32_t in_out = size;
        EXPECT_EQ(codec->CompressChunk(*buffer, in_out, 1), 1) << size;
        EXPECT_EQ(in_out, size);
        EXPECT_TRUE(std::all_of(buffer->begin(), buffer->end(), [](std::uint8_t b) { return b == 0x5A; }));
    }
}

}  // namespace
}  // namespace corvex
