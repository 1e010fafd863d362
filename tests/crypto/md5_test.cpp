/*
 * Checks MD5Buffer and MD5String against known digests. Hex turns raw digest bytes into lowercase
 * hex text, and BufferDigestHex wraps MD5Buffer so that each test compares hex strings. The cases
 * cover the RFC 1321 suite, embedded zero bytes and lengths around the padding boundary. They also
 * show that MD5String of an empty string returns an empty string, while MD5Buffer of zero bytes
 * gives the empty-message digest.
 */
#include "crypto/md5.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace corvex {
namespace {

std::string Hex(std::string_view bytes) {
    // Each byte becomes two characters, high nibble first: the byte 0xA5 gives 10 → 'a' and 5 →
    // '5', so "a5".
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Reading through unsigned char keeps bytes above 127 from going negative and indexing before
    // the digits table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string BufferDigestHex(std::string_view bytes) {
    std::uint8_t digest[16];
    MD5Buffer(bytes.data(), bytes.size(), digest);
    // The 16 digest bytes are viewed as chars only to pass into Hex, which finishes before digest
    // goes out of scope.
    return Hex({reinterpret_cast<const char*>(digest), 16});
}

// The test suite of RFC 1321, appendix A.5.
TEST(MD5, Rfc1321Suite) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BufferDigestHex(c.input), c.digest) << '"' << c.input << '"';
        // MD5String is compared only for non-empty inputs, because for the empty string it returns
        // an empty result rather than a digest.
        if (*c.input) {
            EXPECT_EQ(Hex(MD5String(c.input)), c.digest) << '"' << c.input << '"';
        }
    }
}

TEST(MD5, StringOfEmptyInputIsEmptyNotTheEmptyMessageDigest) {
    EXPECT_EQ(MD5String(""), "");
    std::uint8_t digest[16];
    // A null pointer with length zero is accepted and still yields the digest of the empty
    // message.
    MD5Buffer(nullptr, 0, digest);
    EXPECT_EQ(Hex({reinterpret_cast<const char*>(digest), 16}), "d41d8cd98f00b204e9800998ecf8427e");
}

// Key texts are counted byte strings: a zero byte is data, not an end.
TEST(MD5, ZeroBytesAreHashedNotTreatedAsTerminator) {
    // The constructor with an explicit count keeps the zero byte, so five bytes are hashed and
    // MD5String returns 16 raw digest bytes.
    const std::string with_zero("ab\0cd", 5);
    EXPECT_EQ(MD5String(with_zero).size(), 16u);
    EXPECT_NE(MD5String(with_zero), MD5String("ab"));
    EXPECT_EQ(Hex(MD5String(std::string(1, '\0'))), "93b885adfe0da089cdf634904fd59f71");
}

// Lengths around the padding boundary (55/56 bytes need one or two final blocks)
// and a long input that crosses many blocks.
TEST(MD5, PaddingBoundariesAndLongInput) {
    const struct {
        std::size_t count;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
    };
    // Each case hashes count copies of 'a'; the million-byte case runs through 15625 full 64-byte
    // blocks.
    for (const auto& c : cases) EXPECT_EQ(BufferDigestHex(std::string(c.count, 'a')), c.digest) << c.count;
}

}  // namespace
}  // namespace corvex
