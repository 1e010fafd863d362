// Compress, then decompress, arbitrary bytes: the result must be the input.
// The first input byte picks the level of a chunk call (any value, so levels
// outside 0..2 are covered too); the rest is compressed both as one chunk (up
// to 32,768 bytes) and as a jar.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "compress/qvdef.h"

using namespace corvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto codec = std::make_unique<TQVDefObj>();
    if (size == 0) return 0;
    const std::int32_t level = static_cast<std::int8_t>(data[0]);
    ++data;
    --size;

    const TJar input(data, size);
    TJar jar = input;
    if (!codec->CompressJar(jar)) std::abort();
    if (!codec->DecompressJar(jar)) std::abort();
    if (!(jar == input)) std::abort();

    const std::size_t chunk = std::min<std::size_t>(size, 32768);
    auto buffer = std::make_unique<TQVDefObj::TFrameBuffer>();
    std::copy(data, data + chunk, buffer->begin());
    std::int32_t length = static_cast<std::int32_t>(chunk);
    if (codec->CompressChunk(*buffer, length, level) != 0) std::abort();
    if (length > 33792 || (*buffer)[0] != (chunk < 20 ? 0x4D : 0xCD)) std::abort();
    if (codec->DecompressChunk(*buffer, length) != 0) std::abort();
    if (length != static_cast<std::int32_t>(chunk) || !std::equal(data, data + chunk, buffer->begin())) std::abort();
    return 0;
}
