#include "crypto/base64.h"

#include <cstdint>

namespace corvex {
namespace {

// Key texts (private keys among them) pass through here, so characters and
// 6-bit values are mapped with arithmetic on masks instead of a table indexed by
// the secret byte: no look-up address depends on the data.

// All ones when lo <= c <= hi, else zero. c, lo and hi lie in 0..255, so the
// differences lie in -256..255 and an arithmetic shift by 8 yields 0 or -1.
inline int InRange(int c, int lo, int hi) { return ((lo - 1 - c) >> 8) & ((c - hi - 1) >> 8); }

// The alphabet character of a 6-bit value.
inline char EncodeSixBits(int v) {
    int c = v + 'A';
    c += InRange(v, 26, 51) & ('a' - 26 - 'A');
    c += InRange(v, 52, 61) & ('0' - 52 - 'A');
    c += InRange(v, 62, 62) & ('+' - 62 - 'A');
    c += InRange(v, 63, 63) & ('/' - 63 - 'A');
    return static_cast<char>(c);
}

// The 6-bit value of a character; anything outside the alphabet ("=" included)
// counts as 61, which is what peers' decoders have always done.
inline int DecodeChar(unsigned char ch) {
    const int c = ch;
    int v = 61;
    v ^= InRange(c, 'A', 'Z') & ((c - 'A') ^ 61);
    v ^= InRange(c, 'a', 'z') & ((c - 'a' + 26) ^ 61);
    v ^= InRange(c, '0', '9') & ((c - '0' + 52) ^ 61);
    v ^= InRange(c, '+', '+') & (62 ^ 61);
    v ^= InRange(c, '/', '/') & (63 ^ 61);
    return v;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    const std::size_t n = bytes.size();
    if (n == 0) return out;
    out.resize((n + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const std::uint32_t w = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        o[0] = EncodeSixBits(static_cast<int>(w >> 18));
        o[1] = EncodeSixBits(static_cast<int>(w >> 12 & 63));
        o[2] = EncodeSixBits(static_cast<int>(w >> 6 & 63));
        o[3] = EncodeSixBits(static_cast<int>(w & 63));
    }
    if (i < n) {
        // One or two bytes left: encode them with zero fill, then pad with "=".
        const std::uint32_t b1 = in[i];
        const std::uint32_t b2 = i + 1 < n ? in[i + 1] : 0;
        const std::uint32_t w = b1 << 16 | b2 << 8;
        o[0] = EncodeSixBits(static_cast<int>(w >> 18));
        o[1] = EncodeSixBits(static_cast<int>(w >> 12 & 63));
        o[2] = i + 1 < n ? EncodeSixBits(static_cast<int>(w >> 6 & 63)) : '=';
        o[3] = '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    const std::size_t m = text.size();
    if (m < 4 || m % 4 != 0) return out;
    std::size_t padding = 0;
    while (padding < m && text[m - 1 - padding] == '=') ++padding;

    out.resize(m / 4 * 3);
    char* o = out.data();
    for (std::size_t i = 0; i < m; i += 4, o += 3) {
        const std::uint32_t w = static_cast<std::uint32_t>(DecodeChar(static_cast<unsigned char>(text[i]))) << 18 |
                                static_cast<std::uint32_t>(DecodeChar(static_cast<unsigned char>(text[i + 1]))) << 12 |
                                static_cast<std::uint32_t>(DecodeChar(static_cast<unsigned char>(text[i + 2]))) << 6 |
                                static_cast<std::uint32_t>(DecodeChar(static_cast<unsigned char>(text[i + 3])));
        o[0] = static_cast<char>(w >> 16 & 255);
        o[1] = static_cast<char>(w >> 8 & 255);
        o[2] = static_cast<char>(w & 255);
    }
    // Every trailing "=" removes one byte, however many there are.
    out.resize(padding < out.size() ? out.size() - padding : 0);
    return out;
}

}  // namespace corvex
