// The decompressor. A coded payload is the body of a dynamic-Huffman DEFLATE
// block: HLIT, HDIST, HCLEN, the code-length code, the run-length coded code
// lengths, then symbols up to the end-of-block code. Anything else is a bad
// frame: over-subscribed lengths, an unassigned code, a repeat with nothing
// to repeat, a run past the end of the lengths, symbols 286/287 or distance
// codes 30/31, a distance before the chunk's start, more than a chunk of
// output, or an end-of-block code that lies beyond the payload's bits.
#include "compress/decompressor.h"

#include <array>
#include <cstring>

#include "compress/bit_reader.h"

namespace corvex::compress {
namespace {

constexpr std::array<std::uint32_t, kMaxLitLenSymbols> MakeLiteralEntries() {
    std::array<std::uint32_t, kMaxLitLenSymbols> entries{};
    for (std::uint32_t s = 0; s < kLiteralCount; ++s) entries[s] = MakeEntry(kEntryLiteral, s, 0);
    entries[kEndOfBlock] = kEntryEnd;
    for (std::size_t i = 0; i < kLengthBase.size(); ++i)
        entries[kFirstLengthSymbol + i] = MakeEntry(kEntryLength, kLengthBase[i], kLengthExtra[i]);
    entries[286] = entries[287] = kEntryInvalid;
    return entries;
}

constexpr std::array<std::uint32_t, kMaxDistanceSymbols> MakeDistanceEntries() {
    std::array<std::uint32_t, kMaxDistanceSymbols> entries{};
    for (std::size_t d = 0; d < kDistanceSymbols; ++d)
        entries[d] = MakeEntry(kEntryLength, kDistanceBase[d], kDistanceExtra[d]);
    entries[30] = entries[31] = kEntryInvalid;
    return entries;
}

constexpr std::array<std::uint32_t, kCodeLengthSymbols> MakeCodeLengthEntries() {
    std::array<std::uint32_t, kCodeLengthSymbols> entries{};
    for (std::uint32_t s = 0; s < kCodeLengthSymbols; ++s) entries[s] = MakeEntry(kEntryLiteral, s, 0);
    return entries;
}

constexpr auto kLiteralEntries = MakeLiteralEntries();
constexpr auto kDistanceEntries = MakeDistanceEntries();
constexpr auto kCodeLengthEntries = MakeCodeLengthEntries();

inline std::uint32_t Lookup(const std::uint32_t* table, int primary_bits, std::uint64_t bits) {
    const std::uint32_t entry = table[bits & ((1u << primary_bits) - 1)];
    if (!(entry & kEntrySubtable)) return entry;
    return table[EntryValue(entry) + ((bits >> primary_bits) & ((1u << (kMaxCodeBits - primary_bits)) - 1))];
}

inline std::uint32_t LowBits(std::uint64_t bits, int count) {
    return static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << count) - 1));
}

inline void CopyWord(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}

// Copies a match of length bytes from distance bytes back. Overlapping
// copies repeat the recent bytes; whole-word copies may write up to 15 bytes
// past the end, into the output slack.
inline std::uint8_t* CopyMatch(std::uint8_t* out, std::uint32_t distance, std::uint32_t length) {
    std::uint8_t* const end = out + length;
    const std::uint8_t* from = out - distance;
    if (distance >= 8) {
        // Most matches are short: two words go first with no test between
        // them, the rest in word steps.
        CopyWord(out, from);
        CopyWord(out + 8, from + 8);
        for (std::uint32_t done = 16; done < length; done += 8) CopyWord(out + done, from + done);
    } else if (distance == 1) {
        std::uint64_t word = 0x0101010101010101ull * from[0];
        do {
            std::memcpy(out, &word, 8);
            out += 8;
        } while (out < end);
    } else {
        // Distances 2 to 7: the first bytes go one by one until they span a
        // word, then words follow from a whole number of repeats back, which
        // holds the same bytes and lies at least a word behind.
        static constexpr std::array<std::uint8_t, 8> kRepeatSpan = {0, 8, 8, 9, 8, 10, 12, 14};
        const std::uint32_t span = kRepeatSpan[distance];
        std::uint8_t* const bytes_end = out + (length < span ? length : span);
        do *out++ = *from++;
        while (out < bytes_end);
        for (from = out - span; out < end; out += 8, from += 8) CopyWord(out, from);
    }
    return end;
}

