// Every byte the compressor writes is fixed by the format, so a faster matcher
// or block writer must write exactly the frames the slower one wrote. This
// test pins a digest of the frames over many generated chunks (every level,
// sizes from 20 bytes to a full chunk, inputs that reach long and short
// matches, the 8,192 distance rule, length limiting in every alphabet). The
// digests were taken from the compressor as it stood when its frames agreed
// with the reference matcher and inflated with zlib; a change to any frame
// changes them. The reference matcher test and the zlib oracle say which part
// went wrong when this one fails.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compress/compressor.h"

namespace corvex::compress {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Only raw mt19937 draws: its sequence is fixed by the standard, unlike the
// distributions', so the inputs are the same with every standard library.
class TSource {
public:
    explicit TSource(unsigned seed) : random_(seed) {}
    std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(random_() % bound); }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(random_()); }

private:
    std::mt19937 random_;
};

Bytes WordSalad(TSource& source, std::size_t size) {
    static const char* const words[] = {"the ",   "peer ", "session ", "packet ", "key ",  "of ",   "a ",  "and ",
                                        "to ",    "cart ", "sack ",    "(",       ") ",    "{\n",   "}\n", "int ",
                                        "return ", ";\n",  "    ",     "=",       "0",     "1",     "\t",  "okay "};
    Bytes out;
    while (out.size() < size) {
        const std::string word = words[source.Below(std::size(words))];
        out.insert(out.end(), word.begin(), word.end());
    }
    out.resize(size);
    return out;
}

Bytes LogLines(TSource& source, std::size_t size) {
    const std::string line = "2026-12-15 peer 10.0.0.7 sent packet code 20 size 512 ok ";
    Bytes out;
    while (out.size() < size) {
        out.insert(out.end(), line.begin(), line.end());
        out.push_back(static_cast<std::uint8_t>('0' + source.Below(10)));
    }
    out.resize(size);
    return out;
}

Bytes Runs(TSource& source, std::size_t size) {
    Bytes out;
    while (out.size() < size) out.insert(out.end(), 1 + source.Below(700), static_cast<std::uint8_t>(source.Below(3)));
    out.resize(size);
    return out;
}

Bytes SmallAlphabet(TSource& source, std::size_t size) {
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>('a' + source.Below(4));
    return out;
}

Bytes Noise(TSource& source, std::size_t size) {
    Bytes out(size);
    for (auto& b : out) b = source.Byte();
    return out;
}

// Copies from every distance, short and long, mixed with fresh bytes.
Bytes Copies(TSource& source, std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t back = 1 + source.Below(32767);
        out[i] = (i > back && source.Below(3) != 0) ? out[i - back] : source.Byte();
    }
    return out;
}

