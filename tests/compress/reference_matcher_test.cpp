// The matcher's every tie rule shows in the output bytes, and the shipped
// matcher stores its chains differently and skips work it can prove useless.
// This test keeps a plain transcription of the matching rules (hash heads and
// chain links, every candidate tried) and checks that both give the same
// frames, on generated inputs of many shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/compressor.h"
#include "compress/format.h"

namespace corvex::compress {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills the storage's symbol list and counts from its chunk buffer, as the
// matching rules say, with no shortcut.
void ReferenceMatcher(TCompressorStorage& s, const int n) {
    // Builds every hash chain before any matching starts. Each position from 1 to n-3 hashes its
    // next three bytes into 16 bits, and link keeps the previous position with the same hash.
    // Position 0 and the last two positions are never chained, so they always come out as
    // literals.
    const std::uint8_t* buf = s.chunk.data();
    std::vector<std::int32_t> head(65536, -1);
    std::vector<std::int32_t> link(static_cast<std::size_t>(n), -1);
    for (int i = 1; i <= n - 3; ++i) {
        const int hash = ((buf[i + 1] ^ buf[i + 2]) << 8) | (buf[i] ^ buf[i + 2]);
        link[i] = head[hash];
        head[hash] = i;
    }
    // Reads past the end as -1, which matches no byte, so no run ever crosses the end of the
    // chunk.
    auto byte_at = [&](int p) { return p < n ? int{buf[p]} : -1; };
    auto equal_run = [&](int x, int y, int limit) {
        int count = 0;
        while (count < limit && byte_at(x + count) == byte_at(y + count) && byte_at(y + count) >= 0) ++count;
        return count;
    };
    // Emits one literal symbol and returns the next position.
    auto literal = [&](int a) {
        s.symbols[s.symbol_count++] = buf[a];
        ++s.literal_counts[buf[a]];
        return a + 1;
    };
    int a = 0;
    while (a < n) {
        // Candidates older than a - 32766 are out of reach: every chain walk below stops at the
        // first one.
        const int lowest = a - 32766;
        int c = link[a];
        if (c < 0 || c < lowest) {
            a = literal(a);
            continue;
        }
        // A single budget of MaxChain candidates is shared by both walks below, so a level's chain
        // length bounds all the work at one position.
        int chain = s.MaxChain;
        int cur_length = 2, cur_source = 0, next_length = 0, next_source = 0, lead = 0, chain_position = 0;
        // The first walk cheaply rejects any candidate whose third byte differs, then requires a
        // run of at least 3 bytes.
        int scan = buf[a + 2];
        bool found = false;
        for (;;) {
            if (buf[c + 2] == scan) {
                const int count = equal_run(c, a, 258);
                if (count > 2) {
                    cur_length = count;
                    cur_source = c;
                    // The first hit seeds the one-byte-later match as this run minus its first
                    // byte. scan becomes the byte just past the run, which any longer candidate
                    // must also match.
                    next_length = count - 1;
                    next_source = c;
                    lead = buf[a];
                    chain_position = a + 1;
                    scan = byte_at(a + count);
                    found = true;
                    break;
                }
            }
            if (--chain < 0) break;
            c = link[c];
            if (c < 0 || c < lowest) break;
        }
        if (!found) {
            a = literal(a);
            continue;
        }
        // The second walk follows the chain of position a + 1, hunting for a longer match one byte
        // later.
        for (;;) {
            if (--chain < 0) break;
            c = link[chain_position];
            chain_position = c;
            if (c < 0 || c < lowest) break;
            if (byte_at(c + next_length) == scan) {
                const int count = equal_run(c, a + 1, 258);
                if (count <= next_length) continue;
                next_length = count;
                next_source = c;
                scan = byte_at(a + 1 + count);
                // A candidate for a + 1 whose preceding byte equals buf[a] is also a match at a,
                // one byte longer. For example, a 9-byte run at a + 1 gives 10 bytes at a.
                if (buf[c - 1] == lead) {
                    cur_length = count + 1;
                    cur_source = c - 1;
                }
            } else if (next_length >= cur_length && buf[c - 1] == lead) {
                const int count = equal_run(c - 1, a, 257);
                if (count > cur_length) {
                    cur_length = count;
                    cur_source = c - 1;
                }
            }
        }
        // A 258-byte run at a + 1 extended back by one gives 259, so the length is held at the 258
        // cap.
        if (cur_length == 259) cur_length = 258;
        // Defers to the next position when its match is longer, or equally long with a source that
        // is less than a quarter as far back. For example, with cur_source = a - 400 and
        // next_source = a - 80, 80 < 100, so a literal goes out instead.
        const bool wait = cur_length < next_length ||
                          (cur_length == next_length && next_source > cur_source &&
                           static_cast<unsigned>(a - next_source) < static_cast<unsigned>(a - cur_source) / 4);
        // Near the end of the chunk, the match is cut to the bytes that are left.
        int length = std::min(cur_length, n - a);
        const int distance = a - cur_source;
        // Runs of two bytes or fewer, and 3-byte runs at distance 8192 or more, are written as
        // literals.
        if (wait || length <= 2 || (length == 3 && distance >= 8192)) {
            a = literal(a);
            continue;
        }
        const int index = s.LengthCode[length];
        const int code = s.DistanceCode[distance];
        // A match is two symbols: the length code, then the distance code. Each carries its code
        // in the low 16 bits and its extra value, the amount above the code's base, from bit 16
        // up.
        s.symbols[s.symbol_count++] = static_cast<std::uint32_t>(256 + index) |
                                      static_cast<std::uint32_t>(length - kLengthBase[index - 1]) << 16;
        s.symbols[s.symbol_count++] = static_cast<std::uint32_t>(code) |
                                      static_cast<std::uint32_t>(distance - kDistanceBase[code]) << 16;
        ++s.literal_counts[256 + index];
        ++s.distance_counts[code];
        // Skipped positions are not searched, but they stay on the prebuilt chains as sources.
        a += length;
    }
}

// Starts from empty counts and symbols, just as the shipped encoder does, so the two frames can be
// compared byte for byte.
Bytes ReferenceFrame(TCompressorStorage& s, const Bytes& chunk, int level) {
    s.MaxChain = TCompressorStorage::kMaxChainByLevel[level];
    s.symbol_count = 0;
    s.literal_counts.fill(0);
    s.distance_counts.fill(0);
    std::copy(chunk.begin(), chunk.end(), s.chunk.begin());
    ReferenceMatcher(s, static_cast<int>(chunk.size()));
    int payload = 0;
    EXPECT_TRUE(s.WriteBlock(payload));
    // The frame is the payload plus one byte on each side, and the two end bytes are set here.
    Bytes frame(s.frame.begin(), s.frame.begin() + payload + 2);
    frame.front() = kCodedMarker;
    frame.back() = kEndByte;
    return frame;
}

// Inputs of many shapes: word salad, periodic lines with a changing digit,
// runs, a small alphabet, noise with copies from every distance.
std::vector<Bytes> Inputs() {
    std::mt19937 random(4242);
    std::vector<Bytes> inputs;
    const char* words[] = {"the ", "peer ", "session ", "packet ", "key ", "of ", "a ", "and ", "to ", "cart ",
                           "sack ", "(", ") ", "{\n", "}\n", "int ", "return ", ";\n", "    ", "=", "0", "1"};
    Bytes text;
    while (text.size() < 40000) {
        const std::string w = words[random() % std::size(words)];
        text.insert(text.end(), w.begin(), w.end());
    }
    inputs.push_back(text);
    Bytes lines;
    const std::string line = "2026-12-15 peer 10.0.0.7 sent packet code 20 size 512 ok ";
    while (lines.size() < 40000) {
        lines.insert(lines.end(), line.begin(), line.end());
        lines.push_back(static_cast<std::uint8_t>('0' + random() % 10));
    }
    inputs.push_back(lines);
    Bytes runs;
    while (runs.size() < 40000) runs.insert(runs.end(), 1 + random() % 700, static_cast<std::uint8_t>(random() % 3));
    inputs.push_back(runs);
    Bytes small(40000);
    for (auto& b : small) b = static_cast<std::uint8_t>('a' + random() % 3);
    inputs.push_back(small);
    Bytes copies(40000);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // Copies come from distances 1 to 32767. i > back keeps every source inside the buffer,
        // and about one byte in three is fresh noise.
        const std::size_t back = 1 + random() % 32767;
        copies[i] = (i > back && random() % 3 != 0) ? copies[i - back] : static_cast<std::uint8_t>(random());
    }
    inputs.push_back(copies);
    // A single byte repeated throughout, for the longest runs at distance 1.
    inputs.push_back(Bytes(40000, 0x61));
    return inputs;
}

