// Working storage and steps of the compressor (internal to TQVDefObj).
//
// One chunk at a time: the matcher turns the chunk into a symbol list and
// symbol counts, the block writer turns those into the coded payload. Every
// rule of both (which candidate wins, which tree is built) shows in the output
// bytes, so neither may be "improved" without changing the format's output.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "compress/format.h"

namespace corvex::compress {

struct TCompressorStorage {
    TCompressorStorage();

    // Writes the frame (marker, payload, end byte) of the n bytes at data
    // (n <= 32,768) into frame and returns its length.
    int EncodeChunk(const std::uint8_t* data, int n, int level);
    const std::uint8_t* Frame() const { return frame.data(); }

    // Candidates per position beyond the first, by level 0, 1, 2.
    static constexpr std::array<std::int32_t, 3> kMaxChainByLevel = {6, 40, 400};
    // A match of 3 bytes from this far back or further costs more than three literals.
    static constexpr std::int32_t TooFarDistance = 8192;
    // A candidate source more than this far behind the current position is
    // not used. Within a chunk no candidate is that far: positions end at
    // 32,767 and position 0 is never a candidate, so the matcher needs no
    // test for it.
    static constexpr std::int32_t kWindowReach = 32766;
    // Word compares may read this far past the chunk's end.
    static constexpr int kComparePadding = 16;
    // Room for a payload; the writer only runs for payloads of at most
    // 33,790 bytes, a size known before writing.
    static constexpr int kOutputBytes = 36864;

    void BuildChains(int n);
    void RunMatcher(int n);
    // Codes the symbol list into the payload; false when the frame would
    // exceed the format's limit (the chunk is then stored).
    bool WriteBlock(int& payload_bytes);

    std::int32_t MaxChain = 40;

    // Length 3..258 -> length symbol index 1..29 (symbol 256 + index);
    // distance 1..32,768 -> distance code 0..29.
    std::array<std::uint8_t, kMaxMatch + 1> LengthCode{};
    std::array<std::uint8_t, kMaxChunkBytes + 1> DistanceCode{};

    std::array<std::uint8_t, kMaxChunkBytes + kComparePadding> chunk{};
    // Hash chains. The chain of position p lists the earlier positions with
    // the same 3-byte hash, newest first (ChainLink(p), ChainLink of that,
    // and so on; position 0 and the last two positions are in no chain). The
    // positions are sorted by hash into chain_order, one run per hash in hash
    // order, each run newest first; chain_slot[p] is where p itself stands, so
    // p's chain is the rest of its run, read as consecutive entries up to a
    // known end instead of chased link by link. Positions fit in 16 bits.
    static constexpr int kHashCount = 65536;
    static constexpr std::uint16_t kNoChain = 0xFFFF;  // slot of a position in no chain: past every run
    // Per hash: its count, then its run's end, and once every position is
    // placed its run's start. The entry after the last hash holds the end of
    // all runs, so the end of hash h's run is always HashHead[h + 1].
    std::array<std::uint16_t, kHashCount + 1> HashHead{};
    std::array<std::uint16_t, kMaxChunkBytes> chain_hash{};  // hash of each position (0 when in no chain)
    std::array<std::uint16_t, kMaxChunkBytes> chain_order{};
    std::array<std::uint16_t, kMaxChunkBytes> chain_slot{};

    // One entry per literal (its byte) and two per match: length symbol, then
    // distance code, each with its extra-bits value in the high 16 bits.
    std::array<std::uint32_t, kMaxChunkBytes> symbols{};
    int symbol_count = 0;
    std::array<std::uint32_t, kLitLenSymbols> literal_counts{};
    std::array<std::uint32_t, kDistanceSymbols> distance_counts{};

    // Block writer state.
    std::array<std::uint8_t, kLitLenSymbols> literal_lengths{};
    std::array<std::uint8_t, kDistanceSymbols> distance_lengths{};
    std::array<std::uint8_t, kCodeLengthSymbols> code_length_lengths{};
    std::array<std::uint16_t, kLitLenSymbols> literal_codes{};
    std::array<std::uint16_t, kDistanceSymbols> distance_codes{};
    std::array<std::uint16_t, kCodeLengthSymbols> code_length_codes{};
    std::array<std::uint32_t, kCodeLengthSymbols> code_length_counts{};
    std::array<std::uint32_t, kLitLenSymbols + kDistanceSymbols> length_runs{};  // symbol | extra << 16
    int length_run_count = 0;
    int hlit = 0;
    int hdist = 0;
    int hclen = 0;

    // Marker, payload, end byte, slack.
    std::array<std::uint8_t, 1 + kOutputBytes + 1 + 8> frame{};
};

}  // namespace corvex::compress
