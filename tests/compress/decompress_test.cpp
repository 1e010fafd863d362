// The decompressor on hand-built frames: what it must accept (including the
// odd single-distance-code rule) and every kind of bad frame, each of which
// must fail and leave the caller's data as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compress/block_builder.h"
#include "compress/format.h"
#include "compress/qvdef.h"

namespace corvex {
namespace {

using testing::FullDistanceLengths;
using testing::FullLiteralLengths;
using testing::TBlockBuilder;

// Decompresses a copy of the frames and reports success through ok. The jar's text is returned
// either way, so a failed call returns the untouched input.
std::string Decompressed(const TJar& frames, bool& ok) {
    auto codec = std::make_unique<TQVDefObj>();
    TJar jar = frames;
    ok = codec->DecompressJar(jar);
    return std::string(jar.view());
}

// Frame layout used throughout: a two-byte little-endian length counting the marker, the bytes and
// the end byte, then those three parts. For "hello" that is 07 00 4D 'h' 'e' 'l' 'l' 'o' 47. 0x4D
// is the default marker and marks stored bytes.
TJar StoredFrame(const std::string& bytes, std::uint8_t marker = 0x4D, std::uint8_t end = 0x47) {
    TJar jar;
    const std::size_t length = bytes.size() + 2;
    jar.push_back(static_cast<std::uint8_t>(length));
    jar.push_back(static_cast<std::uint8_t>(length >> 8));
    jar.push_back(marker);
    jar.append(TJar(bytes).span());
    jar.push_back(end);
    return jar;
}

TJar Concat(TJar a, const TJar& b) {
    a.append(b.span());
    return a;
}

// Literal 'a' has a one-bit code, end-of-block and length symbol 257 two bits.
std::vector<std::uint8_t> SmallLiteralLengths() {
    // The lengths 1, 2 and 2 form a complete code (1/2 + 1/4 + 1/4). Canonically 'a' is 0,
    // end-of-block is 10 and length symbol 257 is 11. Its 258 entries make HLIT 258.
    std::vector<std::uint8_t> lengths(258, 0);
    lengths['a'] = 1;
    lengths[256] = 2;
    lengths[257] = 2;
    return lengths;
}

TEST(Decompress, HandBuiltStreamNamingAll288And32CodesDecodes) {
    // HLIT 288 and HDIST 32: the decoder's tables hold every code the header can name.
    TBlockBuilder block(FullLiteralLengths(), FullDistanceLengths());
    // Symbol 257 is length 3, and distance code 1 is distance 2, so "hih" is copied from two back
    // and appended to "hi".
    block.Header().Literal('h').Literal('i').Match(257, 0, 0, 1, 0, 0).End();
    bool ok = false;
    EXPECT_EQ(Decompressed(block.Frame(), ok), "hihih");
    EXPECT_TRUE(ok);
}

// One distance code of one bit leaves the code incomplete. Either bit value must still mean
// distance code 0 (distance 1), so 'a' plus a 3-byte copy gives "aaaa".
TEST(Decompress, SingleDistanceCodeDecodesWhateverItsBitSays) {
    for (std::uint32_t bit : {0u, 1u}) {
        TBlockBuilder block(SmallLiteralLengths(), {1});
        block.Header().Literal('a').Literal(257).Bits(bit, 1).End();
        bool ok = false;
        EXPECT_EQ(Decompressed(block.Frame(), ok), "aaaa") << "distance bit " << bit;
        EXPECT_TRUE(ok);
    }
}

TEST(Decompress, LoneDistanceLengthAmongSeveralTakesItsBitsWhateverTheirValue) {
    // HDIST 3 with only code 2 (distance 3) given a length, of 3 bits.
    std::vector<std::uint8_t> lengths(258, 0);
    for (int s : {'a', 'b', 'c'}) lengths[s] = 2;
    lengths[256] = 3;
    lengths[257] = 3;
    TBlockBuilder block(lengths, {0, 0, 3});
    // The canonical code for distance code 2 is 000, yet 101 is sent. The decoder must take the
    // three bits whatever their value and copy "abc" from three back.
    block.Header().Literal('a').Literal('b').Literal('c').Literal(257).Bits(0b101, 3).End();
    bool ok = false;
    EXPECT_EQ(Decompressed(block.Frame(), ok), "abcabc");
    EXPECT_TRUE(ok);
}

// No match is sent, so no distance bits are read. The test ends after literal 257 and expects a
// copy from distance 1.
TEST(Decompress, DistanceWithHdistOneAndZeroLengthIsDistanceOneFromNoBits) {
    TBlockBuilder block(SmallLiteralLengths(), {0});
    block.Header().Literal('a').Literal(257).End();
    bool ok = false;
    EXPECT_EQ(Decompressed(block.Frame(), ok), "aaaa");
    EXPECT_TRUE(ok);
}

// Sends a match of any length and distance, picking each symbol and its
// extra bits from the format's base tables.
void SendMatch(TBlockBuilder& block, int length, int distance) {
    // Starts from the last entry of each base table (symbol 285, distance code 29) and walks down
    // to the largest base not above the value. The remainder becomes the extra bits. For example,
    // length 258 stops at once on symbol 285 with no extra bits. The length must be at least the
    // first base, or the index runs below zero.
    int index = 28;
    while (compress::kLengthBase[static_cast<std::size_t>(index)] > length) --index;
    int code = 29;
    while (compress::kDistanceBase[static_cast<std::size_t>(code)] > distance) --code;
    block.Match(257 + index, static_cast<std::uint32_t>(length - compress::kLengthBase[static_cast<std::size_t>(index)]),
                compress::kLengthExtra[static_cast<std::size_t>(index)], code,
                static_cast<std::uint32_t>(distance - compress::kDistanceBase[static_cast<std::size_t>(code)]),
                compress::kDistanceExtra[static_cast<std::size_t>(code)]);
}

TEST(Decompress, MatchesRepeatEarlierBytesAtEveryShortDistanceAndLength) {
    // Copies go by whole words where the distance allows and run past the
    // match's end: each match must equal a byte-by-byte copy, and the literal
    // and match after it must land right behind it.
    for (int distance = 1; distance <= 40; ++distance) {
        // The lengths sit on both sides of multiples of 8, plus the extremes 3 and 258. This puts
        // the end of a word-sized copy at every offset.
        for (int length : {3, 4, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 100, 257, 258}) {
            TBlockBuilder block(FullLiteralLengths(), FullDistanceLengths());
            block.Header();
            std::string expected;
            // Up to 40 distinct bytes 'A', 'B', … are sent first, so each distance points at
            // recognisable text.
            for (int i = 0; i < distance; ++i) {
                const char byte = static_cast<char>('A' + i);
                block.Literal(static_cast<unsigned char>(byte));
                expected += byte;
            }
            // Reads back after each append, so an overlapping copy repeats its pattern. Distance 2
            // and length 3 turn "AB" into "ABABA".
            auto copy = [&](int count, int back) {
                for (int i = 0; i < count; ++i) expected += expected[expected.size() - static_cast<std::size_t>(back)];
            };
            SendMatch(block, length, distance);
            copy(length, distance);
            // The '!' and the short match after it show that the output position after the long
            // match is right.
            block.Literal('!');
            expected += '!';
            SendMatch(block, 3, distance);
            copy(3, distance);
            block.End();
            bool ok = false;
            EXPECT_EQ(Decompressed(block.Frame(), ok), expected) << "distance " << distance << " length " << length;
            EXPECT_TRUE(ok);
        }
    }
}

TEST(Decompress, ChunkOfExactly32768BytesDecodes) {
    TBlockBuilder block(FullLiteralLengths(), FullDistanceLengths());
    block.Header().Literal('x');
    // 'x' plus 127 matches of 258 bytes gives 32,767 bytes. With 'y' the chunk reaches exactly
    // 32,768.
    for (int i = 0; i < 127; ++i) block.Match(285, 0, 0, 0, 0, 0);  // 258 bytes from distance 1
    block.Literal('y').End();
    bool ok = false;
    const std::string out = Decompressed(block.Frame(), ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, std::string(32767, 'x') + "y");
}

TEST(Decompress, StoredFramesUpTo32768BytesDecode) {
    bool ok = false;
    EXPECT_EQ(Decompressed(StoredFrame(std::string(32768, 's')), ok), std::string(32768, 's'));
    EXPECT_TRUE(ok);
    // A stored frame with no bytes and an input with no frames both decode to nothing and succeed.
    EXPECT_EQ(Decompressed(StoredFrame(""), ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(Decompressed(TJar(), ok), "");
    EXPECT_TRUE(ok);
}

struct TBadFrame {
    const char* name;
    TJar frames;
};

std::vector<TBadFrame> BadFrames() {
    std::vector<TBadFrame> rows;
    auto full = [] { return TBlockBuilder(FullLiteralLengths(), FullDistanceLengths()); };

    // Only 0x47 is accepted as the end byte, and only 0x4D and 0xCD as markers.
    rows.push_back({"end byte 0x46", StoredFrame("hello", 0x4D, 0x46)});
    rows.push_back({"marker 0x4E", StoredFrame("hello", 0x4E)});
    rows.push_back({"marker 0xCC", StoredFrame("hello", 0xCC)});
    // One bad frame fails the whole call, even after good frames have decoded.
    rows.push_back({"bad frame after good ones", Concat(StoredFrame("good"), StoredFrame("bad", 0x4D, 0x46))});
    // Lengths 0 and 1 cannot hold the marker and end byte.
    rows.push_back({"frame length 0", TJar(std::string_view("\x00\x00", 2))});
    rows.push_back({"frame length 1", TJar(std::string_view("\x01\x00\x4D", 3))});
    rows.push_back({"length field cut off", Concat(StoredFrame("good"), TJar(std::string_view("\x05", 1)))});
    {
        TJar jar = StoredFrame("short");
        jar.push_back(0x00);  // a second frame claiming 40,000 bytes after its length field
        jar.push_back(0x00);
        // The bytes 40 9C read little-endian as 0x9C40, or 40,000.
        jar[jar.size() - 2] = 0x40;
        jar[jar.size() - 1] = 0x9C;
        rows.push_back({"frame length 40,000 beyond the input", jar});
    }
    // 33,791 bytes plus marker and end makes 33,793, which is past the largest frame length
    // accepted.
    rows.push_back({"frame length 33,793", StoredFrame(std::string(33791, 's'))});
    // 32,771 is a frame length within range, but the stored chunk is one byte over 32,768.
    rows.push_back({"stored chunk of 32,769 bytes", StoredFrame(std::string(32769, 's'))});
    rows.push_back({"coded frame with one payload byte", TJar(std::string_view("\x03\x00\xCD\x00\x47", 5))});
    {
        std::vector<std::uint8_t> lengths = FullLiteralLengths();
        // The full code is already complete, so one more code of length 1 over-subscribes it.
        lengths[0] = 1;
        TBlockBuilder block(lengths, FullDistanceLengths());
        rows.push_back({"literal/length lengths over-subscribe", block.Header().Literal(1).End().Frame()});
    }
    {
        TBlockBuilder block(FullLiteralLengths(), FullDistanceLengths());
        // The header is written by hand: HLIT 288, HDIST 32 and all 19 code-length lengths
        // present.
        block.Bits(31, 5).Bits(31, 5).Bits(15, 4);
        for (int i = 0; i < 19; ++i) block.Bits(1, 3);  // nineteen one-bit codes
        block.Bits(0, 32);
        rows.push_back({"code-length code over-subscribes", block.Frame()});
    }
    {
        std::vector<std::uint8_t> lengths(257, 0);
        lengths['a'] = 1;
        // A lone 'a' code 0 and end-of-block code 10 leave 11 unused, and 11 is what the test then
        // sends.
        lengths[256] = 2;  // code 11 stays unassigned
        TBlockBuilder block(lengths, {0});
        rows.push_back({"unassigned code read", block.Header().Literal('a').Bits(0b11, 2).End().Frame()});
    }
    {
        TBlockBuilder block(FullLiteralLengths(), FullDistanceLengths());
        // Symbol 16 repeats the previous length, but no length has come before it.
        block.HeaderFields(257, 1).CodeLengthSymbol(16, 0).Bits(0, 64);
        rows.push_back({"repeat code 16 first", block.Frame()});
    }
    {
        TBlockBuilder block(FullLiteralLengths(), FullDistanceLengths());
        block.HeaderFields(257, 1);
        for (int i = 0; i < 250; ++i) block.CodeLengthSymbol(8, 0);
        // HLIT 257 plus HDIST 1 needs 258 lengths. After 250, symbol 18 with extra 0 asks for 11
        // zeros.
        block.CodeLengthSymbol(18, 0).Bits(0, 64);  // 11 zeros where 8 lengths remain
        rows.push_back({"run passes HLIT + HDIST", block.Frame()});
    }
    // Symbols 286 and 287 and distance codes 30 and 31 have codes in the full tables but are not
    // valid symbols.
    rows.push_back({"length symbol 286", full().Header().Literal('a').Literal(286).End().Frame()});
    rows.push_back({"length symbol 287", full().Header().Literal('a').Literal(287).End().Frame()});
    rows.push_back({"distance code 30", full().Header().Literal('a').Match(257, 0, 0, 30, 0, 0).End().Frame()});
    rows.push_back({"distance code 31", full().Header().Literal('a').Match(257, 0, 0, 31, 0, 0).End().Frame()});
    // Distance code 1 reaches two bytes back when only one byte has been written.
    rows.push_back({"distance before the chunk's start",
                    full().Header().Literal('a').Match(257, 0, 0, 1, 0, 0).End().Frame()});
    {
        TBlockBuilder block = full();
        block.Header().Literal('x');
        // 1 + 128 × 258 = 33,025 bytes, past the 32,768 a chunk may hold.
        for (int i = 0; i < 128; ++i) block.Match(285, 0, 0, 0, 0, 0);
        rows.push_back({"more than 32,768 bytes", block.End().Frame()});
    }
    // With this code all-zero bits read as end-of-block, so the padding is ones.
    rows.push_back({"no end-of-block code", full().Header().Literal('a').Literal('b').PadWithOnes().Frame()});
    {
        TBlockBuilder block = full();
        block.Header().Literal('a').End();
        TJar frame = block.Frame();
        // Drop the last payload byte, which holds the end-of-block code's last bits.
        TJar cut;
        // The new length is one less than the frame's. The copied span keeps the marker and all
        // payload bytes but the last, and a fresh end byte follows.
        const std::size_t length = frame.size() - 3;
        cut.push_back(static_cast<std::uint8_t>(length));
        cut.push_back(static_cast<std::uint8_t>(length >> 8));
        cut.append(frame.data() + 2, frame.size() - 4);
        cut.push_back(0x47);
        rows.push_back({"end-of-block code beyond the payload", cut});
    }
    return rows;
}

TEST(Decompress, EveryBadFrameFailsAndLeavesTheInputUnchanged) {
    auto codec = std::make_unique<TQVDefObj>();
    for (const TBadFrame& row : BadFrames()) {
        TJar jar = row.frames;
        // Failure is all-or-nothing: the jar must still equal the input.
        EXPECT_FALSE(codec->DecompressJar(jar)) << row.name;
        EXPECT_EQ(jar, row.frames) << row.name;
    }
}

TEST(Decompress, EveryBadSingleFrameFailsInDecompressChunkWithTheBufferUnchanged) {
    auto codec = std::make_unique<TQVDefObj>();
    auto buffer = std::make_unique<TQVDefObj::TFrameBuffer>();
    for (const TBadFrame& row : BadFrames()) {
        // Only rows made of exactly one frame whose length field matches are sent through the
        // buffer. The length field is dropped, and the marker, payload and end byte go in at the
        // start.
        if (row.frames.size() < 2) continue;
        const std::size_t length = row.frames[0] | row.frames[1] << 8;
        if (length != row.frames.size() - 2) continue;  // rows about the container's length fields
        if (length > buffer->size()) continue;          // cannot be handed over in a frame buffer
        // The 0xEE fill lets the comparison also catch writes past the frame.
        buffer->fill(0xEE);
        std::copy(row.frames.begin() + 2, row.frames.end(), buffer->begin());
        const auto before = *buffer;
        std::int32_t frame_length = static_cast<std::int32_t>(length);
        // DecompressChunk returns 1 on refusal. The length passed in and out must then be left as
        // it was.
        EXPECT_EQ(codec->DecompressChunk(*buffer, frame_length), 1) << row.name;
        EXPECT_EQ(frame_length, static_cast<std::int32_t>(length)) << row.name;
        EXPECT_TRUE(*buffer == before) << row.name;
    }
}

TEST(Decompress, ChunkLengthOutsideTheFrameRangeIsRefused) {
    auto codec = std::make_unique<TQVDefObj>();
    auto buffer = std::make_unique<TQVDefObj::TFrameBuffer>();
    (*buffer)[0] = 0x4D;
    (*buffer)[1] = 0x47;
    for (std::int32_t length : {-1, 0, 1, 33793, 1 << 30}) {
        std::int32_t in_out = length;
        EXPECT_EQ(codec->DecompressChunk(*buffer, in_out), 1) << length;
        EXPECT_EQ(in_out, length);
    }
    std::int32_t empty = 2;
    EXPECT_EQ(codec->DecompressChunk(*buffer, empty), 0);
    EXPECT_EQ(empty, 0);
}

}  // namespace
}  // namespace corvex
