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

// --- Bounds of the byte stream and of reassembly ---
// Each bound caps what a peer can make one pipe hold; a peer that exceeds one
// ends its pipe with "Invalid data" (4).
namespace corvex {

// The largest chunk one cart carries. Flow control never asks for more than
// about twice the largest bulk (2 MiB), so 4 MiB leaves room for any honest
// peer while keeping one cart, which must be held whole before it is framed,
// small. The sending side never cuts more, whatever room a peer grants.
inline constexpr std::size_t kMaxCartChunk = std::size_t{4} << 20;
// The largest value of a cart's length field (the code plus the chunk).
inline constexpr std::size_t kMaxCartLength = 4 + kMaxCartChunk;
// Received bytes without a marker in them: more than one whole cart's worth of
// garbage cannot be a stream that resynchronises. They are counted as they are
// scanned and dropped (only the last three, which may begin a marker, are
// kept), so a flood costs linear time and reaches the bound while it arrives.
inline constexpr std::size_t kMaxBytesWithoutMarker = kMaxCartLength + 13;
// Before the session stands, a peer has sent only handshake sacks of a few
// hundred bytes and at most the first room (1 KiB) of packets: a larger cart,
// or this much garbage, is no honest peer. Received at 1 KiB per pass, the
// bound is met in well under a second instead of outlasting the handshake's
// time-out, and pending pipes cannot each hold a 4 MiB cart.
inline constexpr std::size_t kMaxHandshakeCartLength = std::size_t{64} << 10;
inline constexpr std::size_t kMaxHandshakeBytesWithoutMarker = kMaxHandshakeCartLength + 13;
// Room for the transport prefixes in front of a sack's data (an origin handle
// and a bond list); this engine drops such sacks, but must frame them.
inline constexpr std::size_t kMaxSackPrefix = 4096;
// Sacks whose last piece has not arrived, in number and in bytes. Honest peers
// interleave one sack per code in flight; a few hundred codes at once is far
// beyond what any host sends.
inline constexpr std::size_t kMaxPartialSacks = 256;
inline constexpr std::size_t kMaxPartialBytes = 4 * (kMaxSackData + kMaxSackPrefix);
// The same before the session stands (state 7): the handshake's own sacks are
// small, and a packet that arrives this early is a piece of one the peer sent
// on being granted; this keeps what unauthenticated connections can make the
// engine hold to a few dozen MiB however many of them wait.
inline constexpr std::size_t kMaxHandshakePartialBytes = std::size_t{1} << 20;
// Completed sacks one pass takes from one pipe; the rest waits in InBytes for
// the next pass, and the pipe is not read meanwhile, so a peer sending many
// tiny sacks cannot flood the delivery queue.
inline constexpr std::size_t kMaxSacksPerPass = 128;
// Bytes of the engine's own sacks (handshake replies, okays, flow-control
// reports, with their cart heads) queued on a pipe. A peer that asks for
// replies but does not read them makes these grow; beyond the bound the pipe
// is not read until they have gone out. The host's own packets do not count:
// they are the host's to pace, and not reading would also stop the reports
// that let them flow.
inline constexpr std::size_t kMaxQueuedEngineBytes = std::size_t{1} << 20;
// The most memory a pipe keeps in a spare payload buffer between sacks. Large
// enough for the frame of a 1 MiB packet (the largest bulk, what a file
// transfer sends), so a stream of them allocates nothing per packet; larger
// buffers are freed rather than held by a pipe that may go quiet.
inline constexpr std::size_t kMaxSpareJarBytes = std::size_t{2} << 20;

}  // namespace corvex
