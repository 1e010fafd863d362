// zlib and libdeflate as oracles for the coded payload: three header bits
// (BFINAL = 1, BTYPE = 2) in front of a payload make a raw DEFLATE stream, and
// a zlib-made dynamic block without those bits is a payload.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/qvdef.h"

namespace corvex {
namespace {

using Bytes = std::vector<std::uint8_t>;
using TFrameBuffer = TQVDefObj::TFrameBuffer;

// Reads at most limit bytes and trims the vector to what was actually read, so a short file gives
// fewer bytes and a file that cannot be opened gives an empty vector.
Bytes ReadFilePrefix(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    Bytes bytes(limit);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// Files of this machine of a kind, concatenated up to limit bytes.
Bytes GatherFiles(const std::filesystem::path& folder, const std::string& extension, std::size_t limit) {
    Bytes all;
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    // The walk stops at the first error, including a folder that does not exist; the result is
    // then empty, and Chunks() skips it because it is under 20 bytes.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file(error) && (extension.empty() || it->path().extension() == extension))
            paths.push_back(it->path());
    }
    // Directory iteration order is unspecified, so sorting keeps the concatenated bytes the same
    // from run to run on one machine.
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        // Each read is capped at the remaining budget, so all never grows past limit and this
        // subtraction cannot wrap.
        Bytes part = ReadFilePrefix(path, limit - all.size());
        all.insert(all.end(), part.begin(), part.end());
        if (all.size() >= limit) break;
    }
    return all;
}

// Inputs that reach different parts of the matcher and the block writer.
std::vector<Bytes> Corpus() {
    std::mt19937 random(12345);
    std::vector<Bytes> corpus;
    corpus.push_back(GatherFiles("/usr/share/common-licenses", "", 200000));
    corpus.push_back(GatherFiles("/usr/include", ".h", 200000));
    corpus.push_back(ReadFilePrefix("/usr/bin/cmake", 200000));
    Bytes noise(70000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    corpus.push_back(noise);
    Bytes runs;
    while (runs.size() < 70000) runs.insert(runs.end(), 1 + random() % 600, static_cast<std::uint8_t>(random() % 3));
    corpus.push_back(runs);
    // Skewed symbol counts (Fibonacci-like) force length limiting in all alphabets.
    Bytes skewed;
    // Weights follow 1, 1, 2, 3, 5 and so on. An unlimited Huffman tree over Fibonacci counts is a
    // chain up to 23 deep for 24 symbols, past DEFLATE's 15-bit code limit.
    std::uint32_t weights[24] = {1, 1};
    for (int i = 2; i < 24; ++i) weights[i] = weights[i - 1] + weights[i - 2];
    std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
    // Multiplying by 7 spreads the 24 symbols over the values 0 to 161.
    for (int i = 0; i < 70000; ++i) skewed.push_back(static_cast<std::uint8_t>(pick(random) * 7));
    corpus.push_back(skewed);
    // Short repeats at every distance, including near 8,192 and 32,767.
    Bytes repeats(70000);
    for (std::size_t i = 0; i < repeats.size(); ++i) {
        const std::size_t back = 1 + random() % 32767;
        // Since i > back, the copied byte comes from position 1 or later; about one draw in four
        // takes a fresh byte instead.
        repeats[i] = (i > back && random() % 4 != 0) ? repeats[i - back] : static_cast<std::uint8_t>(random());
    }
    corpus.push_back(repeats);
    Bytes small_alphabet(70000);
    for (auto& b : small_alphabet) b = static_cast<std::uint8_t>('a' + random() % 4);
    corpus.push_back(small_alphabet);
    return corpus;
}

// Chunks of varied sizes cut from the corpus.
std::vector<Bytes> Chunks() {
    std::mt19937 random(777);
    std::vector<Bytes> chunks;
    for (const Bytes& source : Corpus()) {
        std::size_t offset = 0;
        int turn = 0;
        while (offset < source.size()) {
            // The sizes cycle through a full chunk, 20 to 319, 1000 to 32768, 21, 8191 and 32767.
            // All draws happen on every turn, even when that turn's size comes from a fixed entry.
            const std::size_t sizes[] = {32768, 20 + random() % 300, 1000 + random() % 31769, 21, 8191, 32767};
            const std::size_t size = std::min(sizes[turn++ % 6], source.size() - offset);
            // A piece under 20 bytes, which can only be the tail of a source, is dropped but still
            // advances offset; each kept chunk must be coded (see the 0xCD check below).
            if (size >= 20) chunks.emplace_back(source.begin() + offset, source.begin() + offset + size);
            offset += size;
        }
    }
    return chunks;
}

// Payload bits shifted up by three, BFINAL = 1 and BTYPE = 2 below them.
Bytes WithBlockHeader(const std::uint8_t* payload, std::size_t size) {
    Bytes stream(size + 1);
    unsigned carry = 0b101;
    for (std::size_t i = 0; i < size; ++i) {
        // Example: a payload of one byte 0xFF gives word 0x7FD, so stream[0] is 0xFD and carry is
        // 7, which becomes the trailing byte.
        const unsigned word = carry | static_cast<unsigned>(payload[i]) << 3;
        stream[i] = static_cast<std::uint8_t>(word);
        carry = word >> 8;
    }
    stream[size] = static_cast<std::uint8_t>(carry);
    return stream;
}

// Raw inflate of one stream; consumed_bits (when given) receives the number of
// bits zlib used, which tells whether it read into the padding behind a payload.
bool ZlibInflate(const Bytes& stream, std::size_t expected_size, Bytes& out, std::size_t* consumed_bits = nullptr) {
    z_stream z{};
    // Negative window bits make zlib read raw DEFLATE with a 32 KiB window and no zlib header or
    // checksum.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    // The 1024 bytes of slack let a longer result show up as a size mismatch. Output beyond the
    // slack makes inflate stop short of Z_STREAM_END, and the call returns false.
    out.assign(expected_size + 1024, 0);
    z.next_in = const_cast<Bytes::value_type*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // data_type holds the bits taken from the input but not used.
    if (consumed_bits) *consumed_bits = (stream.size() - z.avail_in) * 8 - static_cast<std::size_t>(z.data_type & 63);
    inflateEnd(&z);
    return status == Z_STREAM_END;
}

struct TCoded {
    Bytes frame;  // marker, payload, end byte
    bool ok = false;
};

// The size argument carries the chunk length in and the frame length out. The frame is copied even
// when CompressChunk fails, and ok tells the caller which case it is.
TCoded CompressOne(TQVDefObj& codec, const Bytes& chunk, int level) {
    auto buffer = std::make_unique<TFrameBuffer>();
    std::copy(chunk.begin(), chunk.end(), buffer->begin());
    std::int32_t size = static_cast<std::int32_t>(chunk.size());
    TCoded coded;
    coded.ok = codec.CompressChunk(*buffer, size, level) == 0;
    coded.frame.assign(buffer->begin(), buffer->begin() + size);
    return coded;
}

TEST(CompressOracle, EveryCodedPayloadInflatesWithZlibAndLibdeflateToItsChunk) {
    auto codec = std::make_unique<TQVDefObj>();
    libdeflate_decompressor* peer = libdeflate_alloc_decompressor();
    int coded_frames = 0;
    for (const Bytes& chunk : Chunks()) {
        for (int level : {0, 1, 2}) {
            TCoded coded = CompressOne(*codec, chunk, level);
            ASSERT_TRUE(coded.ok);
            ASSERT_EQ(coded.frame.front(), 0xCD) << "a chunk of 20 bytes or more is coded";
            ASSERT_EQ(coded.frame.back(), 0x47);
            ASSERT_LE(coded.frame.size(), 33792u);
            ++coded_frames;
            // Marker and end byte are stripped, so only the payload gets the three header bits.
            const Bytes stream = WithBlockHeader(coded.frame.data() + 1, coded.frame.size() - 2);
            Bytes inflated;
            ASSERT_TRUE(ZlibInflate(stream, chunk.size(), inflated)) << "chunk of " << chunk.size() << ", level " << level;
            ASSERT_EQ(inflated, chunk);
            Bytes peer_out(chunk.size());
            std::size_t peer_size = 0;
            // peer_out is exactly chunk-sized, so libdeflate reports insufficient space rather
            // than success if the stream decodes to more bytes.
            ASSERT_EQ(libdeflate_deflate_decompress(peer, stream.data(), stream.size(), peer_out.data(), peer_out.size(),
                                                    &peer_size),
                      LIBDEFLATE_SUCCESS);
            ASSERT_EQ(peer_size, chunk.size());
            ASSERT_EQ(peer_out, chunk);
        }
    }
    libdeflate_free_decompressor(peer);
    // Requiring over 100 frames stops the test from passing on an empty chunk list.
    EXPECT_GT(coded_frames, 100);
}

TEST(CompressOracle, WholeCorpusRoundTripsThroughTheJarCalls) {
    auto codec = std::make_unique<TQVDefObj>();
    for (const Bytes& source : Corpus()) {
        // Sources can be larger than a chunk, so this checks multi-frame jars; an empty source
        // from a missing folder checks the empty case.
        TJar jar(source.data(), source.size());
        ASSERT_TRUE(codec->CompressJar(jar));
        ASSERT_TRUE(codec->DecompressJar(jar));
        ASSERT_EQ(jar, TJar(source.data(), source.size()));
    }
}

// zlib's raw deflate of a chunk, if it is one final dynamic-Huffman block:
// the payload that remains when its three header bits are removed.
bool ZlibDynamicPayload(const Bytes& chunk, int level, int strategy, Bytes& payload) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) return false;
    // deflateBound sizes the output so that one Z_FINISH call can finish the stream.
    Bytes stream(deflateBound(&z, static_cast<uLong>(chunk.size())));
    z.next_in = const_cast<Bytes::value_type*>(chunk.data());
    z.avail_in = static_cast<uInt>(chunk.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    const int status = deflate(&z, Z_FINISH);
    stream.resize(z.total_out);
    deflateEnd(&z);
    // Low bits 0b101 mean BFINAL 1 and BTYPE 2; a stored or fixed-Huffman first block is skipped,
    // not treated as a failure.
    if (status != Z_STREAM_END || stream.empty() || (stream[0] & 7) != 0b101) return false;
    // One block only: zlib's buffers hold the whole chunk's symbols, so it
    // never splits a chunk of at most 16 KiB.
    payload.assign(stream.size(), 0);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const unsigned next = i + 1 < stream.size() ? stream[i + 1] : 0;
        // This is the inverse of WithBlockHeader: each byte drops its three low bits and takes the
        // next byte's low three bits on top. Example: 0xFD, 0x07 gives 0xFF. The last payload byte
        // is filled with zeros.
        payload[i] = static_cast<std::uint8_t>((stream[i] >> 3) | (next << 5));
    }
    return true;
}

