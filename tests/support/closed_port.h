// A loopback port that refuses connections for as long as this object lives:
// a socket is bound to it but never listens. Holding the binding keeps another
// program (or a test running in parallel) from taking the port meanwhile,
// which a port that was merely closed again cannot promise.
#pragma once
#include <cstdint>

#include "platform/socket.h"

namespace corvex::testing {

class ClosedPort {
public:
    ClosedPort() {
        if (platform::SocketCreate(socket_) != 0) return;
        std::uint32_t address = 0;
        if (platform::SocketBind(socket_, 0x7F000001, 0) == 0) platform::SocketLocalAddress(socket_, address, port_);
    }
    ~ClosedPort() { platform::SocketClose(socket_); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    std::uint16_t port() const { return port_; }

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
    std::uint16_t port_ = 0;
};

}  // namespace corvex::testing
