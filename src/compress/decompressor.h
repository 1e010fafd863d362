// Working storage and frame decoding of the decompressor (internal to TQVDefObj).
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "compress/decode_table.h"
#include "compress/format.h"

namespace corvex::compress {

struct TDecompressorStorage {
    // Decodes one frame (marker, payload, end byte; length 2..33,792). On
    // success chunk views the decoded bytes: inside frame for a stored chunk,
    // inside this object for a coded one, valid until the next call.
    bool DecodeFrame(const std::uint8_t* frame, int length, std::span<const std::uint8_t>& chunk);

    static constexpr int kLiteralPrimaryBits = 11;
    static constexpr int kDistancePrimaryBits = 8;
    static constexpr int kCodeLengthBits = 7;
    // A decode step may pass the chunk limit by a few literals and one match,
    // and match copies write whole words: room for both behind the limit.
    static constexpr int kOutputSlack = 512;

    // Decodes a coded payload into output; the chunk's length, or -1 when the
    // payload is damaged or decodes to more than a chunk.
    int DecodePayload(const std::uint8_t* payload, int size);

    std::array<std::uint8_t, kMaxLitLenSymbols + kMaxDistanceSymbols> lengths{};
    std::array<std::uint32_t, 1 << kCodeLengthBits> code_length_table{};
    std::array<std::uint32_t, DecodeTableEntries(kLiteralPrimaryBits, kMaxLitLenSymbols)> literal_table{};
    std::array<std::uint32_t, DecodeTableEntries(kDistancePrimaryBits, kMaxDistanceSymbols)> distance_table{};
    std::array<std::uint8_t, kMaxChunkBytes + kOutputSlack> output{};
};

}  // namespace corvex::compress
