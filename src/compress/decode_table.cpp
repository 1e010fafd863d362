/*
 * Builds two-level lookup tables for canonical Huffman codes. It first rejects over-subscribed
 * lengths, then assigns canonical codes. Each code is stored bit-reversed, replicated across the
 * primary level, or placed in a subtable appended after it.
 */
#include "compress/decode_table.h"

#include <algorithm>
#include <array>

#include "compress/format.h"

namespace corvex::compress {
namespace {

// The low bits of code (bits <= 16) in reverse order. Codes are sent from
// their first bit, which the table indexes as its lowest. Every symbol needs
// one, so the reversal is done by swapping halves instead of bit by bit.
std::uint32_t ReverseBits(std::uint32_t code, int bits) {
    // Example: code 0b011 with 3 bits becomes 0xC000 when reversed over 16 bits, and the shift by
    // 13 leaves 0b110.
    code = ((code & 0x5555u) << 1) | ((code >> 1) & 0x5555u);
    code = ((code & 0x3333u) << 2) | ((code >> 2) & 0x3333u);
    code = ((code & 0x0F0Fu) << 4) | ((code >> 4) & 0x0F0Fu);
    code = ((code & 0x00FFu) << 8) | ((code >> 8) & 0x00FFu);
    return code >> (16 - bits);
}

}  // namespace

bool BuildDecodeTable(const std::uint8_t* lengths, const std::uint32_t* symbol_entries, int symbols,
                      int primary_bits, std::uint32_t* table) {
    std::array<int, kMaxCodeBits + 1> per_length{};
    for (int s = 0; s < symbols; ++s) ++per_length[lengths[s]];
    // Length 0 marks an unused symbol, which takes no code space.
    per_length[0] = 0;
    int room = 1;  // free codes of the current length
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        // Each extra bit doubles the free codes, so three 1-bit codes leave 2 - 3 = -1 and fail.
        // Leftover room means an incomplete code, which is accepted.
        room = room * 2 - per_length[bits];
        if (room < 0) return false;
    }

    std::array<std::uint32_t, kMaxCodeBits + 1> next_code{};
    for (int bits = 1, code = 0; bits <= kMaxCodeBits; ++bits) {
        // Each length's first code is the previous length's first code plus its count, shifted
        // left. Counts 1 and 2 at lengths 1 and 2 give codes 0, 10 and 11.
        code = (code + per_length[bits - 1]) << 1;
        next_code[bits] = static_cast<std::uint32_t>(code);
    }

    const std::uint32_t primary_size = 1u << primary_bits;
    const int sub_bits = kMaxCodeBits - primary_bits;
    const std::uint32_t sub_size = 1u << sub_bits;
    std::fill(table, table + primary_size, kEntryInvalid);
    std::uint32_t next_subtable = primary_size;

    for (int s = 0; s < symbols; ++s) {
        const int bits = lengths[s];
        if (bits == 0) continue;
        // The post-increment gives same-length symbols consecutive codes in symbol order.
        const std::uint32_t code = ReverseBits(next_code[static_cast<std::size_t>(bits)]++, bits);
        const std::uint32_t entry = symbol_entries[s] | static_cast<std::uint32_t>(bits);
        if (bits <= primary_bits) {
            // The entry fills every index whose low bits equal the code. With 11 primary bits, a
            // 9-bit code fills 4 slots.
            for (std::uint32_t i = code; i < primary_size; i += 1u << bits) table[i] = entry;
            continue;
        }
        // Codes that share their first primary_bits bits share one subtable, which is appended on
        // first use.
        std::uint32_t& link = table[code & (primary_size - 1)];
        if (!(link & kEntrySubtable)) {
            link = MakeEntry(kEntrySubtable, next_subtable, 0);
            std::fill(table + next_subtable, table + next_subtable + sub_size, kEntryInvalid);
            next_subtable += sub_size;
        }
        std::uint32_t* subtable = table + EntryValue(link);
        // The subtable is indexed by the bits after the primary ones, and the entry is replicated
        // over the unused higher bits.
        for (std::uint32_t i = code >> primary_bits; i < sub_size; i += 1u << (bits - primary_bits)) subtable[i] = entry;
    }
    return true;
}

void BuildSingleCodeTable(std::uint32_t entry, int code_bits, int primary_bits, std::uint32_t* table) {
    std::fill(table, table + (1u << primary_bits), entry | static_cast<std::uint32_t>(code_bits));
}

}  // namespace corvex::compress
