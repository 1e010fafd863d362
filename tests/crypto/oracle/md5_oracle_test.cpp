// MD5 against OpenSSL on random inputs of every length up to a few thousand bytes.
#include "crypto/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <string>

namespace corvex {
namespace {

// Computes the reference digest with OpenSSL's one-shot EVP_Digest and returns the raw digest
// bytes, so they compare byte for byte with what MD5Buffer writes.
std::string OpenSslMd5(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr), 1);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

TEST(MD5Oracle, AgreesWithOpenSslOnRandomInputsOfEveryLength) {
    std::mt19937 rng(20261215);
    std::string input;
    // Lengths from 0 to 4200 cross many 64-byte block boundaries. They also hit every padding
    // case, including lengths 56 to 63 mod 64, where the length field spills into an extra block.
    for (std::size_t length = 0; length <= 4200; ++length) {
        // Resizing keeps the earlier bytes, but the next line overwrites every byte, so each
        // length hashes fresh random content.
        input.resize(length);
        for (char& c : input) c = static_cast<char>(rng());
        std::uint8_t digest[16];
        MD5Buffer(input.data(), input.size(), digest);
        const std::string expected = OpenSslMd5(input);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(digest), 16), expected) << "length " << length;
        // MD5String is checked only on non-empty input.
        if (length > 0) {
            ASSERT_EQ(MD5String(input), expected) << "length " << length;
        }
    }
}

// The digest must not depend on where the input lies in memory.
TEST(MD5Oracle, UnalignedInputs) {
    std::mt19937 rng(7);
    std::string backing(5000, '\0');
    for (char& c : backing) c = static_cast<char>(rng());
    for (std::size_t offset = 0; offset < 16; ++offset) {
        // Each view is 4097 bytes, one byte past a whole number of 64-byte blocks, starting 0 to
        // 15 bytes into the same buffer. Every start alignment mod 16 is covered, and 15 + 4097
        // stays inside the 5000-byte backing.
        const std::string_view piece(backing.data() + offset, 4097);
        std::uint8_t digest[16];
        MD5Buffer(piece.data(), piece.size(), digest);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(digest), 16), OpenSslMd5(piece)) << offset;
    }
}

}  // namespace
}  // namespace corvex
