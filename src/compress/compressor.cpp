/*
 * Builds the length and distance code lookup tables once, then encodes one chunk per EncodeChunk
 * call into frame. Chunks of at least kMinCodedChunkBytes are matched into symbols and counts,
 * then block-written. Shorter chunks, and chunks whose coded frame WriteBlock rejects, are stored
 * raw.
 */
#include "compress/compressor.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvex::compress {

static_assert(std::endian::native == std::endian::little, "the bit writer and reader store words little-endian");
static_assert((kMaxChunkBytes - 1) - 1 <= TCompressorStorage::kWindowReach, "no candidate lies out of reach");
static_assert(kMaxChunkBytes - 3 < TCompressorStorage::kNoChain, "chain positions and slots are 16-bit");

TCompressorStorage::TCompressorStorage() {
    // Every value from one code's base up to the next code's base minus one
    // belongs to that code.
    for (int index = 0; index < 29; ++index) {
        // The last code's range runs up to kMaxMatch. By the header's mapping, length 3 gets index
        // 1 (symbol 257).
        const int last = index + 1 < 29 ? kLengthBase[index + 1] - 1 : kMaxMatch;
        for (int length = kLengthBase[index]; length <= last; ++length)
            LengthCode[length] = static_cast<std::uint8_t>(index + 1);
    }
    for (int code = 0; code < kDistanceSymbols; ++code) {
        const int last = code + 1 < kDistanceSymbols ? kDistanceBase[code + 1] - 1 : kMaxChunkBytes;
        for (int distance = kDistanceBase[code]; distance <= last; ++distance)
            DistanceCode[distance] = static_cast<std::uint8_t>(code);
    }
}

int TCompressorStorage::EncodeChunk(const std::uint8_t* data, int n, int level) {
    if (n >= kMinCodedChunkBytes) {
        // Any level outside 0..2 falls back to level 1.
        if (level < 0 || level > 2) level = 1;
        MaxChain = kMaxChainByLevel[static_cast<std::size_t>(level)];
        // The matcher adds to the symbol list and the counts, so each chunk starts them from zero.
        symbol_count = 0;
        literal_counts.fill(0);
        distance_counts.fill(0);
        std::memcpy(chunk.data(), data, static_cast<std::size_t>(n));
        RunMatcher(n);
        int payload_bytes = 0;
        if (WriteBlock(payload_bytes)) {
            frame[0] = kCodedMarker;
            // The marker takes index 0, so the end byte goes right after the payload, at
            // payload_bytes + 1.
            frame[static_cast<std::size_t>(payload_bytes) + 1] = kEndByte;
            return payload_bytes + 2;
        }
        // The coded payload would make a frame no reader accepts: store the chunk.
    }
    // A stored frame is the marker, the n raw bytes and the end byte: n + 2 bytes in all.
    frame[0] = kStoredMarker;
    std::memcpy(frame.data() + 1, data, static_cast<std::size_t>(n));
    frame[static_cast<std::size_t>(n) + 1] = kEndByte;
    return n + 2;
}

}  // namespace corvex::compress
