// The chunked compressed format, in one place.
//
// Input is cut into chunks of at most 32,768 bytes, each written as one frame
// record, back to back, with nothing before, between or after them:
//
//   frame length   2 bytes, unsigned little-endian: marker + payload + end byte
//   marker         1 byte: 0x4D stored, 0xCD coded (bit 7 is the "coded" flag)
//   payload        stored: the chunk's bytes as they are
//                  coded: the body of one dynamic-Huffman DEFLATE block
//                  (RFC 1951) without its three header bits, zero-padded to a
//                  whole byte
//   end byte       1 byte, always 0x47
//
// Chunks under 20 bytes are stored; longer ones are coded. The one exception
// is a coded payload too large for a frame: that chunk is stored instead,
// because a frame above 33,792 bytes is refused by every reader. No checksum,
// no total length, no match reaching into an earlier chunk.
//
// Putting the bits BFINAL=1, BTYPE=2 in front of a coded payload yields a
// valid raw DEFLATE stream of one final block that decodes to the chunk.
#pragma once
#include <array>
#include <cstdint>

namespace corvex::compress {

inline constexpr int kMaxChunkBytes = 32768;
inline constexpr int kMaxFrameBytes = 33792;  // marker + payload + end byte
inline constexpr int kFrameLengthBytes = 2;
inline constexpr int kMinFrameBytes = 2;  // marker and end byte around an empty payload
inline constexpr int kMinCodedChunkBytes = 20;
inline constexpr int kMaxPayloadBytes = kMaxFrameBytes - 2;

inline constexpr std::uint8_t kStoredMarker = 0x4D;
inline constexpr std::uint8_t kCodedFlag = 0x80;
inline constexpr std::uint8_t kCodedMarker = kStoredMarker | kCodedFlag;
inline constexpr std::uint8_t kEndByte = 0x47;

// Chunk status values of CompressChunk and DecompressChunk.
inline constexpr std::int32_t kChunkOk = 0;
inline constexpr std::int32_t kChunkBad = 1;

// Alphabets of the coded block.
inline constexpr int kLiteralCount = 256;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kFirstLengthSymbol = 257;
inline constexpr int kLitLenSymbols = 286;    // symbols the compressor may use
inline constexpr int kMaxLitLenSymbols = 288; // HLIT can name up to 288
inline constexpr int kDistanceSymbols = 30;
inline constexpr int kMaxDistanceSymbols = 32;  // HDIST can name up to 32
inline constexpr int kCodeLengthSymbols = 19;
inline constexpr int kMaxCodeBits = 15;

// Length limits the compressor keeps for its codes. Distance codes stop at 14
// bits (one below what the format allows), a limit kept for byte-identical output.
inline constexpr int kMaxLitLenBits = 15;
inline constexpr int kMaxDistanceBits = 14;
inline constexpr int kMaxCodeLengthBits = 7;

inline constexpr int kMinMatch = 3;
inline constexpr int kMaxMatch = 258;

// Order in which the code-length code's lengths are sent.
inline constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length symbols 257..285: base length and extra bits (index = symbol - 257).
inline constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<std::uint8_t, 29> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance codes 0..29: base distance and extra bits.
inline constexpr std::array<std::uint16_t, kDistanceSymbols> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<std::uint8_t, kDistanceSymbols> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Code-length symbols 16, 17, 18: extra bits and the base of their counts.
inline constexpr int kRepeatPrevious = 16;  // previous length 3..6 times, 2 extra bits
inline constexpr int kRepeatZeroShort = 17; // 3..10 zeros, 3 extra bits
inline constexpr int kRepeatZeroLong = 18;  // 11..138 zeros, 7 extra bits

inline constexpr int CodeLengthExtraBits(int symbol) {
    return symbol == kRepeatPrevious ? 2 : symbol == kRepeatZeroShort ? 3 : symbol == kRepeatZeroLong ? 7 : 0;
}

}  // namespace corvex::compress
