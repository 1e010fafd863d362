// TQVDefObj: compressor and decompressor of the chunked compressed format
// (layout in compress/format.h).
//
// Ownership: the object owns all of its working storage (hash table, chain
// links, symbol list, code tables, output buffers; about 1 MB), allocated once
// in the constructor and reused: no chunk allocates. Jar operations allocate
// only the result jar.
// Thread: none inside. One object serves one caller at a time; calls must not
// overlap, since every call shares the working storage.
// Failure: no exceptions beyond running out of memory at construction or while
// growing a result jar. A failing call leaves the caller's jar or frame
// buffer unchanged and returns false or kChunkBad.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "compress/format.h"
#include "foundation/jar.h"

namespace corvex {

namespace compress {
struct TCompressorStorage;
struct TDecompressorStorage;
}  // namespace compress

class TQVDefObj {
public:
    // A frame buffer holds one chunk or one frame (marker, payload, end byte).
    using TFrameBuffer = std::array<std::uint8_t, compress::kMaxFrameBytes>;

    TQVDefObj();
    ~TQVDefObj();
    TQVDefObj(const TQVDefObj&) = delete;
    TQVDefObj& operator=(const TQVDefObj&) = delete;

    // Replaces the jar by its compressed form (every chunk at level 1). An
    // empty jar stays empty.
    bool CompressJar(TJar& jar);

    // Codes the size bytes at the start of frame and writes the whole frame
    // (marker, payload, end byte) over them; size becomes the frame length.
    // Levels 0, 1, 2 search 7, 41 and 401 candidates per position; any other
    // level counts as 1. kChunkBad, with nothing written, when size is
    // negative or above 32,768.
    std::int32_t CompressChunk(TFrameBuffer& frame, std::int32_t& size, std::int32_t level);

    // Replaces the jar by the bytes its frames decode to. False, with the jar
    // unchanged, at the first bad frame.
    bool DecompressJar(TJar& jar);

    // The same with the decoded size bounded: false, with the jar unchanged,
    // as soon as the next frame would take the output past max_output. A frame
    // may name a thousand times its own size, so a reader of untrusted input
    // sets the bound it is prepared to hold; nothing beyond it is allocated.
    bool DecompressJar(TJar& jar, std::size_t max_output);

    // Replaces the frame of the given length at the start of frame by its
    // chunk; length becomes the chunk's size. kChunkBad, with the buffer
    // unchanged, for a bad frame or a length outside 2..33,792.
    std::int32_t DecompressChunk(TFrameBuffer& frame, std::int32_t& length);

private:
    std::unique_ptr<compress::TCompressorStorage> compressor_;
    std::unique_ptr<compress::TDecompressorStorage> decompressor_;
};

}  // namespace corvex
