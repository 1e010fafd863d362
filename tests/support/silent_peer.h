// A TCP connection to a listening engine that never sends a byte: the engine
// accepts it and its pipe waits in the handshake until the time limit. For
// tests that need accepted pipes to stay in state 7 (an engine as client would
// complete the handshake). Header-only.
#pragma once
#include <cstdint>

#include "platform/socket.h"

namespace corvex::testing {

class SilentPeer {
public:
    explicit SilentPeer(std::uint16_t port) {
        if (platform::SocketCreate(socket_) != 0 || platform::SocketSetNonBlocking(socket_) != 0) return;
        std::int32_t error = platform::SocketConnect(socket_, 0x7F000001, port);
        started_ = error == 0 || error == platform::kSocketWouldBlock;
    }
    ~SilentPeer() { platform::SocketClose(socket_); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    bool started() const { return started_; }

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
    bool started_ = false;
};

}  // namespace corvex::testing
