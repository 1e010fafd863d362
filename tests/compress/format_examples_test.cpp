// The compressed bytes are a format: these cases pin exact output bytes and the
// container rules on inputs small enough to check by hand.
#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
}  // namespace corvex
