// The decompressor on arbitrary bytes, as a peer or a file could hand them
// over: no crash, no read or write out of bounds, no hang, and output bounded
// by 32,768 bytes per frame record. A failing call leaves its input as it was.
// The first input byte chooses between the jar call (many frames) and the
// chunk call (one frame in a frame buffer).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "compress/qvdef.h"

using namespace corvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto codec = std::make_unique<TQVDefObj>();
    if (size == 0) return 0;
    const bool chunk_call = data[0] & 1;
    ++data;
    --size;

    if (!chunk_call) {
        const TJar input(data, size);
        TJar jar = input;
        if (codec->DecompressJar(jar)) {
            // Each frame record takes at least 4 input bytes and gives at most a chunk.
            if (jar.size() > (size / 4) * 32768) std::abort();
        } else if (!(jar == input)) {
            std::abort();
        }
        return 0;
    }

    if (size > TQVDefObj::TFrameBuffer{}.size()) return 0;
    auto buffer = std::make_unique<TQVDefObj::TFrameBuffer>();
    std::copy(data, data + size, buffer->begin());
    const auto before = *buffer;
    std::int32_t length = static_cast<std::int32_t>(size);
    if (codec->DecompressChunk(*buffer, length) == 0) {
        if (length < 0 || length > 32768) std::abort();
    } else if (length != static_cast<std::int32_t>(size) || !(*buffer == before)) {
        std::abort();
    }
    return 0;
}