TEST(ReferenceMatcher, ShippedMatcherGivesTheSameFramesAsThePlainRules) {
    auto shipped = std::make_unique<TCompressorStorage>();
    auto reference = std::make_unique<TCompressorStorage>();
    std::mt19937 random(5);
    int compared = 0;
    for (const Bytes& input : Inputs()) {
        for (int round = 0; round < 4; ++round) {
            // Round 0 always takes a full 32768-byte chunk, and the other rounds take 20 to 12019
            // bytes. Every input is at least 40000 bytes long, so any size fits.
            const std::size_t size = round == 0 ? 32768 : 20 + random() % 12000;
            const std::size_t offset = random() % (input.size() - size + 1);
            const Bytes chunk(input.begin() + static_cast<std::ptrdiff_t>(offset),
                              input.begin() + static_cast<std::ptrdiff_t>(offset + size));
            for (int level : {0, 1, 2}) {
                const int length = shipped->EncodeChunk(chunk.data(), static_cast<int>(chunk.size()), level);
                const Bytes got(shipped->Frame(), shipped->Frame() + length);
                ASSERT_EQ(got, ReferenceFrame(*reference, chunk, level))
                    << "chunk of " << size << " at level " << level << ", round " << round;
                ++compared;
            }
        }
    }
    // 6 inputs times 4 rounds times 3 levels gives 72 comparisons.
    EXPECT_EQ(compared, 6 * 4 * 3);
}

}  // namespace
}  // namespace corvex::compress
