// One listening facade on a simulated network, with the settings of a
// security mode fixed, for driving a pipe's whole receive path from raw bytes
// (the fuzz target) and for recording what a real opener sends it (the
// capture of the fuzz target's seeds). Both use the same network seed and
// settings, so a recorded opener's bytes replay against the same listener.
//
// Thread: the one the network was made on. Failure: Listening() is false
// when the facade could not listen.
#pragma once
#include <cstdint>
#include <vector>

#include "library/sock_lib.h"
#include "sim/keys.h"
#include "sim/network.h"

namespace corvex::sim {

// The network every replay and capture runs on: delays and short reads and
// writes, no drawn resets or refusals (a fault would hide what the bytes do).
TFaults ReplayFaults();
inline constexpr std::uint64_t kReplaySeed = 1;

// The key pair of every replay and capture (made once per process).
const TKeyPair& ReplayKeys();

class TLoneListener {
public:
    // mode: 0 plain, 1 shared secret, 2 RSA key pairs (keys made once per process).
    explicit TLoneListener(int mode);
    bool Listening() const { return port_ != 0; }
    std::uint16_t Port() const { return port_; }
    CSockLib& Library() { return library_; }
    bool Granted() const { return granted_; }

private:
    CSockLib library_;
    std::uint16_t port_ = 0;
    bool granted_ = false;
};

// One simulated millisecond: bytes move, engines tick, messages are served.
void StepOneMillisecond(TNetwork& network);

// Sends all of `bytes` on a connected raw socket, stepping while the network
// takes them in parts; false when the connection failed.
bool SendAll(TNetwork& network, platform::SocketHandle socket, const std::vector<std::uint8_t>& bytes);

// Takes and drops whatever has arrived on a raw socket.
void DrainArrived(TNetwork& network, platform::SocketHandle socket);

}  // namespace corvex::sim
