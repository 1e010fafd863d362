// A received compressed piece is checked before it is decompressed, so a
// small piece cannot make us decode far more than its offer still allows.
//
// The compressed form is a sequence of frame records: a 2-byte little-endian
// frame length, then that many bytes; each frame decodes to at most 32,768
// bytes. So a piece of n frames decodes to at most n x 32,768 bytes, and an
// honest piece, all of whose frames but the last are full, needs
// n x 32,768 <= expected + 32,767 where `expected` is what it decodes to.
//
// Pure functions; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace corvex::demo {

inline constexpr std::int64_t kMaxFrameOutput = 32768;

// The number of frame records that exactly tile `piece`; nothing when a
// record is cut short or bytes are left over.
std::optional<std::int64_t> CountFrames(std::span<const std::uint8_t> piece);

// True when `frames` frames may decode to what an honest piece of at most
// `allowed` bytes needs, and no more than allowed + 32,767 bytes.
bool FramesFit(std::int64_t frames, std::int64_t allowed);

}  // namespace corvex::demo
