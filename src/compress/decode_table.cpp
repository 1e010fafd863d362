#include "compress/decode_table.h"

#include <algorithm>
#include <array>

#include "compress/format.h"

namespace corvex::compress {
namespace {

std::uint32_t ReverseBits(std::uint32_t code, int bits) {
    std::uint32_t reversed = 0;
    for (int b = 0; b < bits; ++b, code >>= 1) reversed = (reversed << 1) | (code & 1);
    return reversed;
}

}  // namespace

bool BuildDecodeTable(const std::uint8_t* lengths, const std::uint32_t* symbol_entries, int symbols,
                      int primary_bits, std::uint32_t* table) {
    std::array<int, kMaxCodeBits + 1> per_length{};
    for (int s = 0; s < symbols; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    int room = 1;  // free codes of the current length
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        room = room * 2 - per_length[bits];
        if (room < 0) return false;
    }

    std::array<std::uint32_t, kMaxCodeBits + 1> next_code{};
    for (int bits = 1, code = 0; bits <= kMaxCodeBits; ++bits) {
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
        const std::uint32_t code = ReverseBits(next_code[static_cast<std::size_t>(bits)]++, bits);
        const std::uint32_t entry = symbol_entries[s] | static_cast<std::uint32_t>(bits);
        if (bits <= primary_bits) {
            for (std::uint32_t i = code; i < primary_size; i += 1u << bits) table[i] = entry;
            continue;
        }
        std::uint32_t& link = table[code & (primary_size - 1)];
        if (!(link & kEntrySubtable)) {
            link = MakeEntry(kEntrySubtable, next_subtable, 0);
            std::fill(table + next_subtable, table + next_subtable + sub_size, kEntryInvalid);
            next_subtable += sub_size;
        }
        std::uint32_t* subtable = table + EntryValue(link);
        for (std::uint32_t i = code >> primary_bits; i < sub_size; i += 1u << (bits - primary_bits)) subtable[i] = entry;
    }
    return true;
}

void BuildSingleCodeTable(std::uint32_t entry, int code_bits, int primary_bits, std::uint32_t* table) {
    std::fill(table, table + (1u << primary_bits), entry | static_cast<std::uint32_t>(code_bits));
}

}  // namespace corvex::compress
