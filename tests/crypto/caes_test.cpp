#include "crypto/caes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "crypto/md5.h"

namespace corvex {
namespace {

using namespace std::string_literals;

TJar Payload(std::size_t length, std::uint8_t seed = 1) {
    TJar jar;
    for (std::size_t i = 0; i < length; ++i) jar.push_back(static_cast<std::uint8_t>(seed + 31 * i));
    return jar;
}

// The frame's plain text, taken apart without DecryptJar's checks.
struct OpenedFrame {
    std::uint32_t stamp;
    std::uint32_t check;
    std::size_t fill;
    TJar payload;
    bool zero_fill;
};

OpenedFrame Open(const CAES& cipher, TJar frame) {
    cipher.DecryptCBC(frame.data(), frame.size());
    const std::size_t total = frame.size();
    OpenedFrame opened{LoadLe32(frame.data()), LoadLe32(frame.data() + total - 5), frame[total - 1], {}, true};
    const std::size_t length = total - 9 - opened.fill;
    opened.payload = TJar(frame.data() + 4, length);
    for (std::size_t i = 4 + length; i < total - 5; ++i) opened.zero_fill = opened.zero_fill && frame[i] == 0;
    return opened;
}

class CaesTest : public ::testing::TestWithParam<AesEngine> {
protected:
    void SetUp() override {
        if (GetParam() == AesEngine::Hardware && !AesHardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
        before_ = ActiveAesEngine();
        ASSERT_EQ(SelectAesEngine(GetParam()), GetParam());
        cipher_ = CAES::Create("shared secret");
        ASSERT_NE(cipher_, nullptr);
    }
    void TearDown() override {
        if (before_) SelectAesEngine(*before_);
    }

    std::unique_ptr<CAES> cipher_;

private:
    std::optional<AesEngine> before_;
};

INSTANTIATE_TEST_SUITE_P(BothEngines, CaesTest, ::testing::Values(AesEngine::Hardware, AesEngine::Portable),
                         [](const auto& info) { return info.param == AesEngine::Hardware ? "Hardware" : "Portable"; });

TEST(CaesCreate, EmptyKeyTextGivesNoCipherAndMissingKey) {
    std::string_view error;
    EXPECT_EQ(CAES::Create("", &error), nullptr);
    EXPECT_EQ(error, "Missing key");
    EXPECT_EQ(CAES::Create(""), nullptr);
    EXPECT_NE(CAES::Create("k", &error), nullptr);
}

TEST_P(CaesTest, FrameSizesFillCountsAndLayout) {
    const struct {
        std::size_t payload;
        std::size_t frame;
        std::size_t fill;
    } cases[] = {
        {0, 16, 7}, {1, 16, 6}, {7, 16, 0}, {8, 32, 15}, {22, 32, 1}, {23, 32, 0}, {24, 48, 15}, {1000, 1024, 15},
    };
    for (const auto& c : cases) {
        const TJar payload = Payload(c.payload);
        TJar jar = payload;
        cipher_->EncryptJar(jar);
        ASSERT_EQ(jar.size(), c.frame) << c.payload;
        const OpenedFrame opened = Open(*cipher_, jar);
        EXPECT_EQ(opened.fill, c.fill) << c.payload;
        EXPECT_EQ(opened.check, opened.stamp + 0x9E3779B9u) << c.payload;
        EXPECT_EQ(opened.payload, payload) << c.payload;
        EXPECT_TRUE(opened.zero_fill) << c.payload;
        ASSERT_TRUE(cipher_->DecryptJar(jar)) << c.payload;
        EXPECT_EQ(jar, payload) << c.payload;
    }
}

TEST_P(CaesTest, SamePayloadTwiceGivesDifferentFramesThatBothDecrypt) {
    const TJar payload = Payload(40);
    TJar first = payload, second = payload;
    cipher_->EncryptJar(first);
    cipher_->EncryptJar(second);
    // The stamp leads the first block, so under CBC every block differs.
    for (std::size_t block = 0; block < first.size() / 16; ++block) {
        EXPECT_NE(TJar(first.data() + 16 * block, 16), TJar(second.data() + 16 * block, 16)) << block;
    }
    // Consecutive frames carry consecutive stamps: none repeats until 2^32 frames.
    EXPECT_EQ(Open(*cipher_, second).stamp, Open(*cipher_, first).stamp + 1);
    ASSERT_TRUE(cipher_->DecryptJar(first));
    ASSERT_TRUE(cipher_->DecryptJar(second));
    EXPECT_EQ(first, payload);
    EXPECT_EQ(second, payload);
}

TEST_P(CaesTest, StampsOfDifferentCiphersAreNotPredictable) {
    // Two ciphers made at once from the same key text start from independent
    // random stamps (a clock-derived seed would often give both the same).
    auto other = CAES::Create("shared secret");
    TJar a = Payload(3), b = Payload(3);
    cipher_->EncryptJar(a);
    other->EncryptJar(b);
    EXPECT_NE(a, b);
}

TEST_P(CaesTest, ShortOrRaggedFramesAreRefused) {
    for (std::size_t length : {0, 1, 15, 17, 31, 33}) {
        TJar jar = Payload(length);
        EXPECT_FALSE(cipher_->DecryptJar(jar)) << length;
        EXPECT_TRUE(jar.empty()) << length;
    }
}

TEST_P(CaesTest, AnotherKeyTextIsRefused) {
    const struct {
        const char* name;
        std::string key;
    } others[] = {
        {"different text", "shared secreT"},
        {"prefix of the key", "shared"},
        {"key with a zero byte appended", "shared secret\0"s},
    };
    for (const auto& other : others) {
        auto wrong = CAES::Create(other.key);
        TJar jar = Payload(100);
        cipher_->EncryptJar(jar);
        EXPECT_FALSE(wrong->DecryptJar(jar)) << other.name;
    }
}

// Without a MAC only damage that reaches the stamp or the check word shows: a
// changed cipher block garbles its own plain block and flips the same bit of
// the next one.
TEST_P(CaesTest, DamageToStampOrCheckWordIsRefused) {
    // 30-byte payload: 48-byte frame, check word at 43..46.
    for (std::size_t flip : {0, 5, 15, 28, 32, 47}) {
        TJar jar = Payload(30);
        cipher_->EncryptJar(jar);
        ASSERT_EQ(jar.size(), 48u);
        jar[flip] ^= 0x10;
        EXPECT_FALSE(cipher_->DecryptJar(jar)) << "flipped byte " << flip;
    }
}

// A genuine check word with a fill count that would make the payload length
// negative (or swallow the stamp) must be refused, not read before the frame.
TEST_P(CaesTest, FillCountLargerThanTheFrameAllowsIsRefused) {
    const struct {
        std::size_t total;
        std::uint8_t fill;
        bool accepted;
    } cases[] = {
        {16, 7, true}, {16, 8, false}, {16, 15, false}, {16, 255, false}, {32, 15, true}, {32, 24, false},
    };
    for (const auto& c : cases) {
        TJar frame;
        frame.resize(c.total);
        const std::uint32_t stamp = 0x01020304;
        StoreLe32(frame.data(), stamp);
        StoreLe32(frame.data() + c.total - 5, stamp + kCheckWordAddend);
        frame[c.total - 1] = c.fill;
        cipher_->EncryptCBC(frame.data(), frame.size());
        EXPECT_EQ(cipher_->DecryptJar(frame), c.accepted) << c.total << " bytes, fill " << int{c.fill};
        if (c.accepted) {
            EXPECT_EQ(frame.size(), c.total - 9 - c.fill);
        }
    }
}

TEST_P(CaesTest, CbcActsOnlyOnPositiveMultiplesOf16) {
    for (std::size_t length : {0, 15, 17}) {
        std::vector<std::uint8_t> buffer(32, 0x3c);
        cipher_->EncryptCBC(buffer.data(), length);
        cipher_->DecryptCBC(buffer.data(), length);
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 0x3c)) << length;
    }
    std::vector<std::uint8_t> buffer(32, 0x3c);
    cipher_->EncryptCBC(buffer.data(), 32);
    EXPECT_NE(buffer, std::vector<std::uint8_t>(32, 0x3c));
    cipher_->DecryptCBC(buffer.data(), 32);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 0x3c));
}

