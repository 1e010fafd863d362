// A loopback peer that never says a word: either a listening socket (the
// connect completes in its backlog; nothing is accepted or answered) or a
// connection to a listening engine. An engine pipe linked to it stays in the
// handshake state, so tests can raise the handshake's callbacks by hand.
// Header-only.
#pragma once
#include <cstdint>

#include "platform/socket.h"

namespace corvex::testing {

class SilentPeer {
public:
    static constexpr std::uint32_t kLoopback = 0x7F000001;

    // Listens on a free loopback port (port()).
    SilentPeer() {
        if (platform::SocketCreate(socket_) != 0) return;
        std::uint32_t address = 0;
        if (platform::SocketBind(socket_, kLoopback, 0) == 0 && platform::SocketListen(socket_, 5) == 0) {
            platform::SocketLocalAddress(socket_, address, port_);
        }
    }
    // Connects to a loopback port.
    explicit SilentPeer(std::uint16_t to) {
        if (platform::SocketCreate(socket_) != 0) return;
        platform::SocketSetNonBlocking(socket_);
        platform::SocketConnect(socket_, kLoopback, to);
    }
    ~SilentPeer() { platform::SocketClose(socket_); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
    std::uint16_t port_ = 0;
};

}  // namespace corvex::testing
