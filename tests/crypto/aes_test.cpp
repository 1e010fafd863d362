/*
 * Checks TAes128 against published FIPS-197 and SP 800-38A vectors, on lengths it must ignore, and
 * by comparing the hardware and portable engines with each other. The behavioural tests are
 * parameterised over AesEngine: the fixture's SetUp selects the engine through EngineScope, and
 * TearDown restores the engine that was active before. Single-block vectors go through the CBC
 * entry points with a zero IV, which for one block is the same as raw block encryption. Separate
 * tests check the S-box circuit on all 256 inputs and two round keys from the key expansion.
 */
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes_engines.h"

namespace corvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits at a time, so an odd final digit is ignored because the loop needs both
// characters of a pair.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Runs the body with one engine forced, restoring the default afterwards.
class EngineScope {
public:
    // The constructor records the active engine before switching, so the destructor can put it
    // back. used_ keeps what SelectAesEngine returned, which lets a caller see whether the
    // requested engine was actually taken.
    explicit EngineScope(AesEngine wanted) : before_(ActiveAesEngine()) { used_ = SelectAesEngine(wanted); }
    ~EngineScope() { SelectAesEngine(before_); }
    AesEngine used() const { return used_; }

private:
    AesEngine before_;
    AesEngine used_;
};

// Every behavioural test runs once per engine.
class AesEngineTest : public ::testing::TestWithParam<AesEngine> {
protected:
    void SetUp() override {
        // The skip comes before the scope is created, so a machine without AES instructions never
        // selects the hardware engine. TearDown then only resets an empty optional.
        if (GetParam() == AesEngine::Hardware && !AesHardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
        scope_.emplace(GetParam());
        ASSERT_EQ(scope_->used(), GetParam());
    }
    // Resetting the scope restores the earlier engine before the next parameter's SetUp runs.
    void TearDown() override { scope_.reset(); }

private:
    // This is an optional so the scope can be built only after the skip check.
    std::optional<EngineScope> scope_;
};

// The name generator gives test names such as Fips197Vectors/Hardware instead of numeric suffixes.
INSTANTIATE_TEST_SUITE_P(BothEngines, AesEngineTest, ::testing::Values(AesEngine::Hardware, AesEngine::Portable),
                         [](const auto& info) { return info.param == AesEngine::Hardware ? "Hardware" : "Portable"; });

// With a zero IV, the single block is XORed with zeros before encryption, so CBC here equals one
// plain AES block encryption. This holds only for 16-byte inputs.
Bytes EncryptEcbBlock(const Bytes& key, const Bytes& plain) {
    const TAes128 aes(key.data());
    const std::uint8_t zero_iv[16] = {};
    Bytes block = plain;
    aes.EncryptCbc(zero_iv, block.data(), block.size());
    return block;
}

// FIPS-197 appendices B and C.1.
TEST_P(AesEngineTest, Fips197Vectors) {
    const struct {
        const char* name;
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"appendix B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    // Each vector is checked in both directions. Decryption also uses a zero IV, so the last XOR
    // leaves the decrypted block unchanged.
    for (const auto& c : cases) {
        const Bytes key = FromHex(c.key);
        EXPECT_EQ(EncryptEcbBlock(key, FromHex(c.plain)), FromHex(c.cipher)) << c.name;
        const TAes128 aes(key.data());
        const std::uint8_t zero_iv[16] = {};
        Bytes block = FromHex(c.cipher);
        aes.DecryptCbc(zero_iv, block.data(), block.size());
        EXPECT_EQ(block, FromHex(c.plain)) << c.name;
    }
}

// NIST SP 800-38A, F.2.1 and F.2.2: four chained blocks each way.
TEST_P(AesEngineTest, Sp80038aCbcVectors) {
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = FromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const Bytes cipher = FromHex(
        "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    const TAes128 aes(key.data());
    Bytes data = plain;
    // Both steps run in place on the same 64-byte buffer, so the decrypt check also feeds the
    // encryption's output straight back in.
    aes.EncryptCbc(iv.data(), data.data(), data.size());
    EXPECT_EQ(data, cipher);
    aes.DecryptCbc(iv.data(), data.data(), data.size());
    EXPECT_EQ(data, plain);
}

TEST_P(AesEngineTest, LengthsThatAreNotPositiveMultiplesOf16LeaveTheBufferAlone) {
    const std::uint8_t key[16] = {1, 2, 3};
    const std::uint8_t iv[16] = {4, 5, 6};
    const TAes128 aes(key);
    // The lengths cover zero, less than one block, and just around one and two blocks. The 48-byte
    // buffer filled with 0xa5 would also reveal any write past the given length.
    for (std::size_t length : {0, 1, 15, 17, 31, 33}) {
        Bytes data(48, 0xa5);
        aes.EncryptCbc(iv, data.data(), length);
        EXPECT_EQ(data, Bytes(48, 0xa5)) << "encrypt " << length;
        aes.DecryptCbc(iv, data.data(), length);
        EXPECT_EQ(data, Bytes(48, 0xa5)) << "decrypt " << length;
    }
}

// Each engine on its own could be self-consistent and wrong; compare them on
// every batch size the decryption uses (full batches of eight plus remainders)
// and with blocks that are not 16-byte aligned.
TEST(AesEngines, AgreeOnRandomDataOfEveryBatchShape) {
    if (!AesHardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
    // A fixed seed keeps the random data the same on every run, so a failure reproduces.
    std::mt19937 rng(97);
    // Block counts 1 to 35 reach every remainder 0 to 7 and up to four full batches of eight. For
    // example, 35 blocks are four batches plus 3.
    for (std::size_t blocks = 1; blocks <= 35; ++blocks) {
        std::uint8_t key[16], iv[16];
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        for (auto& b : iv) b = static_cast<std::uint8_t>(rng());
        // The extra byte lets the cipher work from data.data() + 1, one byte off the allocation's
        // alignment. Byte 0 is never touched but still takes part in every comparison.
        Bytes buffer(16 * blocks + 1);
        for (auto& b : buffer) b = static_cast<std::uint8_t>(rng());
        const TAes128 aes(key);
        // Per engine, this holds the decryption of random bytes followed by a fresh encryption of
        // the buffer, so one comparison covers both directions.
        Bytes results[2];
        for (int engine = 0; engine < 2; ++engine) {
            EngineScope scope(engine == 0 ? AesEngine::Hardware : AesEngine::Portable);
            Bytes data = buffer;
            aes.EncryptCbc(iv, data.data() + 1, 16 * blocks);
            Bytes round_trip = data;
            aes.DecryptCbc(iv, round_trip.data() + 1, 16 * blocks);
            ASSERT_EQ(round_trip, buffer) << blocks << " blocks, engine " << engine;
            // Decrypting random data exercises the decryption on inputs that
            // the encryption did not produce.
            aes.DecryptCbc(iv, data.data() + 1, 16 * blocks);
            results[engine] = data;
            // data must be reset first, because it now holds decrypted noise rather than the
            // original buffer.
            data = buffer;
            aes.EncryptCbc(iv, data.data() + 1, 16 * blocks);
            results[engine].insert(results[engine].end(), data.begin(), data.end());
        }
        // Index 0 is the hardware engine and index 1 the portable one.
        ASSERT_EQ(results[0], results[1]) << blocks << " blocks";
    }
}

// The constant-time S-box circuit against the S-box computed from its
// definition: the multiplicative inverse in GF(2^8) followed by the affine map.
TEST(AesSBox, CircuitMatchesDefinitionForAllBytes) {
    // Multiplies in GF(2^8) by shift and add. Each step doubles a and reduces it by 0x11b when bit
    // 7 was set, and XORs a into the product for each set bit of b. For example, multiply(0x02,
    // 0x80) doubles 0x02 seven times to 0x100, which reduces to 0x1b.
    auto multiply = [](int a, int b) {
        int product = 0;
        for (; b; b >>= 1, a = (a << 1) ^ ((a & 0x80) ? 0x11b : 0))
            if (b & 1) product ^= a;
        return product;
    };
    for (int x = 0; x < 256; ++x) {
        int inverse = 0;
        // Zero has no inverse. The x != 0 condition leaves inverse at 0, which the affine map
        // turns into 0x63.
        for (int y = 1; y < 256 && x != 0; ++y)
            if (multiply(x, y) == 1) inverse = y;
        int expected = 0x63;
        // Output bit i is the XOR of inverse bits i, i+4, i+5, i+6 and i+7 taken mod 8, and the
        // result is then XORed with the constant 0x63.
        for (int i = 0; i < 8; ++i) {
            const int bit = ((inverse >> i) ^ (inverse >> ((i + 4) % 8)) ^ (inverse >> ((i + 5) % 8)) ^
                             (inverse >> ((i + 6) % 8)) ^ (inverse >> ((i + 7) % 8))) &
                            1;
            expected ^= bit << i;
        }
        // Bytes 1 and 3 hold different values from x, so a circuit that mixed up byte positions
        // would give wrong values in bytes 0 and 2.
        std::uint8_t word[4] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x ^ 0x5a),
                                static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(255 - x)};
        aes_engine::SubWord(word);
        ASSERT_EQ(word[0], expected) << "x = " << x;
        ASSERT_EQ(word[2], expected) << "x = " << x;
    }
}

// FIPS-197 appendix A.1: the last round key of the expansion.
TEST(AesKeyExpansion, Fips197AppendixA1) {
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const TAes128 aes(key.data());
    // encrypt[10] is the last of AES-128's eleven round keys and encrypt[1] the first derived one,
    // so both ends of the expansion are checked.
    const Bytes last(aes.round_keys().encrypt[10], aes.round_keys().encrypt[10] + 16);
    EXPECT_EQ(last, FromHex("d014f9a8c9ee2589e13f0cc8b6630ca6"));
    const Bytes round1(aes.round_keys().encrypt[1], aes.round_keys().encrypt[1] + 16);
    EXPECT_EQ(round1, FromHex("a0fafe1788542cb123a339392a6c7605"));
}

}  // namespace
}  // namespace corvex
