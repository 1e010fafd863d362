// One seed's run: two or three facades (each with its engine) on one simulated
// network, sessions in the seed's security mode opened, used and closed at
// random, and the invariants checked after every simulated millisecond:
//  - each packet is delivered once, whole and in order per code, and only on
//    an open session; nothing is delivered that was not sent;
//  - every okay (OnPacketSent) matches a packet sent with need-okay that the
//    peer's host has received;
//  - each side ends with the code its situation calls for (own close 1, peer
//    close 0, refused 23, wrong password 22, refused connect 11; sessions hit
//    by a drawn reset may end with any network failure code);
//  - each facade holds exactly the records of the sessions still open or
//    pending; handshakes end within the handshake time limit;
//  - at the end, after a drain, every packet sent on an unbroken session has
//    arrived and been acknowledged, no pipe or socket outlives its session,
//    and the heap returns to its starting block count.
// A failure names the seed, the step and the invariant, with the last events.
//
// Thread: RunSeed runs the seed on a thread of its own, so that the thread's
// message queue and every per-thread state start afresh and a seed replays
// exactly whether it runs alone or among others.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/keys.h"

namespace corvex::sim {

struct TRunOptions {
    std::uint64_t seed = 1;
    std::uint64_t steps = 20000;  // simulated milliseconds of random activity before the drain
    // Let SOCKS replies reach the engine in pieces now and then, as TCP may
    // deliver them (the client must collect each reply to its length).
    bool split_socks_replies = true;
};

struct TRunStats {
    int mode = 0;
    int nodes = 0;
    std::uint64_t sessions = 0, granted = 0, refused_connects = 0, resets = 0;
    std::uint64_t packets_sent = 0, packets_delivered = 0, okays = 0, bytes_delivered = 0;
    std::uint64_t closes = 0;
    std::uint64_t faulted = 0;  // sessions hit by a drawn reset or refused connect
};

struct TRunReport {
    bool passed = true;
    std::string failure;          // the invariant that broke
    std::uint64_t failed_step = 0;
    std::vector<std::string> last_events;
    std::uint64_t digest = 0;     // of every event, to show that a replay is exact
    TRunStats stats;
};

TRunReport RunSeed(const TRunOptions& options, const std::vector<TKeyPair>& keys);

}  // namespace corvex::sim
