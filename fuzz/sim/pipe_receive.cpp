// The whole receive path of a pipe, from the socket up to the host's events,
// on the simulated network: a raw client connects to a listening facade and
// sends the input's bytes. The first byte picks the security mode; the rest is
// a sequence of pieces, each a length byte and that many bytes, sent one after
// another with a millisecond or a few between them (the network cuts them
// further). Then the client closes. Checks: no crash or leak (ASan, LSan),
// and no connection outlives the client's close by more than the engine's
// finishing time.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim/lone_listener.h"

using namespace corvex;
using namespace corvex::sim;

namespace {

// The finishing time of a closed pipe (456 + 55 ms) and the network's delays, with room.
constexpr int kEndingMs = 1000;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Connect(TNetwork& network, platform::SocketHandle socket, std::uint16_t port) {
    const std::int32_t started = network.Connect(socket, 0x7F000001, port);
    if (started != 0 && started != platform::kSocketWouldBlock) return false;
    for (int waited = 0; waited < 100; ++waited) {
        if (network.Readiness(socket, platform::kReadyWrite) & platform::kReadyWrite) return true;
        StepOneMillisecond(network);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    TNetwork network(kReplaySeed, ReplayFaults());
    {
        TLoneListener listener(data[0] % 3);
        Check(listener.Listening());
        const platform::SocketHandle client = network.Create();
        Check(Connect(network, client, listener.Port()));
        for (std::size_t at = 1; at < size;) {
            const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
            const std::vector<std::uint8_t> piece(data + at + 1, data + at + 1 + length);
            at += 1 + length;
            if (!SendAll(network, client, piece)) break;
            for (std::size_t ms = 0; ms <= (piece.size() & 3); ++ms) StepOneMillisecond(network);
            DrainArrived(network, client);
        }
        network.Close(client);
        for (int ms = 0; ms < kEndingMs && listener.Library().HoldsConnections(); ++ms) StepOneMillisecond(network);
        Check(!listener.Library().HoldsConnections());
    }
    // The facade is gone: every socket it had is closed.
    Check(network.OpenSockets() == 0);
    return 0;
}