// The key is MD5 of the key text and the chaining value MD5 of the fixed text:
// every frame starts again from that value.
TEST_P(CaesTest, KeyAndChainingValueComeFromDigests) {
    std::uint8_t key[16], iv[16];
    MD5Buffer("shared secret", 13, key);
    MD5Buffer("dovakelpsun", 11, iv);
    const TAes128 aes(key);
    for (int call = 0; call < 2; ++call) {
        std::vector<std::uint8_t> mine(48, 0x11), reference(48, 0x11);
        cipher_->EncryptCBC(mine.data(), mine.size());
        aes.EncryptCbc(iv, reference.data(), reference.size());
        EXPECT_EQ(mine, reference) << call;
    }
}

// Whatever the bytes, DecryptJar stays inside the jar (checked by the
// sanitizers) and keeps its promise about the result's size.
TEST_P(CaesTest, ArbitraryBytesNeverBreakDecryption) {
    std::mt19937 rng(5);
    for (std::size_t length = 0; length <= 96; ++length) {
        TJar jar;
        for (std::size_t i = 0; i < length; ++i) jar.push_back(static_cast<std::uint8_t>(rng()));
        if (cipher_->DecryptJar(jar)) {
            EXPECT_LE(jar.size(), length - 9) << length;
        } else {
            EXPECT_TRUE(jar.empty()) << length;
        }
    }
}

}  // namespace
}  // namespace corvex