TEST(CompressOracle, ZlibDynamicBlocksWrappedInFramesDecode) {
    auto codec = std::make_unique<TQVDefObj>();
    auto buffer = std::make_unique<TFrameBuffer>();
    int decoded = 0;
    for (const Bytes& whole : Chunks()) {
        // The 16000 cap keeps zlib within the single-block case described in ZlibDynamicPayload.
        const Bytes chunk(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(whole.size(), 16000)));
        for (auto [level, strategy] : {std::pair{1, Z_DEFAULT_STRATEGY}, std::pair{6, Z_DEFAULT_STRATEGY},
                                       std::pair{9, Z_FILTERED}, std::pair{6, Z_HUFFMAN_ONLY}, std::pair{6, Z_RLE}}) {
            Bytes payload;
            // Combinations where zlib chose another block type are skipped; the count check at the
            // end ensures enough were decoded.
            if (!ZlibDynamicPayload(chunk, level, strategy, payload)) continue;
            (*buffer)[0] = 0xCD;
            std::copy(payload.begin(), payload.end(), buffer->begin() + 1);
            (*buffer)[payload.size() + 1] = 0x47;
            // The frame length goes in, and the decoded length comes out in the same variable.
            std::int32_t length = static_cast<std::int32_t>(payload.size() + 2);
            ASSERT_EQ(codec->DecompressChunk(*buffer, length), 0) << "level " << level << ", strategy " << strategy;
            ASSERT_EQ(Bytes(buffer->begin(), buffer->begin() + length), chunk);
            ++decoded;
        }
    }
    EXPECT_GT(decoded, 100);
}

