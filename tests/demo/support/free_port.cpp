#include "free_port.h"

#include <cstdint>

#include "platform/socket.h"

namespace corvex::demo::testing {

int FreeLoopbackPort() {
    platform::SocketHandle probe = platform::kNoSocket;
    if (platform::SocketCreate(probe) != 0) return 0;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (platform::SocketBind(probe, 0x7F000001, 0) != 0 || platform::SocketLocalAddress(probe, address, port) != 0)
        port = 0;
    platform::SocketClose(probe);
    return port;
}

}  // namespace corvex::demo::testing
