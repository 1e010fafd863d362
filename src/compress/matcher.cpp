// The matcher: greedy matching with a one-position look-ahead.
//
// Every position is hashed before the walk. Position 0 never enters the hash
// table, so every candidate c is at least 1 and c - 1 is always a valid
// source: the look-ahead at a + 1 turns a candidate c into a match at a from
// c - 1 by checking one more byte.
#include <algorithm>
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

void TCompressorStorage::BuildChains(const int n) {
    const std::uint8_t* buf = chunk.data();
    std::int16_t* buckets = HashHead.data();
    std::int16_t* order = chain_order.data();
    auto hash_at = [buf](int i) {
        const unsigned b0 = buf[i];
        const unsigned b1 = buf[i + 1];
        const unsigned b2 = buf[i + 2];
        return ((b1 ^ b2) << 8) | (b0 ^ b2);
    };
    std::fill(HashHead.begin(), HashHead.end(), std::int16_t{0});
    for (int i = 1; i <= n - 3; ++i) ++buckets[hash_at(i)];

    // Each hash gets a run of chain_order, as long as its count, when its
    // first position comes up; positions fill the run from its end back to its
    // start, so a run lists its positions newest first, as a chain walks.
    // A positive bucket value is a count not yet placed, a negative one the
    // negated slot filled last.
    //
    // Runs need no end marks: inside a run positions decrease, and the entry
    // after a run is the newest position of a later-started run, which is
    // above the run's oldest. So a chain goes on exactly while each entry is
    // below the one before. kChainEnd stands before the first and after the
    // last run.
    order[0] = kChainEnd;
    int next_run = 1;
    for (int i = 1; i <= n - 3; ++i) {
        std::int16_t& bucket = buckets[hash_at(i)];
        // Which case comes up is data-dependent and hard to predict: choose
        // without branching.
        const int value = bucket;
        const bool first = value > 0;
        const int slot = first ? next_run + value - 1 : -value - 1;
        next_run += first ? value : 0;
        order[slot] = static_cast<std::int16_t>(i);
        chain_slot[i] = static_cast<std::int16_t>(slot);
        bucket = static_cast<std::int16_t>(-slot);
    }
    order[next_run] = kChainEnd;
    chain_slot[0] = chain_slot[n - 2] = chain_slot[n - 1] = -1;  // their chain: order[0]
}

void TCompressorStorage::RunMatcher(const int n) {
    const std::uint8_t* buf = chunk.data();
    const std::int16_t* order = chain_order.data();
    BuildChains(n);

    auto byte_at = [&](int p) { return p < n ? int{buf[p]} : kNoByte; };

    // The match to emit at a, or length 0 for a literal.
    auto choose = [&](const int a) -> TChoice {
        // ChainLink(p) is the entry after p's slot when it is below p, and
        // the end of p's chain otherwise.
        int walk = chain_slot[a] + 1;
        int c = order[walk];
        if (c >= a) return {};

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
            const int older = order[++walk];
            if (older >= c) return {};
            c = older;
        }

        // Second search: the chain of a + 1 with what is left of the budget. A
        // longer match there may also give a longer one at a, one byte earlier.
        //
        // Once the match at a + 1 is as long as it can be, only the second
        // branch below can still change anything, and only while the match at
        // a is not longer and not at its own cap; past that point the rest of
        // the walk is skipped, which leaves the result as it is.
        const int next_cap = std::min(kMaxMatch, n - a - 1);
        const int cur_cap = std::min(kMaxMatch - 1, n - a);
        auto settled = [&](int next_length, int cur_length) {
            return next_length == next_cap && (next_length < cur_length || cur_length >= cur_cap);
        };
        int next_length = cur_length - 1;
        int next_source = cur_source;
        const int lead = buf[a];
        walk = chain_slot[a + 1];
        c = a + 1;
        scan = byte_at(a + cur_length);
        bool done = settled(next_length, cur_length);
        while (!done) {
            if (--chain < 0) break;
            const int older = order[++walk];
            if (older >= c) break;
            c = older;
            if (buf[c + next_length] == scan) {
                const int count = CountEqual(buf, c, a + 1, next_cap);
                if (count <= next_length) continue;
                next_length = count;
                next_source = c;
                scan = byte_at(a + 1 + count);
                if (buf[c - 1] == lead) {
                    cur_length = count + 1;
                    cur_source = c - 1;
                }
                done = settled(next_length, cur_length);
            } else if (next_length >= cur_length && buf[c - 1] == lead) {
                const int count = CountEqual(buf, c - 1, a, cur_cap);
                if (count > cur_length) {
                    cur_length = count;
                    cur_source = c - 1;
                    done = settled(next_length, cur_length);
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

    std::uint32_t* symbol = symbols.data();
    std::uint32_t* literal_count = literal_counts.data();
    int a = 0;
    while (a < n) {
        TChoice choice = choose(a);
        const int length = std::min(choice.length, n - a);
        const int distance = a - choice.source;
        if (length > 2 && !(length == kMinMatch && distance >= TooFarDistance)) {
            const int index = LengthCode[length];
            const int length_symbol = kEndOfBlock + index;
            const int code = DistanceCode[distance];
            *symbol++ = static_cast<std::uint32_t>(length_symbol) |
                        static_cast<std::uint32_t>(length - kLengthBase[index - 1]) << 16;
            *symbol++ = static_cast<std::uint32_t>(code) | static_cast<std::uint32_t>(distance - kDistanceBase[code])
                                                               << 16;
            ++literal_count[length_symbol];
            ++distance_counts[code];
            a += length;
        } else {
            *symbol++ = buf[a];
            ++literal_count[buf[a]];
            a += 1;
        }
    }
    symbol_count = static_cast<int>(symbol - symbols.data());
}

}  // namespace corvex::compress