// The symbol loop: literals and matches up to the end-of-block code. Each
// step starts after a refill (at least 56 bits held: enough for a length
// code, its extra bits, a distance code and its extra bits, 15 + 5 + 15 + 13)
// with at most a chunk written. The next primary entry is looked up as soon as
// the previous code is dropped, so its load overlaps the byte store and the
// refill; the index bits are valid because refills only add bits above.
// Returns the number of bytes written, or -1.
[[gnu::always_inline]] inline int DecodeSymbolsBody(TBitReader& reader, const std::uint32_t* literals,
                                                    const std::uint32_t* distances, std::uint8_t* const out_begin) {
    // The loop works on a local copy of the reader: byte stores through out
    // may alias anything the caller can reach, so with the caller's reader
    // every store would force its state back to memory and reload it.
    TBitReader in = reader;
    auto finish = [&](int result) {
        reader = in;
        return result;
    };
    constexpr std::uint32_t kLiteralMask = (1u << TDecompressorStorage::kLiteralPrimaryBits) - 1;
    std::uint8_t* const out_limit = out_begin + kMaxChunkBytes;
    std::uint8_t* out = out_begin;
    in.Refill();
    std::uint32_t entry = literals[in.Bits() & kLiteralMask];
    for (;;) {
        if (out > out_limit) return finish(-1);
        in.Refill();
        if (entry & kEntrySubtable)
            entry = literals[EntryValue(entry) + ((in.Bits() >> TDecompressorStorage::kLiteralPrimaryBits) &
                                                  ((1u << (kMaxCodeBits - TDecompressorStorage::kLiteralPrimaryBits)) - 1))];
        if (entry & kEntryLiteral) {
            // Up to three literals per refill (3 x 15 bits), leaving at least
            // 11 valid bits for the next primary look-up.
            in.Drop(static_cast<std::uint8_t>(entry));
            *out++ = static_cast<std::uint8_t>(EntryValue(entry));
            entry = literals[in.Bits() & kLiteralMask];
            if (!(entry & kEntryLiteral)) continue;
            in.Drop(static_cast<std::uint8_t>(entry));
            *out++ = static_cast<std::uint8_t>(EntryValue(entry));
            entry = literals[in.Bits() & kLiteralMask];
            if (!(entry & kEntryLiteral)) continue;
            in.Drop(static_cast<std::uint8_t>(entry));
            *out++ = static_cast<std::uint8_t>(EntryValue(entry));
            entry = literals[in.Bits() & kLiteralMask];
            continue;
        }
        if (!(entry & kEntryLength)) {
            if (!(entry & kEntryEnd)) return finish(-1);
            in.Drop(EntryCodeBits(entry));
            return finish(static_cast<int>(out - out_begin));
        }
        std::uint64_t bits = in.Bits();
        const int length_code_bits = EntryCodeBits(entry);
        const int length_extra_bits = EntryExtraBits(entry);
        const std::uint32_t length = EntryValue(entry) + LowBits(bits >> length_code_bits, length_extra_bits);
        in.Drop(length_code_bits + length_extra_bits);

        bits = in.Bits();
        const std::uint32_t far = Lookup(distances, TDecompressorStorage::kDistancePrimaryBits, bits);
        if (far & kEntryInvalid) return finish(-1);
        const int distance_code_bits = EntryCodeBits(far);
        const int distance_extra_bits = EntryExtraBits(far);
        const std::uint32_t distance = EntryValue(far) + LowBits(bits >> distance_code_bits, distance_extra_bits);
        in.Drop(distance_code_bits + distance_extra_bits);
        entry = literals[in.Bits() & kLiteralMask];
        if (distance > static_cast<std::uint32_t>(out - out_begin)) return finish(-1);
        out = CopyMatch(out, distance, length);
    }
}

int DecodeSymbolsGeneric(TBitReader& in, const std::uint32_t* literals, const std::uint32_t* distances,
                         std::uint8_t* out_begin) {
    return DecodeSymbolsBody(in, literals, distances, out_begin);
}

// Variable shifts dominate the loop; BMI2 makes them single instructions.
[[gnu::target("bmi2")]] int DecodeSymbolsBmi2(TBitReader& in, const std::uint32_t* literals,
                                              const std::uint32_t* distances, std::uint8_t* out_begin) {
    return DecodeSymbolsBody(in, literals, distances, out_begin);
}

