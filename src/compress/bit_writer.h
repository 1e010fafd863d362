// Least-significant-bit-first bit writer for coded payloads.
//
// Bits are appended above the ones already held and leave as whole bytes in
// stream order, so the bytes equal those of a writer that stores 16-bit words.
// The caller guarantees room: it sizes the payload before writing, and the
// buffer has 8 bytes of slack for the word stores.
#pragma once
#include <cstdint>
#include <cstring>

namespace corvex::compress {

class TBitWriter {
public:
    explicit TBitWriter(std::uint8_t* out) : start_(out), out_(out) {}

    // value must fit in width bits (width at most 56). Whether a whole byte
    // is complete is unpredictable, so every call stores 8 bytes and moves on
    // by the whole bytes it completed, without a branch.
    void Put(std::uint64_t value, int width) {
        held_ |= value << count_;
        count_ += width;
        std::memcpy(out_, &held_, sizeof held_);  // little-endian hosts only (checked in compressor.cpp)
        out_ += count_ >> 3;
        held_ >>= count_ & ~7;
        count_ &= 7;
    }

    // Writes the remaining bits, zero-padded to a byte; returns the payload length.
    std::size_t Finish() {
        while (count_ > 0) {
            *out_++ = static_cast<std::uint8_t>(held_);
            held_ >>= 8;
            count_ -= 8;
        }
        count_ = 0;
        return static_cast<std::size_t>(out_ - start_);
    }

private:
    std::uint8_t* start_;
    std::uint8_t* out_;
    std::uint64_t held_ = 0;
    int count_ = 0;
};

}  // namespace corvex::compress
