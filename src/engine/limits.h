// Bounds on what one peer may make this engine hold, shared by the sending
// side (the facade refuses what the receiver would refuse) and the receiving
// side (reassembly of sacks).
#pragma once
#include <cstddef>

#include "crypto/caes.h"

namespace corvex {

// The largest packet payload (the fields of one packet) a host may send, and
// the largest a receiving engine reassembles. A peer could otherwise make the
// receiver grow one partial sack without end. 16 MiB is far above any piece a
// file transfer needs and bounds what a single peer can make us buffer.
inline constexpr std::size_t kMaxPacketPayload = std::size_t{16} << 20;

// How much a payload grows inside a cipher frame: stamp, check word and fill
// count, plus up to 15 fill bytes.
inline constexpr std::size_t kMaxFrameGrowth = kFrameOverhead + 15;

// The largest sack data a receiving engine reassembles: the largest payload in
// its largest cipher frame.
inline constexpr std::size_t kMaxSackData = kMaxPacketPayload + kMaxFrameGrowth;

}  // namespace corvex
