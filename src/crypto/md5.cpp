/*
 * Computes MD5 digests of whole buffers and strings. MD5Buffer builds a fresh Md5State, hands the
 * input to Md5Feed, then calls Md5Finish exactly once. Md5Feed keeps an incomplete block in the
 * state and passes each full 64-byte block to Compress. Md5Finish feeds the padding and the bit
 * length through the same path, writes the four chaining words out little-endian, and wipes the
 * state. MD5String wraps MD5Buffer to return the 16 raw bytes, but gives an empty string for empty
 * input.
 */
#include "crypto/md5.h"

#include <cstring>

#include "foundation/secret.h"

namespace corvex {
namespace {

// Chaining words plus the partial block that waits for more input. The
// incremental form exists only inside this file.
struct Md5State {
    // These are the fixed MD5 starting words, so a default-constructed state is ready for its
    // first Md5Feed.
    std::uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
    // The count is taken modulo 64 to find how many bytes of `pending` are in use, so no separate
    // fill counter is kept: a total of 70 means 6 bytes are waiting.
    std::uint64_t total = 0;  // bytes fed so far
    std::uint8_t pending[64] = {};
};

// Reads the bytes little-endian whatever the host order, so bytes 01 02 03 04 give 0x04030201.
inline std::uint32_t Load32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Every step passes s between 4 and 23, so neither shift reaches 32, which would be undefined.
inline std::uint32_t Rotl(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The four auxiliary functions of RFC 1321, in forms that keep the dependency
// chain on the previous word short: G adds two disjoint terms instead of OR-ing
// them, so the term without `b` can start before `b` is known.
#define MD5_STEP_F(a, b, c, d, x, s, t) a = b + Rotl(a + (d ^ (b & (c ^ d))) + (x) + (t), s)
// Adding instead of OR-ing gives the same value, because (~d & c) and (d & b) never share a set
// bit.
#define MD5_STEP_G(a, b, c, d, x, s, t) a = b + Rotl(a + ((~d & c) + (d & b)) + (x) + (t), s)
#define MD5_STEP_H(a, b, c, d, x, s, t) a = b + Rotl(a + (b ^ c ^ d) + (x) + (t), s)
#define MD5_STEP_I(a, b, c, d, x, s, t) a = b + Rotl(a + (c ^ (b | ~d)) + (x) + (t), s)

// Runs the `count` blocks one after another on local copies of the chaining words and stores them
// back once at the end. A count of 0 leaves the state as it was.
void Compress(Md5State& st, const std::uint8_t* blocks, std::size_t count) {
    std::uint32_t a = st.a, b = st.b, c = st.c, d = st.d;
    std::uint32_t x[16];
    for (; count > 0; --count, blocks += 64) {
        for (int i = 0; i < 16; ++i) x[i] = Load32(blocks + 4 * i);
        // Keeps the words from the start of the block for the feed-forward additions after the 64
        // steps.
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        MD5_STEP_F(a, b, c, d, x[0], 7, 0xd76aa478);
        MD5_STEP_F(d, a, b, c, x[1], 12, 0xe8c7b756);
        MD5_STEP_F(c, d, a, b, x[2], 17, 0x242070db);
        MD5_STEP_F(b, c, d, a, x[3], 22, 0xc1bdceee);
        MD5_STEP_F(a, b, c, d, x[4], 7, 0xf57c0faf);
        MD5_STEP_F(d, a, b, c, x[5], 12, 0x4787c62a);
        MD5_STEP_F(c, d, a, b, x[6], 17, 0xa8304613);
        MD5_STEP_F(b, c, d, a, x[7], 22, 0xfd469501);
        MD5_STEP_F(a, b, c, d, x[8], 7, 0x698098d8);
        MD5_STEP_F(d, a, b, c, x[9], 12, 0x8b44f7af);
        MD5_STEP_F(c, d, a, b, x[10], 17, 0xffff5bb1);
        MD5_STEP_F(b, c, d, a, x[11], 22, 0x895cd7be);
        MD5_STEP_F(a, b, c, d, x[12], 7, 0x6b901122);
        MD5_STEP_F(d, a, b, c, x[13], 12, 0xfd987193);
        MD5_STEP_F(c, d, a, b, x[14], 17, 0xa679438e);
        MD5_STEP_F(b, c, d, a, x[15], 22, 0x49b40821);

        MD5_STEP_G(a, b, c, d, x[1], 5, 0xf61e2562);
        MD5_STEP_G(d, a, b, c, x[6], 9, 0xc040b340);
        MD5_STEP_G(c, d, a, b, x[11], 14, 0x265e5a51);
        MD5_STEP_G(b, c, d, a, x[0], 20, 0xe9b6c7aa);
        MD5_STEP_G(a, b, c, d, x[5], 5, 0xd62f105d);
        MD5_STEP_G(d, a, b, c, x[10], 9, 0x02441453);
        MD5_STEP_G(c, d, a, b, x[15], 14, 0xd8a1e681);
        MD5_STEP_G(b, c, d, a, x[4], 20, 0xe7d3fbc8);
        MD5_STEP_G(a, b, c, d, x[9], 5, 0x21e1cde6);
        MD5_STEP_G(d, a, b, c, x[14], 9, 0xc33707d6);
        MD5_STEP_G(c, d, a, b, x[3], 14, 0xf4d50d87);
        MD5_STEP_G(b, c, d, a, x[8], 20, 0x455a14ed);
        MD5_STEP_G(a, b, c, d, x[13], 5, 0xa9e3e905);
        MD5_STEP_G(d, a, b, c, x[2], 9, 0xfcefa3f8);
        MD5_STEP_G(c, d, a, b, x[7], 14, 0x676f02d9);
        MD5_STEP_G(b, c, d, a, x[12], 20, 0x8d2a4c8a);

        MD5_STEP_H(a, b, c, d, x[5], 4, 0xfffa3942);
        MD5_STEP_H(d, a, b, c, x[8], 11, 0x8771f681);
        MD5_STEP_H(c, d, a, b, x[11], 16, 0x6d9d6122);
        MD5_STEP_H(b, c, d, a, x[14], 23, 0xfde5380c);
        MD5_STEP_H(a, b, c, d, x[1], 4, 0xa4beea44);
        MD5_STEP_H(d, a, b, c, x[4], 11, 0x4bdecfa9);
        MD5_STEP_H(c, d, a, b, x[7], 16, 0xf6bb4b60);
        MD5_STEP_H(b, c, d, a, x[10], 23, 0xbebfbc70);
        MD5_STEP_H(a, b, c, d, x[13], 4, 0x289b7ec6);
        MD5_STEP_H(d, a, b, c, x[0], 11, 0xeaa127fa);
        MD5_STEP_H(c, d, a, b, x[3], 16, 0xd4ef3085);
        MD5_STEP_H(b, c, d, a, x[6], 23, 0x04881d05);
        MD5_STEP_H(a, b, c, d, x[9], 4, 0xd9d4d039);
        MD5_STEP_H(d, a, b, c, x[12], 11, 0xe6db99e5);
        MD5_STEP_H(c, d, a, b, x[15], 16, 0x1fa27cf8);
        MD5_STEP_H(b, c, d, a, x[2], 23, 0xc4ac5665);

        MD5_STEP_I(a, b, c, d, x[0], 6, 0xf4292244);
        MD5_STEP_I(d, a, b, c, x[7], 10, 0x432aff97);
        MD5_STEP_I(c, d, a, b, x[14], 15, 0xab9423a7);
        MD5_STEP_I(b, c, d, a, x[5], 21, 0xfc93a039);
        MD5_STEP_I(a, b, c, d, x[12], 6, 0x655b59c3);
        MD5_STEP_I(d, a, b, c, x[3], 10, 0x8f0ccc92);
        MD5_STEP_I(c, d, a, b, x[10], 15, 0xffeff47d);
        MD5_STEP_I(b, c, d, a, x[1], 21, 0x85845dd1);
        MD5_STEP_I(a, b, c, d, x[8], 6, 0x6fa87e4f);
        MD5_STEP_I(d, a, b, c, x[15], 10, 0xfe2ce6e0);
        MD5_STEP_I(c, d, a, b, x[6], 15, 0xa3014314);
        MD5_STEP_I(b, c, d, a, x[13], 21, 0x4e0811a1);
        MD5_STEP_I(a, b, c, d, x[4], 6, 0xf7537e82);
        MD5_STEP_I(d, a, b, c, x[11], 10, 0xbd3af235);
        MD5_STEP_I(c, d, a, b, x[2], 15, 0x2ad7d2bb);
        MD5_STEP_I(b, c, d, a, x[9], 21, 0xeb86d391);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    // The message words may come from passwords, so they are cleared before the function returns.
    SecureWipe(x, sizeof x);
    st.a = a;
    st.b = b;
    st.c = c;
    st.d = d;
}

#undef MD5_STEP_F
#undef MD5_STEP_G
#undef MD5_STEP_H
#undef MD5_STEP_I

// Example: 60 bytes are pending and 10 arrive. Four of them complete the pending block, which is
// compressed. The other 6 form no whole block and are copied to the front of `pending`. That
// matches total % 64 = 70 % 64 = 6.
void Md5Feed(Md5State& st, const std::uint8_t* data, std::size_t length) {
    if (length == 0) return;  // data may be null then
    std::size_t used = static_cast<std::size_t>(st.total % 64);
    st.total += length;
    if (used > 0) {
        const std::size_t take = length < 64 - used ? length : 64 - used;
        std::memcpy(st.pending + used, data, take);
        data += take;
        length -= take;
        // The pending block is still short, and all the input went into it, so nothing is left to
        // compress.
        if (used + take < 64) return;
        Compress(st, st.pending, 1);
    }
    // Whole blocks are compressed straight from the caller's buffer without being copied.
    Compress(st, data, length / 64);
    std::memcpy(st.pending, data + length / 64 * 64, length % 64);
}

void Md5Finish(Md5State& st, std::uint8_t digest[16]) {
    // Padding: 0x80, zeros up to 56 mod 64, then the bit length little-endian.
    std::uint8_t tail[72] = {0x80};
    // The length is taken before the tail is fed, because Md5Feed adds the tail's bytes to
    // `total`.
    const std::uint64_t bits = st.total * 8;
    const std::size_t used = static_cast<std::size_t>(st.total % 64);
    // `zeros` counts the 0x80 byte too. With 10 bytes used, the padding is 46 bytes and the tail
    // 54, giving 64. With 60 used, the padding is 60 and the tail 68, giving 128. With 56 used,
    // the tail reaches its full 72 bytes.
    const std::size_t zeros = used < 56 ? 56 - used : 120 - used;
    for (int i = 0; i < 8; ++i) tail[zeros + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Md5Feed(st, tail, zeros + 8);
    // The words are read only after the tail's final block has been compressed. Each word is
    // written lowest byte first.
    const std::uint32_t words[4] = {st.a, st.b, st.c, st.d};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(words[i] >> (8 * j));
    SecureWipe(&st, sizeof st);
}

}  // namespace

// A zero length gives the digest of the empty message; Md5Feed returns before it touches `data`.
void MD5Buffer(const void* data, std::size_t length, std::uint8_t digest[16]) {
    Md5State st;
    Md5Feed(st, static_cast<const std::uint8_t*>(data), length);
    Md5Finish(st, digest);
}

std::string MD5String(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::uint8_t digest[16];
    MD5Buffer(bytes.data(), bytes.size(), digest);
    // The string holds the raw digest bytes, not hex text.
    std::string result(reinterpret_cast<const char*>(digest), 16);
    // Only the local array is cleared; `result` keeps the digest for the caller.
    SecureWipe(digest, sizeof digest);
    return result;
}

}  // namespace corvex
