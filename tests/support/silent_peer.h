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
    // source: the loopback address to connect from (any of 127.0.0.0/8 on
    // Linux), so one machine can stand for several hosts.
    explicit SilentPeer(std::uint16_t port, std::uint32_t source = 0x7F000001) {
        if (platform::SocketCreate(socket_) != 0 || platform::SocketSetNonBlocking(socket_) != 0) return;
        if (source != 0x7F000001 && platform::SocketBind(socket_, source, 0) != 0) return;
        std::int32_t error = platform::SocketConnect(socket_, 0x7F000001, port);
        started_ = error == 0 || error == platform::kSocketWouldBlock;
    }
    ~SilentPeer() { platform::SocketClose(socket_); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    bool started() const { return started_; }
    // True once the other end has closed the connection (or reset it).
    bool closed() {
        std::uint8_t byte = 0;
        std::size_t done = 0;
        const std::int32_t error = platform::SocketReceive(socket_, &byte, 1, done);
        return error == 0 ? done == 0 : error != platform::kSocketWouldBlock;
    }

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
    bool started_ = false;
};

}  // namespace corvex::testing
