// The matcher: greedy matching with a one-position look-ahead.
//
// Every position is hashed before the walk. Position 0 never enters the hash
// table, so every candidate c is at least 1 and c - 1 is always a valid
// source: the look-ahead at a + 1 turns a candidate c into a match at a from
// c - 1 by checking one more byte.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Running sums of count 16-bit values in place (count a multiple of 16). The
// hash table is swept whole for every chunk, so the sums go eight at a time,
// and the two halves side by side: each sum waits for the one before it, and
// two independent chains take half as long. The first half's total is added
// to the second half afterwards.
void RunningSums(std::uint16_t* values, int count) {
#if defined(__SSE2__)
    auto sum_eight = [](std::uint16_t* eight, __m128i& carry) {
        auto* at = reinterpret_cast<__m128i*>(eight);
        __m128i x = _mm_loadu_si128(at);
        x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi16(x, carry);
        _mm_storeu_si128(at, x);
        const __m128i last = _mm_shufflehi_epi16(x, 0xFF);  // the eighth sum into every lane
        carry = _mm_unpackhi_epi64(last, last);
    };
    const int half = count / 2;
    __m128i first_total = _mm_setzero_si128();
    __m128i second_carry = _mm_setzero_si128();
    for (int i = 0; i < half; i += 8) {
        sum_eight(values + i, first_total);
        sum_eight(values + half + i, second_carry);
    }
    for (int i = half; i < count; i += 8) {
        auto* at = reinterpret_cast<__m128i*>(values + i);
        _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), first_total));
    }
#else
    std::uint16_t sum = 0;
    for (int i = 0; i < count; ++i) values[i] = sum = static_cast<std::uint16_t>(sum + values[i]);
#endif
}

inline std::uint16_t Load16(const std::uint8_t* at) {
    std::uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

struct TChoice {
    int length = 0;  // 0: literal
    int source = 0;
};

}  // namespace

void TCompressorStorage::BuildChains(const int n) {
    const std::uint8_t* __restrict buf = chunk.data();
    std::uint16_t* __restrict hash = chain_hash.data();
    std::uint16_t* __restrict run = HashHead.data();
    std::uint16_t* __restrict order = chain_order.data();
    std::uint16_t* __restrict slot_of = chain_slot.data();
    const int last = n - 3;  // the last position in a chain

    hash[0] = hash[n - 2] = hash[n - 1] = 0;
    for (int i = 1; i <= last; ++i)
        hash[i] = static_cast<std::uint16_t>(((buf[i + 1] ^ buf[i + 2]) << 8) | (buf[i] ^ buf[i + 2]));

    // A counting sort by hash. Positions are placed oldest first from the end
    // of their run back, so a run lists them newest first, as a chain walks,
    // and each hash's entry in HashHead ends at its run's start.
    std::fill(run, run + kHashCount + 1, std::uint16_t{0});
    for (int i = 1; i <= last; ++i) ++run[hash[i]];
    RunningSums(run, kHashCount);
    run[kHashCount] = run[kHashCount - 1];
    for (int i = 1; i <= last; ++i) {
        const unsigned slot = --run[hash[i]];
        order[slot] = static_cast<std::uint16_t>(i);
        slot_of[i] = static_cast<std::uint16_t>(slot);
    }
    slot_of[0] = slot_of[n - 2] = slot_of[n - 1] = kNoChain;
}

void TCompressorStorage::RunMatcher(const int n) {
    const std::uint8_t* buf = chunk.data();
    const std::uint16_t* order = chain_order.data();
    BuildChains(n);

    auto byte_at = [&](int p) { return p < n ? int{buf[p]} : kNoByte; };
    // The first and one-past-the-last entry of chain_order that hold p's
    // chain; empty for a position in no chain.
    auto chain_begin = [&](int p) { return chain_slot[p] + 1; };
    auto chain_end = [&](int p) { return int{HashHead[chain_hash[p] + 1u]}; };

    // The match to emit at a, or length 0 for a literal.
    auto choose = [&](const int a) -> TChoice {
        // Candidates examined for a, across both searches.
        const int budget = MaxChain + 1;

        // First search: the first candidate that matches 3 bytes or more at a.
        // Equal hashes and an equal third byte mean three equal bytes, so the
        // first candidate whose third byte equals a's is the match.
        int walk = chain_begin(a);
        const int first_end = std::min(chain_end(a), walk + budget);
        const std::uint8_t* third = buf + 2;
        const int scan_third = buf[a + 2];
        while (walk < first_end && third[order[walk]] != scan_third) ++walk;
        if (walk >= first_end) return {};
        const int first = order[walk];
        int cur_length = CountEqual(buf, first, a, std::min(kMaxMatch, n - a));
        int cur_source = first;
        const int tried = walk - chain_begin(a) + 1;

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
        walk = chain_begin(a + 1);
        const int second_end = std::min(chain_end(a + 1), walk + budget - tried);
        int scan = byte_at(a + cur_length);
        bool done = settled(next_length, cur_length);
        while (!done) {
            // A candidate that fails the scan byte changes nothing while the
            // match at a is the longer one, and otherwise only when its byte
            // before differs from a's: skip those in tight loops.
            const std::uint8_t* probe = buf + next_length;
            if (next_length < cur_length) {
                // Only a longer match at a + 1 counts here (none is, once it
                // reaches the chunk's end), so the byte before the scan byte
                // must be equal too: testing both at once lets fewer false hits
                // out of the loop.
                if (scan == kNoByte) break;
                const std::uint16_t wanted = Load16(buf + a + next_length);
                const std::uint8_t* pair = probe - 1;
                while (walk < second_end && Load16(pair + order[walk]) != wanted) ++walk;
            } else {
                while (walk < second_end && probe[order[walk]] != scan && buf[order[walk] - 1] != lead) ++walk;
            }
            if (walk >= second_end) break;
            const int c = order[walk++];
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
