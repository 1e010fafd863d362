// Code-length builders and canonical codes for the coded block.
//
// The compressed bytes depend on every tie rule here, so each builder follows
// one fixed procedure: two different but equally good trees would give two
// different streams.
#pragma once
#include <cstdint>

namespace corvex::compress {

// Literal/length lengths in linear time: leaves sorted stably by count, then
// merged with two queues (on equal weight the leaf goes first). While a length
// exceeds maxBits, every non-zero count is halved (never below 1) and the tree
// is built again. Symbols with count 0 get length 0. counts must be below
// 65,536 and at least two of them non-zero.
void BuildLengthsByQueues(const std::uint32_t* counts, int symbols, int maxBits, std::uint8_t* lengths);

// Lengths of a small alphabet by repeated selection of the two lightest free
// nodes, scanning from the highest index down (on equal weight the higher
// index wins, and internal nodes rank above leaves). A lone used symbol gets
// length 1. Length limit by halving as above. Returns false when no symbol is
// used (all lengths 0).
bool BuildLengthsBySelection(const std::uint32_t* counts, int symbols, int maxBits, std::uint8_t* lengths);

// Canonical codes (shorter codes first, consecutive in symbol order within a
// length), stored bit-reversed for a least-significant-bit-first writer.
void BuildCanonicalCodes(const std::uint8_t* lengths, int symbols, std::uint16_t* codes);

}  // namespace corvex::compress