int DecodeSymbols(TBitReader& in, const std::uint32_t* literals, const std::uint32_t* distances,
                  std::uint8_t* out_begin) {
    static const bool has_bmi2 = __builtin_cpu_supports("bmi2");
    return has_bmi2 ? DecodeSymbolsBmi2(in, literals, distances, out_begin)
                    : DecodeSymbolsGeneric(in, literals, distances, out_begin);
}

}  // namespace

bool TDecompressorStorage::DecodeFrame(const std::uint8_t* frame, int length, std::span<const std::uint8_t>& chunk) {
    if (length < kMinFrameBytes || length > kMaxFrameBytes) return false;
    if ((frame[0] & static_cast<std::uint8_t>(~kCodedFlag)) != kStoredMarker || frame[length - 1] != kEndByte)
        return false;
    const int payload_size = length - 2;
    if (!(frame[0] & kCodedFlag)) {
        if (payload_size > kMaxChunkBytes) return false;
        chunk = {frame + 1, static_cast<std::size_t>(payload_size)};
        return true;
    }
    const int size = DecodePayload(frame + 1, payload_size);
    if (size < 0) return false;
    chunk = {output.data(), static_cast<std::size_t>(size)};
    return true;
}

int TDecompressorStorage::DecodePayload(const std::uint8_t* payload, int size) {
    TBitReader in(payload, static_cast<std::size_t>(size));

    // Header and the code-length code.
    in.Refill();
    const int hlit = static_cast<int>(in.Take(5)) + 257;
    const int hdist = static_cast<int>(in.Take(5)) + 1;
    const int hclen = static_cast<int>(in.Take(4)) + 4;
    std::array<std::uint8_t, kCodeLengthSymbols> code_length_lengths{};
    for (int i = 0; i < hclen; ++i) {
        in.Refill();
        code_length_lengths[kCodeLengthOrder[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(in.Take(3));
    }
    if (!BuildDecodeTable(code_length_lengths.data(), kCodeLengthEntries.data(), kCodeLengthSymbols, kCodeLengthBits,
                          code_length_table.data()))
        return -1;

    // The literal/length and distance code lengths, run-length coded.
    const int total = hlit + hdist;
    for (int i = 0; i < total;) {
        in.Refill();
        const std::uint32_t entry = code_length_table[in.Peek(kCodeLengthBits)];
        if (entry & kEntryInvalid) return -1;
        in.Drop(EntryCodeBits(entry));
        const int symbol = static_cast<int>(EntryValue(entry));
        if (symbol < kRepeatPrevious) {
            lengths[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        int run = 0;
        if (symbol == kRepeatPrevious) {
            if (i == 0) return -1;
            value = lengths[static_cast<std::size_t>(i - 1)];
            run = 3 + static_cast<int>(in.Take(2));
        } else if (symbol == kRepeatZeroShort) {
            run = 3 + static_cast<int>(in.Take(3));
        } else {
            run = 11 + static_cast<int>(in.Take(7));
        }
        if (run > total - i) return -1;
        std::memset(lengths.data() + i, value, static_cast<std::size_t>(run));
        i += run;
    }

    if (!BuildDecodeTable(lengths.data(), kLiteralEntries.data(), hlit, kLiteralPrimaryBits, literal_table.data()))
        return -1;
    // A distance alphabet with one code (or only HDIST 1) decodes that code
    // from as many bits as its length, whatever their value.
    const std::uint8_t* distance_lengths = lengths.data() + hlit;
    int used = 0;
    int last_used = 0;
    for (int d = 0; d < hdist; ++d) {
        if (distance_lengths[d] == 0) continue;
        ++used;
        last_used = d;
    }
    if (hdist == 1 || used == 1) {
        const int symbol = hdist == 1 ? 0 : last_used;
        BuildSingleCodeTable(kDistanceEntries[static_cast<std::size_t>(symbol)], distance_lengths[symbol],
                             kDistancePrimaryBits, distance_table.data());
    } else if (!BuildDecodeTable(distance_lengths, kDistanceEntries.data(), hdist, kDistancePrimaryBits,
                                 distance_table.data())) {
        return -1;
    }

    const int produced = DecodeSymbols(in, literal_table.data(), distance_table.data(), output.data());
    if (produced < 0 || !in.ConsumedOnlyPayload()) return -1;
    return produced;
}

}  // namespace corvex::compress
