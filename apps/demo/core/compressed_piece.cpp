/*
 * Implements the frame count and output bound for compressed pieces, using record lengths alone
 * and decoding nothing.
 */
#include "demo/core/compressed_piece.h"

namespace corvex::demo {

std::optional<std::int64_t> CountFrames(std::span<const std::uint8_t> piece) {
    std::int64_t frames = 0;
    std::size_t at = 0;
    while (at < piece.size()) {
        if (piece.size() - at < 2) return std::nullopt;
        const std::size_t length = piece[at] | (std::size_t{piece[at + 1]} << 8);
        at += 2;
        if (piece.size() - at < length) return std::nullopt;
        at += length;
        ++frames;
    }
    return frames;
}

bool FramesFit(std::int64_t frames, std::int64_t allowed) {
    // Example: allowed 40,000 permits 2 frames (65,536 <= 72,767) but not 3 (98,304).
    return allowed >= 0 && frames * kMaxFrameOutput <= allowed + (kMaxFrameOutput - 1);
}

}  // namespace corvex::demo
