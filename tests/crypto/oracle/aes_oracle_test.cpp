// AES-128-CBC of both engines and of CAES against OpenSSL on random data.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/caes.h"
#include "crypto/md5.h"

namespace corvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// OpenSSL's AES-128-CBC without padding, in either direction.
Bytes OpenSslCbc(bool encrypt, const std::uint8_t key[16], const std::uint8_t iv[16], const Bytes& input) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0), 1);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(input.size() + 16);
    int written = 0, final_written = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(), static_cast<int>(input.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final_written), 1);
    out.resize(static_cast<std::size_t>(written + final_written));
    return out;
}

class AesOracleTest : public ::testing::TestWithParam<AesEngine> {
protected:
    void SetUp() override {
        if (GetParam() == AesEngine::Hardware && !AesHardwareAvailable()) GTEST_SKIP() << "no AES instructions here";
        before_ = ActiveAesEngine();
        ASSERT_EQ(SelectAesEngine(GetParam()), GetParam());
    }
    void TearDown() override { SelectAesEngine(before_); }

private:
    AesEngine before_ = AesEngine::Portable;
};

INSTANTIATE_TEST_SUITE_P(BothEngines, AesOracleTest, ::testing::Values(AesEngine::Hardware, AesEngine::Portable),
                         [](const auto& info) { return info.param == AesEngine::Hardware ? "Hardware" : "Portable"; });

TEST_P(AesOracleTest, CbcAgreesWithOpenSslOnRandomKeysIvsAndLengths) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 300; ++round) {
        std::uint8_t key[16], iv[16];
        for (auto& b : key) b = static_cast<std::uint8_t>(rng());
        for (auto& b : iv) b = static_cast<std::uint8_t>(rng());
        Bytes plain(16 * (1 + rng() % 70));
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        const TAes128 aes(key);
        Bytes data = plain;
        aes.EncryptCbc(iv, data.data(), data.size());
        ASSERT_EQ(data, OpenSslCbc(true, key, iv, plain)) << "round " << round;
        // Decrypt OpenSSL's decryption of the plain text as if it were cipher
        // text: any 16-byte multiple is valid input.
        Bytes other = plain;
        aes.DecryptCbc(iv, other.data(), other.size());
        ASSERT_EQ(other, OpenSslCbc(false, key, iv, plain)) << "round " << round;
    }
}

// CAES's EncryptCBC is AES-128-CBC keyed with MD5 of the key text and chained
// from MD5 of the fixed text; key texts may hold any byte, zero included.
TEST_P(AesOracleTest, CaesCbcAgreesWithOpenSslUnderItsDerivedKeyAndFixedIv) {
    std::mt19937 rng(77);
    std::uint8_t iv[16];
    MD5Buffer("dovakelpsun", 11, iv);
    for (int round = 0; round < 100; ++round) {
        std::string key_text(1 + rng() % 40, '\0');
        for (char& c : key_text) c = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
        std::uint8_t key[16];
        MD5Buffer(key_text.data(), key_text.size(), key);
        auto cipher = CAES::Create(key_text);
        ASSERT_NE(cipher, nullptr);
        Bytes plain(16 * (1 + rng() % 20));
        for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
        Bytes data = plain;
        cipher->EncryptCBC(data.data(), data.size());
        ASSERT_EQ(data, OpenSslCbc(true, key, iv, plain)) << "round " << round;
        cipher->DecryptCBC(data.data(), data.size());
        ASSERT_EQ(data, plain) << "round " << round;
    }
}

// A whole frame made by CAES opens with OpenSSL into the documented layout.
TEST_P(AesOracleTest, FrameOpensWithOpenSslIntoItsLayout) {
    std::uint8_t key[16], iv[16];
    MD5Buffer("frame key", 9, key);
    MD5Buffer("dovakelpsun", 11, iv);
    auto cipher = CAES::Create("frame key");
    for (std::size_t length : {0, 7, 8, 23, 100}) {
        TJar jar;
        for (std::size_t i = 0; i < length; ++i) jar.push_back(static_cast<std::uint8_t>(i * 7 + 1));
        const TJar payload = jar;
        cipher->EncryptJar(jar);
        const Bytes opened = OpenSslCbc(false, key, iv, Bytes(jar.begin(), jar.end()));
        const std::size_t total = opened.size(), fill = opened[total - 1];
        ASSERT_EQ(total, length + 9 + fill) << length;
        EXPECT_EQ(total % 16, 0u);
        EXPECT_EQ(LoadLe32(opened.data() + total - 5), LoadLe32(opened.data()) + 0x9E3779B9u) << length;
        EXPECT_EQ(TJar(opened.data() + 4, length), payload) << length;
    }
}

// Frames are built inside the jar: one whose front was dropped, or that holds
// a larger earlier frame's memory, gives the same frame as a fresh one.
TEST_P(AesOracleTest, FrameBuiltInAReusedJarIsTheSame) {
    std::uint8_t key[16], iv[16];
    MD5Buffer("reuse key", 9, key);
    MD5Buffer("dovakelpsun", 11, iv);
    auto cipher = CAES::Create("reuse key");
    TJar jar;
    for (std::size_t length : {std::size_t{3} << 20, std::size_t{1} << 20, std::size_t{100}, std::size_t{7}}) {
        jar.clear();  // keeps the memory of the larger frame before
        for (std::size_t i = 0; i < length + 5; ++i) jar.push_back(static_cast<std::uint8_t>(i * 13 + 5));
        jar.drop_front(5);
        const TJar payload = jar;
        cipher->EncryptJar(jar);
        const Bytes opened = OpenSslCbc(false, key, iv, Bytes(jar.begin(), jar.end()));
        const std::size_t total = opened.size(), fill = opened[total - 1];
        ASSERT_EQ(total, length + 9 + fill) << length;
        EXPECT_EQ(LoadLe32(opened.data() + total - 5), LoadLe32(opened.data()) + 0x9E3779B9u) << length;
        EXPECT_TRUE(std::all_of(opened.begin() + 4 + length, opened.end() - 5, [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(TJar(opened.data() + 4, length), payload) << length;
    }
}

}  // namespace
}  // namespace corvex
