// Builds coded payloads by hand, bit by bit, for decoder tests: a header with
// chosen code lengths, then chosen symbols. Codes are the canonical codes of
// the lengths given; nothing is checked, so damaged streams are easy to make.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/jar.h"

namespace corvex::testing {

class TBlockBuilder {
public:
    // Literal/length lengths (HLIT of them) and distance lengths (HDIST).
    // The lengths are sent one code-length symbol each (no runs), with a
    // complete code-length code: symbols 0..12 four bits, 13..18 five bits.
    TBlockBuilder(std::vector<std::uint8_t> literal_lengths, std::vector<std::uint8_t> distance_lengths)
        : literal_lengths_(std::move(literal_lengths)), distance_lengths_(std::move(distance_lengths)) {
        for (int s = 0; s < 19; ++s) code_length_lengths_[s] = s <= 12 ? 4 : 5;
        literal_codes_ = Canonical(literal_lengths_);
        distance_codes_ = Canonical(distance_lengths_);
        code_length_codes_ = Canonical(std::vector<std::uint8_t>(code_length_lengths_.begin(), code_length_lengths_.end()));
    }

    // Header with every length sent as itself.
    TBlockBuilder& Header() {
        HeaderFields(static_cast<int>(literal_lengths_.size()), static_cast<int>(distance_lengths_.size()));
        for (std::uint8_t length : literal_lengths_) CodeLengthSymbol(length, 0);
        for (std::uint8_t length : distance_lengths_) CodeLengthSymbol(length, 0);
        return *this;
    }
    // HLIT, HDIST and the code-length code only; the caller sends the lengths.
    TBlockBuilder& HeaderFields(int hlit, int hdist) {
        Bits(static_cast<std::uint32_t>(hlit - 257), 5);
        Bits(static_cast<std::uint32_t>(hdist - 1), 5);
        Bits(19 - 4, 4);
        static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        for (int s : order) Bits(code_length_lengths_[s], 3);
        return *this;
    }
    TBlockBuilder& CodeLengthSymbol(int symbol, std::uint32_t extra) {
        Code(code_length_codes_[symbol], code_length_lengths_[symbol]);
        const int extra_bits = symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
        Bits(extra, extra_bits);
        return *this;
    }
    TBlockBuilder& Literal(int symbol) {
        Code(literal_codes_[symbol], literal_lengths_[symbol]);
        return *this;
    }
    // A length symbol with its extra bits, then a distance code with its extra bits.
    TBlockBuilder& Match(int length_symbol, std::uint32_t length_extra, int length_extra_bits, int distance_code,
                         std::uint32_t distance_extra, int distance_extra_bits) {
        Literal(length_symbol);
        Bits(length_extra, length_extra_bits);
        Code(distance_codes_[distance_code], distance_lengths_[distance_code]);
        Bits(distance_extra, distance_extra_bits);
        return *this;
    }
    TBlockBuilder& End() { return Literal(256); }

    // value's low count bits (count <= 64), least significant first.
    TBlockBuilder& Bits(std::uint64_t value, int count) {
        for (int b = 0; b < count; ++b) bits_.push_back((value >> b) & 1);
        return *this;
    }

    // One bits up to the next byte boundary, so that the padding cannot be
    // read as a short all-zero code.
    TBlockBuilder& PadWithOnes() {
        while (bits_.size() % 8 != 0) bits_.push_back(1);
        return *this;
    }

    std::vector<std::uint8_t> Payload() const {
        std::vector<std::uint8_t> bytes((bits_.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits_.size(); ++i)
            bytes[i / 8] |= static_cast<std::uint8_t>(bits_[i] << (i % 8));
        return bytes;
    }
    // The frame record: length field, coded marker, payload, end byte.
    TJar Frame() const {
        const std::vector<std::uint8_t> payload = Payload();
        TJar jar;
        const std::size_t length = payload.size() + 2;
        jar.push_back(static_cast<std::uint8_t>(length));
        jar.push_back(static_cast<std::uint8_t>(length >> 8));
        jar.push_back(0xCD);
        jar.append(payload.data(), payload.size());
        jar.push_back(0x47);
        return jar;
    }

private:
    // Canonical codes, most significant bit first as in the format.
    static std::vector<std::uint32_t> Canonical(const std::vector<std::uint8_t>& lengths) {
        std::array<int, 16> per_length{};
        for (std::uint8_t l : lengths) ++per_length[l];
        per_length[0] = 0;
        std::array<std::uint32_t, 16> next{};
        for (int bits = 1, code = 0; bits < 16; ++bits) {
            code = (code + per_length[bits - 1]) << 1;
            next[bits] = static_cast<std::uint32_t>(code);
        }
        std::vector<std::uint32_t> codes(lengths.size());
        for (std::size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
        return codes;
    }
    void Code(std::uint32_t code, int length) {
        for (int b = length - 1; b >= 0; --b) bits_.push_back((code >> b) & 1);
    }

    std::vector<std::uint8_t> literal_lengths_;
    std::vector<std::uint8_t> distance_lengths_;
    std::array<std::uint8_t, 19> code_length_lengths_{};
    std::vector<std::uint32_t> literal_codes_;
    std::vector<std::uint32_t> distance_codes_;
    std::vector<std::uint32_t> code_length_codes_;
    std::vector<std::uint8_t> bits_;
};

// A complete literal/length code over all 288 symbols (literals 9 bits,
// symbols 256..287 six bits) and a complete distance code over all 32 (five
// bits): every symbol the header can name has a code.
inline std::vector<std::uint8_t> FullLiteralLengths() {
    std::vector<std::uint8_t> lengths(288, 9);
    for (int s = 256; s < 288; ++s) lengths[s] = 6;
    return lengths;
}
inline std::vector<std::uint8_t> FullDistanceLengths() { return std::vector<std::uint8_t>(32, 5); }

}  // namespace corvex::testing
