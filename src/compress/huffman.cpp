/*
 * Turns symbol counts into code lengths, then into canonical codes stored bit-reversed.
 * BuildLengthsByQueues sorts the used symbols by count with SortByCount, merges them into a tree
 * with BuildTreeByQueues and reads off the depths. BuildLengthsBySelection does the same for
 * alphabets of at most 32 symbols with BuildTreeBySelection. Both builders work on a private copy
 * of the counts and rebuild from halved counts until the longest length fits maxBits.
 * BuildCanonicalCodes needs only the finished lengths.
 */
#include "compress/huffman.h"

#include <algorithm>
#include <array>

#include "compress/format.h"

namespace corvex::compress {
namespace {

// Scratch size of the queue builder, so symbols passed to it must not exceed 288.
constexpr int kMaxSymbols = kMaxLitLenSymbols;

// A count of 1 stays 1 and 0 stays 0, so no used symbol drops out; 3 becomes 1 and 7 becomes 3.
// Flatter counts give a shallower tree on the next build.
void HalveCounts(std::uint32_t* counts, int symbols) {
    for (int s = 0; s < symbols; ++s)
        if (counts[s] > 1) counts[s] /= 2;
}

// Needs symbols of at least 1: the result of max_element is dereferenced.
int MaxLength(const std::uint8_t* lengths, int symbols) {
    return *std::max_element(lengths, lengths + symbols);
}

// Used symbols ordered by count, ascending; equal counts keep symbol order.
// Two stable counting passes, on the low and then the high byte of the count.
int SortByCount(const std::uint32_t* counts, int symbols, std::uint16_t* sorted) {
    std::array<std::uint16_t, kMaxSymbols> by_low_byte{};
    int used = 0;
    for (int s = 0; s < symbols; ++s)
        if (counts[s] != 0) by_low_byte[used++] = static_cast<std::uint16_t>(s);
    auto stable_pass = [&](const std::uint16_t* from, std::uint16_t* to, int shift) {
        std::array<int, 257> start{};
        // Offset by one so that, after the prefix sum on the next line, start[b] is the first
        // output slot for byte value b.
        for (int i = 0; i < used; ++i) ++start[((counts[from[i]] >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        // Each pass reads from in input order, so equal keys keep their order, and the second pass
        // ends up sorted on the whole 16-bit count. Count bits above 16 are ignored, hence the
        // limit below 65,536.
        for (int i = 0; i < used; ++i) to[start[(counts[from[i]] >> shift) & 0xFF]++] = from[i];
    };
    // The first pass needs its own source, because it writes into by_low_byte.
    std::array<std::uint16_t, kMaxSymbols> in_symbol_order = by_low_byte;
    stable_pass(in_symbol_order.data(), by_low_byte.data(), 0);
    stable_pass(by_low_byte.data(), sorted, 8);
    return used;
}

// One tree from the sorted leaves; writes the depth of every used symbol.
void BuildTreeByQueues(const std::uint32_t* counts, const std::uint16_t* sorted, int leaves,
                       std::uint8_t* lengths) {
    std::array<std::uint32_t, kMaxSymbols> node_weight{};
    std::array<std::int16_t, kMaxSymbols> leaf_parent{};
    std::array<std::int16_t, kMaxSymbols> node_parent{};
    int next_leaf = 0;
    int next_node = 0;
    int made = 0;
    // Nodes are made in non-decreasing weight, so the two queue fronts hold the lightest items. A
    // node comes back as its bitwise complement, so node 0 is -1.
    auto take = [&](std::uint32_t& weight) -> int {  // >= 0 leaf index, < 0 ~node index
        if (next_leaf < leaves && (next_node == made || counts[sorted[next_leaf]] <= node_weight[next_node])) {
            weight = counts[sorted[next_leaf]];
            return next_leaf++;
        }
        weight = node_weight[next_node];
        return ~next_node++;
    };
    auto link = [&](int item, int parent) {
        if (item >= 0)
            leaf_parent[item] = static_cast<std::int16_t>(parent);
        else
            node_parent[~item] = static_cast<std::int16_t>(parent);
    };
    // Runs until one item remains. Example: counts 1, 1, 2 join the two 1s into node 0 of weight
    // 2. Then the leaf of 2 (a tie, so the leaf goes first) and node 0 join into root node 1.
    while ((leaves - next_leaf) + (made - next_node) > 1) {
        std::uint32_t first_weight = 0;
        std::uint32_t second_weight = 0;
        const int first = take(first_weight);
        const int second = take(second_weight);
        node_weight[made] = first_weight + second_weight;
        link(first, made);
        link(second, made);
        ++made;
    }
    // Nodes are made after their children, so walking back from the root
    // gives every node its depth before its children need it.
    std::array<std::uint8_t, kMaxSymbols> depth{};
    // The root, node made - 1, keeps depth 0. Every parent has a higher index than its child. In
    // the example node 0 gets depth 1, so the 1s get length 2 and the 2 gets length 1.
    for (int node = made - 2; node >= 0; --node) depth[node] = static_cast<std::uint8_t>(depth[node_parent[node]] + 1);
    for (int leaf = 0; leaf < leaves; ++leaf)
        lengths[sorted[leaf]] = made == 0 ? 1 : static_cast<std::uint8_t>(depth[leaf_parent[leaf]] + 1);
}

// One tree by selection; returns the number of joins made.
int BuildTreeBySelection(const std::uint32_t* counts, int symbols, std::uint8_t* lengths) {
    // symbols leaves plus at most symbols - 1 joins, so symbols must not exceed 32.
    constexpr int kMaxNodes = 2 * kMaxDistanceSymbols;
    std::array<std::uint32_t, kMaxNodes> weight{};
    std::array<std::int16_t, kMaxNodes> parent{};
    std::fill(parent.begin(), parent.end(), std::int16_t{-1});
    std::copy(counts, counts + symbols, weight.begin());
    int nodes = symbols;
    for (;;) {
        int lightest = -1;
        int second = -1;
        // Joined nodes and nodes of weight 0 are skipped.
        for (int i = nodes - 1; i >= 0; --i) {
            if (parent[i] >= 0 || weight[i] == 0) continue;
            if (lightest < 0 || weight[i] < weight[lightest]) {
                second = lightest;
                lightest = i;
            } else if (second < 0 || weight[i] < weight[second]) {
                second = i;
            }
        }
        // Fewer than two free nodes remain; the last free one is the root.
        if (second < 0) break;
        weight[nodes] = weight[lightest] + weight[second];
        parent[lightest] = parent[second] = static_cast<std::int16_t>(nodes);
        ++nodes;
    }
    for (int s = 0; s < symbols; ++s) {
        int steps = 0;
        // Unused symbols, and a lone used one, keep depth 0.
        if (counts[s] != 0)
            for (int n = s; parent[n] >= 0; n = parent[n]) ++steps;
        lengths[s] = static_cast<std::uint8_t>(steps);
    }
    return nodes - symbols;
}

}  // namespace

void BuildLengthsByQueues(const std::uint32_t* counts, int symbols, int maxBits, std::uint8_t* lengths) {
    std::array<std::uint32_t, kMaxSymbols> work{};
    std::copy(counts, counts + symbols, work.begin());
    std::array<std::uint16_t, kMaxSymbols> sorted{};
    for (;;) {
        // Cleared every round, so symbols whose count is 0 end at length 0.
        std::fill(lengths, lengths + symbols, std::uint8_t{0});
        const int leaves = SortByCount(work.data(), symbols, sorted.data());
        BuildTreeByQueues(work.data(), sorted.data(), leaves, lengths);
        if (MaxLength(lengths, symbols) <= maxBits) return;
        // Once every used count is 1, halving no longer changes the tree, so maxBits must allow
        // that tree's depth.
        HalveCounts(work.data(), symbols);
    }
}

bool BuildLengthsBySelection(const std::uint32_t* counts, int symbols, int maxBits, std::uint8_t* lengths) {
    std::array<std::uint32_t, kMaxDistanceSymbols> work{};
    std::copy(counts, counts + symbols, work.begin());
    for (;;) {
        if (BuildTreeBySelection(work.data(), symbols, lengths) == 0) {
            // Zero or one symbol used: a lone symbol still needs a one-bit code.
            bool used = false;
            for (int s = 0; s < symbols; ++s) {
                if (work[s] == 0) continue;
                lengths[s] = 1;
                used = true;
            }
            return used;
        }
        if (MaxLength(lengths, symbols) <= maxBits) return true;
        HalveCounts(work.data(), symbols);
    }
}

void BuildCanonicalCodes(const std::uint8_t* lengths, int symbols, std::uint16_t* codes) {
    std::array<int, kMaxCodeBits + 2> per_length{};
    for (int s = 0; s < symbols; ++s) ++per_length[lengths[s]];
    // Unused symbols were counted at length 0; zeroing that entry keeps them from shifting the
    // first codes.
    per_length[0] = 0;
    std::array<int, kMaxCodeBits + 2> next{};
    for (int bits = 1, code = 0; bits <= kMaxCodeBits; ++bits) {
        // The first code of each length is the previous length's first code plus that length's
        // count, doubled. Example: lengths A=2, B=1, C=3, D=3 give first codes 0, 2, 6, so B=0,
        // A=10, C=110, D=111.
        code = (code + per_length[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int s = 0; s < symbols; ++s) {
        const int bits = lengths[s];
        if (bits == 0) {
            codes[s] = 0;
            continue;
        }
        // Lengths must be at most 15, since next only covers that range.
        int code = next[bits]++;
        int reversed = 0;
        // Reversed so that a writer sending the lowest bit first puts the code's top bit on the
        // stream first; C's 110 is stored as 011.
        for (int b = 0; b < bits; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1);
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

}  // namespace corvex::compress
