/*
 * Implements the byte jar and its field codec. A jar is a vector plus a front offset: drop_front
 * only advances the offset, and both append and drop_front erase the dead prefix at set points.
 * Field writers append little-endian lengths and values. Readers first check that the front field
 * is complete, then copy it out and drop it.
 */
#include "foundation/jar.h"

#include <cstring>

namespace corvex {

TJar::TJar(std::string_view bytes)
    : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()),
             reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size()) {}

// Only the live bytes of `other` are copied, so this jar starts with no dropped prefix and head_
// goes back to 0.
TJar& TJar::operator=(const TJar& other) {
    if (this != &other) {
        bytes_.assign(other.begin(), other.end());
        head_ = 0;
    }
    return *this;
}

void TJar::clear() {
    bytes_.clear();
    head_ = 0;
}

void TJar::append(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    // Reclaim the dropped prefix before growing, so a jar used as a stream buffer
    // (append at the back, drop at the front) stays bounded by its live bytes.
    if (head_ > 0 && bytes_.size() + count > bytes_.capacity()) {
        // Erasing first lets the insert reuse the freed room. Example: with capacity 8, 6 bytes
        // held and 4 of them dropped, appending 3 would reallocate; after the erase, 2 + 3 bytes
        // fit.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + count);
}

void TJar::drop_front(std::size_t count) {
    if (count >= size()) {
        clear();
        return;
    }
    head_ += count;
    // Compacting when the dead prefix exceeds the live bytes keeps every byte
    // moved at most once per halving: O(1) amortised per dropped byte.
    if (head_ > 4096 && head_ > size()) {
        // Example: 10000 bytes with 6000 dropped compacts, since 6000 is over 4096 and over the
        // 4000 live bytes. With 3000 dropped it does not.
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

void JarAppend(TJar& jar, const TJar& other) { jar.append(other.data(), other.size()); }

TJar JarFromInteger(std::int32_t value) {
    TJar result;
    JarPutInteger(result, value);
    return result;
}

void JarAppendText(TJar& jar, std::string_view text) {
    jar.append(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::int64_t JarFindMarker(const TJar& jar, std::uint32_t value) {
    if (jar.size() < 4) return -1;
    const std::uint8_t* p = jar.data();
    // The byte to search for is the low byte of value, because the four bytes are read
    // little-endian.
    const auto first = static_cast<std::uint8_t>(value);
    // last is the final start that still leaves four bytes, so a 10-byte jar tests starts 0 to 6.
    const std::size_t last = jar.size() - 4;
    for (std::size_t i = 0; i <= last;) {
        // memchr finds candidates for the first byte quickly; the rest is compared whole.
        const void* hit = std::memchr(p + i, first, last - i + 1);
        if (hit == nullptr) return -1;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
        if (LoadLe32(p + i) == value) return static_cast<std::int64_t>(i);
        ++i;
    }
    return -1;
}

namespace {
void PutLength(TJar& jar, std::size_t length) { JarPutInteger(jar, static_cast<std::int32_t>(length)); }

// Length of the block-like field at the front, or -1 when it is not all there.
std::int64_t FrontFieldLength(const TJar& jar) {
    if (jar.size() < 4) return -1;
    auto length = static_cast<std::int32_t>(LoadLe32(jar.data()));
    // size() >= 4 is already known here, so size() - 4 cannot wrap. With 7 bytes held, a length of
    // 3 is complete and 4 is not.
    if (length < 0 || static_cast<std::size_t>(length) > jar.size() - 4) return -1;
    return length;
}
}  // namespace

void JarPutBlock(TJar& jar, const TJar& bytes) {
    PutLength(jar, bytes.size());
    JarAppend(jar, bytes);
}

void JarPutText(TJar& jar, std::string_view text) {
    PutLength(jar, text.size());
    JarAppendText(jar, text);
}

void JarPutWideText(TJar& jar, std::u16string_view text) {
    // The length counts bytes, two per code unit. Each unit goes out low byte first, so u'A' is
    // written as 41 00.
    PutLength(jar, text.size() * 2);
    for (char16_t unit : text) {
        jar.push_back(static_cast<std::uint8_t>(unit));
        jar.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
}

void JarPutInteger(TJar& jar, std::int32_t value) {
    std::uint8_t bytes[4];
    StoreLe32(bytes, static_cast<std::uint32_t>(value));
    jar.append(bytes, 4);
}

void JarPutInt64(TJar& jar, std::int64_t value) {
    auto bits = static_cast<std::uint64_t>(value);
    // -1 becomes eight FF bytes, and 0x100000002 becomes 02 00 00 00 01 00 00 00.
    JarPutInteger(jar, static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
    JarPutInteger(jar, static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
}

void JarPutBoolean(TJar& jar, bool value) { jar.push_back(value ? 1 : 0); }

TJar JarTakeBlock(TJar& jar) {
    std::int64_t length = FrontFieldLength(jar);
    if (length < 0) return {};
    // The block is copied out before drop_front, which may compact and move the bytes it points
    // at.
    TJar block(jar.data() + 4, static_cast<std::size_t>(length));
    jar.drop_front(static_cast<std::size_t>(length) + 4);
    return block;
}

std::string JarTakeText(TJar& jar) {
    std::int64_t length = FrontFieldLength(jar);
    if (length < 0) return {};
    std::string text(jar.view().substr(4, static_cast<std::size_t>(length)));
    jar.drop_front(static_cast<std::size_t>(length) + 4);
    return text;
}

std::u16string JarTakeWideText(TJar& jar) {
    std::int64_t length = FrontFieldLength(jar);
    // An odd byte count cannot hold whole code units, so the field counts as incomplete and stays
    // in place.
    if (length < 0 || length % 2 != 0) return {};
    std::u16string text(static_cast<std::size_t>(length / 2), u'\0');
    const std::uint8_t* p = jar.data() + 4;
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    jar.drop_front(static_cast<std::size_t>(length) + 4);
    return text;
}

std::int32_t JarTakeInteger(TJar& jar) {
    if (jar.size() < 4) return 0;
    auto value = static_cast<std::int32_t>(LoadLe32(jar.data()));
    jar.drop_front(4);
    return value;
}

std::int64_t JarTakeInt64(TJar& jar) {
    if (jar.size() < 8) return 0;
    std::uint64_t value = LoadLe32(jar.data()) | static_cast<std::uint64_t>(LoadLe32(jar.data() + 4)) << 32;
    jar.drop_front(8);
    return static_cast<std::int64_t>(value);
}

bool JarTakeBoolean(TJar& jar) {
    if (jar.empty()) return false;
    // Only a byte equal to 1 reads as true; 2 or 255 read as false and are still removed.
    bool value = jar[0] == 1;
    jar.drop_front(1);
    return value;
}

}  // namespace corvex
