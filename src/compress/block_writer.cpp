// The block writer: code lengths, their run-length coding, the block header
// and the symbols, in the bit layout of a dynamic-Huffman DEFLATE block after
// its three header bits.
#include <algorithm>

#include "compress/bit_writer.h"
#include "compress/compressor.h"
#include "compress/huffman.h"

namespace corvex::compress {
namespace {

// Scans down from the last symbol to the highest one with a nonzero length. Symbol 0 is returned
// even when every length is zero, so a count taken as this plus 1 is always at least 1.
int HighestUsed(const std::uint8_t* lengths, int symbols) {
    int highest = symbols - 1;
    while (highest > 0 && lengths[highest] == 0) --highest;
    return highest;
}

int LengthExtraBits(int symbol) { return kLengthExtra[static_cast<std::size_t>(symbol - kFirstLengthSymbol)]; }

}  // namespace

bool TCompressorStorage::WriteBlock(int& payload_bytes) {
    // End-of-block is written exactly once per block. Counting it once before the lengths are
    // built guarantees it a code.
    literal_counts[kEndOfBlock] = 1;

    BuildLengthsByQueues(literal_counts.data(), kLitLenSymbols, kMaxLitLenBits, literal_lengths.data());
    // Because end-of-block always has a length, hlit reaches at least one past that symbol.
    hlit = HighestUsed(literal_lengths.data(), kLitLenSymbols) + 1;

    // No distance used: HDIST 1 with a zero length. One used: a one-bit code.
    if (BuildLengthsBySelection(distance_counts.data(), kDistanceSymbols, kMaxDistanceBits, distance_lengths.data()))
        hdist = HighestUsed(distance_lengths.data(), kDistanceSymbols) + 1;
    else
        hdist = 1;

    // Run-length code the literal/length and distance lengths as one sequence.
    std::array<std::uint8_t, kLitLenSymbols + kDistanceSymbols> sequence{};
    std::copy_n(literal_lengths.begin(), hlit, sequence.begin());
    std::copy_n(distance_lengths.begin(), hdist, sequence.begin() + hlit);
    const int total = hlit + hdist;
    length_run_count = 0;
    code_length_counts.fill(0);
    // Each run entry packs its symbol in the low 16 bits and its extra-bit value above them. It
    // also counts the symbol toward the code-length code.
    auto emit = [&](int symbol, int extra) {
        length_runs[static_cast<std::size_t>(length_run_count++)] =
            static_cast<std::uint32_t>(symbol) | static_cast<std::uint32_t>(extra) << 16;
        ++code_length_counts[static_cast<std::size_t>(symbol)];
    };
    // 255 is never a valid code length, so the first length can never begin a repeat-previous run.
    int previous = 255;  // equal to no length
    for (int i = 0; i < total;) {
        const int remaining = total - i;
        const int length = sequence[static_cast<std::size_t>(i)];
        auto run_of = [&](int limit) {
            int run = 1;
            while (run < limit && sequence[static_cast<std::size_t>(i + run)] == length) ++run;
            return run;
        };
        int covered = 1;
        // Zero runs of 3 to 10 use the short repeat with extra count - 3. Runs of 11 to 138 use
        // the long repeat with extra count - 11; for example, 20 zeros emit kRepeatZeroLong with
        // extra 9. Runs of 1 or 2 zeros are emitted one by one.
        if (length == 0 && remaining >= 3) {
            covered = run_of(std::min(remaining, 138));
            if (covered < 3)
                for (int k = 0; k < covered; ++k) emit(0, 0);
            else if (covered <= 10)
                emit(kRepeatZeroShort, covered - 3);
            else
                emit(kRepeatZeroLong, covered - 11);
        } else if (length == previous && remaining >= 3) {
            // Repeat-previous covers 3 to 6 copies, and the first copy of a length is always
            // emitted alone. For example, eight 7s become 7, then repeat with extra 3 (six
            // copies), then 7.
            covered = run_of(std::min(remaining, 6));
            if (covered < 3)
                for (int k = 0; k < covered; ++k) emit(length, 0);
            else
                emit(kRepeatPrevious, covered - 3);
        } else {
            emit(length, 0);
        }
        previous = length;
        i += covered;
    }

    BuildLengthsBySelection(code_length_counts.data(), kCodeLengthSymbols, kMaxCodeLengthBits,
                            code_length_lengths.data());
    // HCLEN counts code-length lengths in transmission order up to the last nonzero one, and is
    // never below 4.
    hclen = 4;
    for (int position = 0; position < kCodeLengthSymbols; ++position)
        if (code_length_lengths[kCodeLengthOrder[static_cast<std::size_t>(position)]] != 0)
            hclen = std::max(hclen, position + 1);

    BuildCanonicalCodes(literal_lengths.data(), kLitLenSymbols, literal_codes.data());
    BuildCanonicalCodes(distance_lengths.data(), kDistanceSymbols, distance_codes.data());
    BuildCanonicalCodes(code_length_lengths.data(), kCodeLengthSymbols, code_length_codes.data());

    // Size the payload before writing it, so an oversized one is never written.
    std::uint64_t bits = 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(hclen);
    // Each run symbol costs its code plus its extra bits. The symbol loops that follow multiply
    // each count by code length plus extra bits, and the end-of-block count of 1 adds its code.
    for (int r = 0; r < length_run_count; ++r) {
        const int symbol = static_cast<int>(length_runs[static_cast<std::size_t>(r)] & 0xFFFF);
        bits += static_cast<unsigned>(code_length_lengths[symbol] + CodeLengthExtraBits(symbol));
    }
    for (int s = 0; s < kLitLenSymbols; ++s) {
        const int extra = s >= kFirstLengthSymbol ? LengthExtraBits(s) : 0;
        bits += std::uint64_t{literal_counts[s]} * static_cast<unsigned>(literal_lengths[s] + extra);
    }
    for (int d = 0; d < kDistanceSymbols; ++d)
        bits += std::uint64_t{distance_counts[d]} * static_cast<unsigned>(distance_lengths[d] + kDistanceExtra[d]);
    // Rounded up to whole bytes because Finish zero-pads the last byte; for example, 8001 bits
    // give 1001 bytes.
    payload_bytes = static_cast<int>((bits + 7) / 8);
    if (payload_bytes > kMaxPayloadBytes) return false;

    // The payload starts at frame byte 1, and byte 0 is not touched here.
    TBitWriter writer(frame.data() + 1);
    writer.Put(static_cast<std::uint32_t>(hlit - 257), 5);
    writer.Put(static_cast<std::uint32_t>(hdist - 1), 5);
    writer.Put(static_cast<std::uint32_t>(hclen - 4), 4);
    for (int position = 0; position < hclen; ++position)
        writer.Put(code_length_lengths[kCodeLengthOrder[static_cast<std::size_t>(position)]], 3);
    for (int r = 0; r < length_run_count; ++r) {
        const std::uint32_t entry = length_runs[static_cast<std::size_t>(r)];
        const std::size_t symbol = entry & 0xFFFF;
        writer.Put(code_length_codes[symbol], code_length_lengths[symbol]);
        writer.Put(entry >> 16, CodeLengthExtraBits(static_cast<int>(symbol)));
    }
    for (int i = 0; i < symbol_count; ++i) {
        const std::uint32_t entry = symbols[static_cast<std::size_t>(i)];
        const std::size_t symbol = entry & 0xFFFF;
        if (symbol < kLiteralCount) {
            writer.Put(literal_codes[symbol], literal_lengths[symbol]);
            continue;
        }
        // A match: length symbol and its extra bits, then distance code and
        // its extra bits, at most 47 bits written as one.
        const std::uint64_t length_bits = literal_codes[symbol] | (entry >> 16) << literal_lengths[symbol];
        const int length_width = literal_lengths[symbol] + LengthExtraBits(static_cast<int>(symbol));
        // A length symbol is always followed by its distance entry, so i skips past that entry.
        // The high 16 bits of each entry hold its extra-bit value.
        const std::uint32_t distance_entry = symbols[static_cast<std::size_t>(++i)];
        const std::size_t code = distance_entry & 0xFFFF;
        const std::uint64_t distance_bits = distance_codes[code] | (distance_entry >> 16) << distance_lengths[code];
        writer.Put(length_bits | distance_bits << length_width,
                   length_width + distance_lengths[code] + kDistanceExtra[code]);
    }
    writer.Put(literal_codes[kEndOfBlock], literal_lengths[kEndOfBlock]);
    const std::size_t written = writer.Finish();
    // The bytes actually written must match the precomputed size. Any difference is reported as
    // failure, just as an oversized payload is.
    return static_cast<int>(written) == payload_bytes;
}

}  // namespace corvex::compress