// Whatever zlib accepts (as one final block, within a chunk) we accept and
// decode alike: our reader is never the stricter one on damaged streams.
TEST(CompressOracle, DamagedFramesThatZlibAcceptsDecodeTheSame) {
    auto codec = std::make_unique<TQVDefObj>();
    auto buffer = std::make_unique<TFrameBuffer>();
    std::mt19937 random(99);
    const std::vector<Bytes> chunks = Chunks();
    int agreed = 0;
    for (int round = 0; round < 6000; ++round) {
        const Bytes& source = chunks[random() % chunks.size()];
        // A 2000-byte cap keeps frames short, so a few random bit flips land in headers and code
        // tables often.
        const Bytes chunk(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(source.size(), 2000)));
        TCoded coded = CompressOne(*codec, chunk, 1);
        Bytes frame = coded.frame;
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < flips; ++f) {
            // The range starts at bit 8 and covers exactly the payload bytes, so the marker and
            // the end byte are never flipped.
            const std::size_t bit = 8 + random() % ((frame.size() - 2) * 8);
            frame[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        }
        // One round in four removes 0 to 2 payload bytes just before the end byte, truncating the
        // stream.
        if (random() % 4 == 0) frame.erase(frame.end() - 1 - static_cast<std::ptrdiff_t>(random() % 3), frame.end() - 1);
        Bytes expected;
        std::size_t consumed_bits = 0;
        const bool zlib_ok =
            ZlibInflate(WithBlockHeader(frame.data() + 1, frame.size() - 2), 40000, expected, &consumed_bits) &&
            expected.size() <= 32768 && consumed_bits <= 3 + (frame.size() - 2) * 8;
        std::copy(frame.begin(), frame.end(), buffer->begin());
        std::int32_t length = static_cast<std::int32_t>(frame.size());
        // Our decoder runs on every round, but it is only checked when zlib accepted; it may
        // accept frames that zlib rejects.
        const bool ours_ok = codec->DecompressChunk(*buffer, length) == 0;
        if (!zlib_ok) continue;
        ASSERT_TRUE(ours_ok) << "round " << round;
        ASSERT_EQ(Bytes(buffer->begin(), buffer->begin() + length), expected) << "round " << round;
        ++agreed;
    }
    // More than 50 agreements ensures the damaged-frame comparison was actually exercised and not
    // skipped in every round.
    EXPECT_GT(agreed, 50);
}

}  // namespace
}  // namespace corvex
