// The matcher: greedy matching with a one-position look-ahead.
//
// Every position is hashed before the walk. Position 0 never enters the hash
// table, so every candidate c is at least 1 and c - 1 is always a valid
// source: the look-ahead at a + 1 turns a candidate c into a match at a from
// c - 1 by checking one more byte.
#include <bit>
#include <cstring>

#include "compress/compressor.h"

namespace corvex::compress {
namespace {

constexpr int kNoByte = -1;  // a byte at or past the chunk's end: equal to nothing

// Number of equal leading bytes at x and y (x < y), at most limit. Reads up to
// 8 bytes beyond y + limit, which the chunk's padding covers.
inline int CountEqual(const std::uint8_t* buf, int x, int y, int limit) {
    int count = 0;
    while (count < limit) {
        std::uint64_t wx;
        std::uint64_t wy;
        std::memcpy(&wx, buf + x + count, 8);
        std::memcpy(&wy, buf + y + count, 8);
        const std::uint64_t diff = wx ^ wy;
        if (diff != 0) {
            count += std::countr_zero(diff) / 8;  // little-endian: the lowest byte comes first
            return count < limit ? count : limit;
        }
        count += 8;
    }
    return limit;
}

struct TChoice {
    int length = 0;  // 0: literal
    int source = 0;
};

}  // namespace

void TCompressorStorage::RunMatcher(const int n) {
    const std::uint8_t* buf = chunk.data();
    std::int32_t* head = HashHead.data();
    std::int32_t* link = ChainLink.data();

    link[0] = -1;
    for (int i = 1; i <= n - 3; ++i) {
        const unsigned b0 = buf[i];
        const unsigned b1 = buf[i + 1];
        const unsigned b2 = buf[i + 2];
        const unsigned hash = ((b1 ^ b2) << 8) | (b0 ^ b2);
        link[i] = head[hash];
        head[hash] = i;
    }
    link[n - 2] = -1;
    link[n - 1] = -1;

    auto byte_at = [&](int p) { return p < n ? int{buf[p]} : kNoByte; };

    // The match to emit at a, or length 0 for a literal.
    auto choose = [&](const int a) -> TChoice {
        const int lowest = a - kWindowReach;
        int c = link[a];
        if (c < 0 || c < lowest) return {};

        // First search: the first candidate that matches 3 bytes or more at a.
        int chain = MaxChain;
        int cur_length = 2;
        int cur_source = 0;
        int scan = buf[a + 2];
        for (;;) {
            if (buf[c + 2] == scan) {
                const int count = CountEqual(buf, c, a, std::min(kMaxMatch, n - a));
                if (count > 2) {
                    cur_length = count;
                    cur_source = c;
                    break;
                }
            }
            if (--chain < 0) return {};
            c = link[c];
            if (c < 0 || c < lowest) return {};
        }

        // Second search: the chain of a + 1 with what is left of the budget. A
        // longer match there may also give a longer one at a, one byte earlier.
        int next_length = cur_length - 1;
        int next_source = cur_source;
        const int lead = buf[a];
        int chain_position = a + 1;
        scan = byte_at(a + cur_length);
        for (;;) {
            if (--chain < 0) break;
            c = link[chain_position];
            chain_position = c;
            if (c < 0 || c < lowest) break;
            if (buf[c + next_length] == scan) {
                const int count = CountEqual(buf, c, a + 1, std::min(kMaxMatch, n - a - 1));
                if (count <= next_length) continue;
                next_length = count;
                next_source = c;
                scan = byte_at(a + 1 + count);
                if (buf[c - 1] == lead) {
                    cur_length = count + 1;
                    cur_source = c - 1;
                }
            } else if (next_length >= cur_length && buf[c - 1] == lead) {
                const int count = CountEqual(buf, c - 1, a, std::min(kMaxMatch - 1, n - a));
                if (count > cur_length) {
                    cur_length = count;
                    cur_source = c - 1;
                }
            }
        }

        // Decide: wait a byte when a + 1 promises a longer match, or an equally
        // long one at a quarter of the distance or less.
        if (cur_length == kMaxMatch + 1) cur_length = kMaxMatch;
        if (cur_length < next_length) return {};
        if (cur_length == next_length && next_source > cur_source &&
            static_cast<unsigned>(a - next_source) < static_cast<unsigned>(a - cur_source) / 4)
            return {};
        return {cur_length, cur_source};
    };

    int a = 0;
    while (a < n) {
        TChoice choice = choose(a);
        const int length = std::min(choice.length, n - a);
        const int distance = a - choice.source;
        if (length > 2 && !(length == kMinMatch && distance >= TooFarDistance)) {
            const int index = LengthCode[static_cast<std::size_t>(length)];
            const int length_symbol = kEndOfBlock + index;
            const int code = DistanceCode[static_cast<std::size_t>(distance)];
            symbols[static_cast<std::size_t>(symbol_count++)] =
                static_cast<std::uint32_t>(length_symbol) |
                static_cast<std::uint32_t>(length - kLengthBase[static_cast<std::size_t>(index - 1)]) << 16;
            symbols[static_cast<std::size_t>(symbol_count++)] =
                static_cast<std::uint32_t>(code) |
                static_cast<std::uint32_t>(distance - kDistanceBase[static_cast<std::size_t>(code)]) << 16;
            ++literal_counts[static_cast<std::size_t>(length_symbol)];
            ++distance_counts[static_cast<std::size_t>(code)];
            a += length;
        } else {
            symbols[static_cast<std::size_t>(symbol_count++)] = buf[a];
            ++literal_counts[buf[a]];
            a += 1;
        }
    }
}

}  // namespace corvex::compress
