// Byte jars and the field codec.
//
// A jar is a growable byte sequence and a value type: copies are independent.
// Dropping bytes from the front is O(1) amortised (the jar keeps an offset and
// compacts only when the dead prefix outweighs the live bytes), so reading many
// fields from the front of a large jar is linear, not quadratic.
//
// Field codec (a wire format: packet payloads and handshake sacks use it).
// Fields follow each other with no tags and no separators; all integers are
// two's complement, little-endian.
//   32-bit integer   4 bytes
//   64-bit integer   8 bytes, low half first
//   boolean          1 byte, 1 for true and 0 for false
//   byte block       4-byte signed length n, then n bytes
//   8-bit text       4-byte length n, then the n bytes, no terminator
//   wide text        4-byte length n = 2 x code units, then the UTF-16LE units
// Readers take one field from the front and remove it. A reader that finds the
// field incomplete (too few bytes, a negative length, a length beyond the end,
// an odd wide-text length) returns the empty value and removes nothing.
// Readers never check what kind of field was written: keeping writers and
// readers in the same order is the callers' contract.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvex {

class TJar {
public:
    TJar() = default;
    TJar(const std::uint8_t* bytes, std::size_t count) : bytes_(bytes, bytes + count) {}
    explicit TJar(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    explicit TJar(std::string_view bytes);
    TJar(const TJar& other) : bytes_(other.begin(), other.end()) {}
    TJar& operator=(const TJar& other);
    // A moved-from jar is empty (not just its vector: the front offset too).
    TJar(TJar&& other) noexcept : bytes_(std::move(other.bytes_)), head_(std::exchange(other.head_, 0)) {
        other.bytes_.clear();
    }
    TJar& operator=(TJar&& other) noexcept {
        bytes_ = std::move(other.bytes_);
        head_ = std::exchange(other.head_, 0);
        other.bytes_.clear();
        return *this;
    }

    const std::uint8_t* data() const { return bytes_.data() + head_; }
    std::uint8_t* data() { return bytes_.data() + head_; }
    std::size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return size() == 0; }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return bytes_.data() + bytes_.size(); }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    std::span<const std::uint8_t> span() const { return {data(), size()}; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }

    void clear();
    void reserve(std::size_t count) { bytes_.reserve(head_ + count); }
    // Bytes the jar holds memory for (dropped front included).
    std::size_t capacity() const { return bytes_.capacity(); }
    void resize(std::size_t count) { bytes_.resize(head_ + count); }
    void append(const std::uint8_t* bytes, std::size_t count);
    void append(std::span<const std::uint8_t> bytes) { append(bytes.data(), bytes.size()); }
    void push_back(std::uint8_t byte) { bytes_.push_back(byte); }
    void drop_front(std::size_t count);

    friend bool operator==(const TJar& a, const TJar& b) { return a.view() == b.view(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t head_ = 0;  // bytes before head_ have been dropped from the front
};

// Basic operations.
void JarAppend(TJar& jar, const TJar& other);
TJar JarFromInteger(std::int32_t value);
void JarAppendText(TJar& jar, std::string_view text);
// First position p (ascending) where the 4 bytes at p, read little-endian, equal
// value; -1 when none does or the jar holds fewer than 4 bytes.
std::int64_t JarFindMarker(const TJar& jar, std::uint32_t value);

// A field's length is a signed 32-bit value: a byte block or 8-bit text holds
// at most this many bytes (a wide text half as many code units).
inline constexpr std::size_t kMaxFieldBytes = 2147483647;
constexpr bool FieldFits(std::size_t bytes) { return bytes <= kMaxFieldBytes; }

// Field writers: append one field. The caller keeps to kMaxFieldBytes.
void JarPutBlock(TJar& jar, const TJar& bytes);
void JarPutText(TJar& jar, std::string_view text);
void JarPutWideText(TJar& jar, std::u16string_view text);
void JarPutInteger(TJar& jar, std::int32_t value);
void JarPutInt64(TJar& jar, std::int64_t value);
void JarPutBoolean(TJar& jar, bool value);

// Field readers: take one field from the front.
TJar JarTakeBlock(TJar& jar);
std::string JarTakeText(TJar& jar);
std::u16string JarTakeWideText(TJar& jar);
std::int32_t JarTakeInteger(TJar& jar);
std::int64_t JarTakeInt64(TJar& jar);
bool JarTakeBoolean(TJar& jar);

// Little-endian helpers shared by every wire format of the library.
inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void StoreLe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace corvex
