#include "free_port.h"

#include <cstdint>
#include <random>

#include "platform/socket.h"

namespace corvex::demo::testing {
namespace {

// Below the system's ephemeral ranges (Linux from 32768, Windows from 49152):
// a port the system chose for a probe bound to port 0 can be handed, between
// the probe's close and the listener's bind, to an outgoing connection of a
// test running beside this one, and then the listener cannot have it.
constexpr int kFirstPort = 20000;
constexpr int kLastPort = 32000;
constexpr int kAttempts = 200;

bool NobodyListensOn(std::uint16_t port) {
    platform::SocketHandle probe = platform::kNoSocket;
    if (platform::SocketCreate(probe) != 0) return false;
    const bool free = platform::SocketBind(probe, 0, port) == 0;
    platform::SocketClose(probe);
    return free;
}

}  // namespace

int FreeLoopbackPort() {
    std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> ports(kFirstPort, kLastPort);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const auto port = static_cast<std::uint16_t>(ports(pick));
        if (NobodyListensOn(port)) return port;
    }
    return 0;
}

}  // namespace corvex::demo::testing