// Three-byte repeats whose earlier copy lies near 8,192 bytes back.
Bytes NearTooFar(TSource& source, std::size_t size) {
    Bytes out = Noise(source, size);
    for (std::size_t i = 8200; i + 3 < size; i += 97) {
        const std::size_t back = 8186 + source.Below(12);
        std::copy_n(out.begin() + static_cast<std::ptrdiff_t>(i - back), 3, out.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return out;
}

// Symbol counts in Fibonacci proportion: every alphabet needs length limiting.
Bytes Skewed(TSource& source, std::size_t size) {
    std::array<std::uint32_t, 24> weights{1, 1};
    for (std::size_t i = 2; i < weights.size(); ++i) weights[i] = weights[i - 1] + weights[i - 2];
    std::uint32_t total = 0;
    for (std::uint32_t w : weights) total += w;
    Bytes out(size);
    for (auto& b : out) {
        std::uint32_t pick = source.Below(total);
        std::size_t symbol = 0;
        while (pick >= weights[symbol]) pick -= weights[symbol++];
        b = static_cast<std::uint8_t>(symbol * 7);
    }
    return out;
}

// Long matches that reach the chunk's end and the 258-byte cap.
Bytes LongRepeats(TSource& source, std::size_t size) {
    const Bytes unit = Noise(source, 300 + source.Below(400));
    Bytes out;
    while (out.size() < size) {
        out.insert(out.end(), unit.begin(), unit.end());
        out.push_back(source.Byte());
    }
    out.resize(size);
    return out;
}

using TMaker = Bytes (*)(TSource&, std::size_t);
constexpr TMaker kMakers[] = {WordSalad, LogLines, Runs, SmallAlphabet, Noise, Copies, NearTooFar, Skewed, LongRepeats};

constexpr std::uint64_t kFnvOffset = 0xCBF29CE484222325;
constexpr std::uint64_t kFnvPrime = 0x100000001B3;

std::uint64_t Mix(std::uint64_t digest, const std::uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) digest = (digest ^ bytes[i]) * kFnvPrime;
    return digest;
}

// Folds the frame of one chunk, coded at level, into digest.
std::uint64_t MixFrame(TCompressorStorage& storage, std::uint64_t digest, const std::uint8_t* chunk, int size, int level) {
    const int frame_length = storage.EncodeChunk(chunk, size, level);
    return Mix(digest, storage.Frame(), frame_length);
}

// FNV-1a over the frames of every generated chunk at one level.
std::uint64_t FramesDigest(int level) {
    auto storage = std::make_unique<TCompressorStorage>();
    std::uint64_t digest = kFnvOffset;
    unsigned seed = 1;
    for (TMaker make : kMakers) {
        for (std::size_t size : {std::size_t{32768}, std::size_t{32768}, std::size_t{20}, std::size_t{21},
                                 std::size_t{259}, std::size_t{4097}, std::size_t{0}}) {
            TSource source(seed++);
            const std::size_t length = size != 0 ? size : 22 + source.Below(32000);
            const Bytes chunk = make(source, length);
            digest = MixFrame(*storage, digest, chunk.data(), static_cast<int>(chunk.size()), level);
        }
    }
    return digest;
}

TEST(OutputDigest, FramesOfEveryLevelStayByteForByteTheSame) {
    constexpr std::array<std::uint64_t, 3> kExpected = {0x34B998D23E015D7F, 0xB55F810672E31D02, 0x1951DD1D8950B616};
    for (int level : {0, 1, 2})
        EXPECT_EQ(FramesDigest(level), kExpected[static_cast<std::size_t>(level)]) << "level " << level;
}

// A megabyte of log lines that differ in one digit, cut into full chunks: the
// shape where matches are long, chains are full and most of the time goes
// into indexing positions rather than walking candidates.
std::uint64_t LogMegabyteDigest(int level) {
    std::mt19937 random(2026);
    const std::string line = "2026-12-15 13:40:39 peer 10.0.0.7 sent packet code 20 size 512 ok\n";
    Bytes log;
    while (log.size() < (std::size_t{1} << 20)) {
        log.insert(log.end(), line.begin(), line.end());
        log.push_back(static_cast<std::uint8_t>('0' + random() % 10));
    }
    auto storage = std::make_unique<TCompressorStorage>();
    std::uint64_t digest = kFnvOffset;
    for (std::size_t at = 0; at + kMaxChunkBytes <= log.size(); at += kMaxChunkBytes)
        digest = MixFrame(*storage, digest, log.data() + at, kMaxChunkBytes, level);
    return digest;
}

TEST(OutputDigest, FramesOfRepetitiveLogStayByteForByteTheSame) {
    constexpr std::array<std::uint64_t, 3> kExpected = {0xA966AFB5D6610DE5, 0x51300FF848A4D658, 0x837AD7A9100C0B47};
    for (int level : {0, 1, 2})
        EXPECT_EQ(LogMegabyteDigest(level), kExpected[static_cast<std::size_t>(level)]) << "level " << level;
}

}  // namespace
}  // namespace corvex::compress
