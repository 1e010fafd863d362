// Decoding tables for canonical Huffman codes.
//
// A table is looked up with the next primary-bits bits of the stream (least
// significant bit first). Codes no longer than that resolve at once; longer
// ones lead to a subtable indexed by the following (15 - primary) bits. An
// entry packs:
//   bits 0..3    code length in bits (the whole length, also in subtables)
//   bits 4..7    extra bits that follow the code
//   bits 8..15   kind flags
//   bits 16..31  value: literal byte, length or distance base, subtable start
#pragma once
#include <cstdint>

namespace corvex::compress {

inline constexpr std::uint32_t kEntryLiteral = 0x0100;
inline constexpr std::uint32_t kEntryLength = 0x0200;   // also used for distances
inline constexpr std::uint32_t kEntryEnd = 0x0400;
inline constexpr std::uint32_t kEntrySubtable = 0x0800;
inline constexpr std::uint32_t kEntryInvalid = 0x1000;  // unassigned code or forbidden symbol

inline constexpr std::uint32_t MakeEntry(std::uint32_t flags, std::uint32_t value, std::uint32_t extra_bits) {
    return flags | value << 16 | extra_bits << 4;
}
inline constexpr int EntryCodeBits(std::uint32_t entry) { return static_cast<int>(entry & 15); }
inline constexpr int EntryExtraBits(std::uint32_t entry) { return static_cast<int>((entry >> 4) & 15); }
inline constexpr std::uint32_t EntryValue(std::uint32_t entry) { return entry >> 16; }

// Room a table needs: the primary level plus one subtable per code longer
// than the primary bits, at most.
inline constexpr int DecodeTableEntries(int primary_bits, int symbols) {
    return (1 << primary_bits) + symbols * (1 << (15 - primary_bits));
}

// Fills table from the code lengths (0 = unused) and the entry of each symbol
// (its flags, value and extra bits). Unassigned codes get kEntryInvalid.
// Returns false, leaving the table undefined, when the lengths over-subscribe
// the code space. Incomplete codes are accepted.
bool BuildDecodeTable(const std::uint8_t* lengths, const std::uint32_t* symbol_entries, int symbols,
                      int primary_bits, std::uint32_t* table);

// Fills the primary level with one symbol's entry that consumes code_bits
// bits whatever their value: a distance alphabet with a single code.
void BuildSingleCodeTable(std::uint32_t entry, int code_bits, int primary_bits, std::uint32_t* table);

}  // namespace corvex::compress
