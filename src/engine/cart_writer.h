// CCartWriter: sacks in, carts out.
//
// Queued sacks are cut into carts (layout in cart.h), one cart of every
// queued sack per Cut, newest first, sharing the room the caller gives (flow
// control's window and rate cap); a sack that has no room left still moves 4
// bytes, so none starves, and no cart carries more than kMaxCartChunk
// whatever room a peer grants. Sacks of the same code are chained and cut one
// after another, so their pieces never interleave: the receiver joins pieces
// by code alone. While a handshake sack is queued, the host's packets wait
// (newest first would let a packet sent from inside the host's session event
// overtake the last handshake sack, and the peer, still in the handshake,
// would drop it).
//
// Bytes of the engine's own sacks (codes below the application offset) are
// counted while queued, so the pipe can stop reading a peer that asks for
// replies it never takes (HoldsTooMuch).
//
// Ownership: owns the queued sacks and a spare payload buffer (the memory of
// the last sack cut whole), which the host's next packet reuses. Thread: one
// thread at a time. Failure: none beyond allocation.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "crypto/caes.h"
#include "engine/sack.h"
#include "foundation/jar.h"

namespace corvex {

class CCartWriter {
public:
    // Queues a sack behind the last queued sack of its code, if any. The
    // reference stays valid until the sack's last piece is cut.
    TSack& Post(std::int32_t code, TJar data);
    // Cuts one cart of every sack that may go into `out`, within `room` bytes
    // of chunk, encrypting each sack with `cipher` (when it has one and the
    // code travels encrypted) as its first piece is cut. Gives the bytes
    // appended (cart heads included).
    std::size_t Cut(std::int64_t room, CAES* cipher, TJar& out);

    bool Empty() const { return queue_.empty(); }
    // The queued sacks, oldest first (chained sacks hang behind their head).
    const std::vector<std::unique_ptr<TSack>>& Queued() const { return queue_; }
    // Drops every queued sack.
    void Clear();
    // Bytes of the engine's own sacks queued, with their cart heads.
    std::size_t QueuedEngineBytes() const { return engine_bytes_; }
    // True while those exceed kMaxQueuedEngineBytes.
    bool HoldsTooMuch() const;
    // The spare payload buffer, for the host's next packet.
    TJar TakeSpare();

private:
    // Cuts one cart of the sack at `index`; gives the bytes appended. A sack
    // cut whole leaves a null in the queue and its chained successor in
    // `successors`.
    std::size_t CutOne(std::size_t index, std::int64_t& room, CAES* cipher, TJar& out,
                       std::vector<std::unique_ptr<TSack>>& successors);
    void Finished(std::size_t index, std::vector<std::unique_ptr<TSack>>& successors);

    std::vector<std::unique_ptr<TSack>> queue_;
    // The last sack of each code's chain, so queuing by code costs the same
    // however many codes wait.
    std::unordered_map<std::int32_t, TSack*> tails_;
    std::size_t engine_bytes_ = 0;
    TJar spare_;
};

}  // namespace corvex
