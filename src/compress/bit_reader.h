// Least-significant-bit-first bit reader over one coded payload.
//
// It never reads a byte outside [begin, begin + size): near the end it feeds
// zero bytes instead and counts them, so a decoder can run its symbol loop
// without bounds checks and ask afterwards whether it consumed bits that the
// payload does not hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvex::compress {

class TBitReader {
public:
    // After Refill at least this many bits are held.
    static constexpr int kRefillBits = 56;

    TBitReader(const std::uint8_t* begin, std::size_t size) : next_(begin), end_(begin + size) {}

    void Refill() {
        if (end_ - next_ >= 8) {
            // Loads 8 bytes but keeps only whole bytes up to 56..63 bits. The
            // bits above the count are the next input bytes, so the next
            // load ORs the same values over them.
            std::uint64_t word;
            std::memcpy(&word, next_, 8);  // little-endian hosts only (checked in compressor.cpp)
            held_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= kRefillBits;
        } else {
            RefillNearEnd();
        }
    }

    // What is held, lowest bit first. Right after a refill all 64 bits are
    // stream bits (zero past the payload's end); each Drop shifts in zeros
    // at the top, so after dropping d bits the low 64 - d bits are valid.
    std::uint64_t Bits() const { return held_; }
    std::uint32_t Peek(int count) const { return static_cast<std::uint32_t>(held_ & ((std::uint64_t{1} << count) - 1)); }
    void Drop(int count) {
        held_ >>= count;
        count_ -= count;
    }
    std::uint32_t Take(int count) {
        const std::uint32_t value = Peek(count);
        Drop(count);
        return value;
    }

    // True while every consumed bit lay inside the payload.
    bool ConsumedOnlyPayload() const { return static_cast<std::uint64_t>(zero_bytes_fed_) * 8 <= static_cast<std::uint64_t>(count_); }

private:
    void RefillNearEnd() {
        while (count_ <= kRefillBits) {
            std::uint64_t byte = 0;
            if (next_ < end_)
                byte = *next_++;
            else
                ++zero_bytes_fed_;
            held_ |= byte << count_;
            count_ += 8;
        }
        // As after a full load, the bits above the count up to the 64th are
        // the true next bits (zero past the end): a decoder may index a table
        // with bits it has not yet refilled.
        if (count_ < 64 && next_ < end_) held_ |= std::uint64_t{*next_} << count_;
    }

    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t held_ = 0;
    int count_ = 0;
    std::uint32_t zero_bytes_fed_ = 0;
};

}  // namespace corvex::compress
