/*
 * Splits a jar into chunks of at most 32,768 bytes and joins frames back into a jar. Each chunk
 * goes to the compressor storage and each frame to the decompressor storage, both created once by
 * the constructor. A compressed jar is its frames back to back, each behind a two-byte
 * little-endian length that this file writes and checks. The chunk calls instead work in place in
 * one frame buffer, with no length field. Jar calls build a separate result and move it into the
 * caller's jar only after the last chunk succeeds.
 */
#include "compress/qvdef.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "compress/compressor.h"
#include "compress/decompressor.h"

namespace corvex {

using namespace compress;

TQVDefObj::TQVDefObj()
    : compressor_(std::make_unique<TCompressorStorage>()), decompressor_(std::make_unique<TDecompressorStorage>()) {}

TQVDefObj::~TQVDefObj() = default;

bool TQVDefObj::CompressJar(TJar& jar) {
    TJar result;
    const std::size_t total = jar.size();
    // Rounded up: 70,000 bytes make 3 chunks of 32,768, 32,768 and 4,464 bytes, and an empty jar
    // makes none.
    const std::size_t chunks = (total + kMaxChunkBytes - 1) / kMaxChunkBytes;
    result.reserve(total + chunks * (kFrameLengthBytes + 2) + 64);
    for (std::size_t offset = 0; offset < total; offset += kMaxChunkBytes) {
        const int n = static_cast<int>(std::min<std::size_t>(kMaxChunkBytes, total - offset));
        const int frame_length = compressor_->EncodeChunk(jar.data() + offset, n, 1);
        // Frame lengths stay within 33,792, so two bytes hold them, low byte first.
        const std::uint8_t length_field[kFrameLengthBytes] = {static_cast<std::uint8_t>(frame_length),
                                                              static_cast<std::uint8_t>(frame_length >> 8)};
        result.append(length_field, kFrameLengthBytes);
        result.append(compressor_->Frame(), static_cast<std::size_t>(frame_length));
    }
    jar = std::move(result);
    return true;
}

std::int32_t TQVDefObj::CompressChunk(TFrameBuffer& frame, std::int32_t& size, std::int32_t level) {
    // The size is checked before the frame is touched, so a bad size writes nothing.
    if (size < 0 || size > kMaxChunkBytes) return kChunkBad;
    const int frame_length = compressor_->EncodeChunk(frame.data(), size, level);
    std::memcpy(frame.data(), compressor_->Frame(), static_cast<std::size_t>(frame_length));
    size = frame_length;
    return kChunkOk;
}

bool TQVDefObj::DecompressJar(TJar& jar) { return DecompressJar(jar, std::numeric_limits<std::size_t>::max()); }

bool TQVDefObj::DecompressJar(TJar& jar, std::size_t max_output) {
    TJar result;
    const std::uint8_t* data = jar.data();
    const std::size_t total = jar.size();
    std::size_t position = 0;
    while (position < total) {
        // A lone trailing byte cannot hold a length field, so the whole jar fails.
        if (total - position < kFrameLengthBytes) return false;
        const int frame_length = data[position] | data[position + 1] << 8;
        position += kFrameLengthBytes;
        // Compared as total - position, which cannot wrap because position never passes total.
        if (frame_length < kMinFrameBytes || frame_length > kMaxFrameBytes ||
            total - position < static_cast<std::size_t>(frame_length))
            return false;
        std::span<const std::uint8_t> chunk;
        if (!decompressor_->DecodeFrame(data + position, frame_length, chunk)) return false;
        // Written as a subtraction so the sum cannot overflow. Example: with max_output 100, 90
        // bytes held and a 20-byte chunk, 20 > 10 fails.
        if (chunk.size() > max_output - result.size()) return false;
        result.append(chunk);
        position += static_cast<std::size_t>(frame_length);
    }
    jar = std::move(result);
    return true;
}

std::int32_t TQVDefObj::DecompressChunk(TFrameBuffer& frame, std::int32_t& length) {
    std::span<const std::uint8_t> chunk;
    if (!decompressor_->DecodeFrame(frame.data(), length, chunk)) return kChunkBad;
    // A stored chunk lies inside the frame buffer itself, one byte further on.
    std::memmove(frame.data(), chunk.data(), chunk.size());
    length = static_cast<std::int32_t>(chunk.size());
    return kChunkOk;
}

}  // namespace corvex
