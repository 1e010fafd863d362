// Receiving: one receive of at most BulkSize bytes per pass, appended to
// InBytes for framing (or, while a SOCKS exchange runs, handed to it).
#include <algorithm>

#include "engine/mill.h"
#include "platform/socket.h"

namespace corvex {

void CPipe::DetectDataReceivedOrSessionClosed() {
    if (Socket == platform::kNoSocket || !SocketReadable()) return;
    // Framing backlog from the last pass, or too many of our own replies not
    // yet sent: read nothing until they are dealt with, so neither grows
    // without bound.
    if (MoreToFrame || HoldsTooMuchOutgoing()) return;
    std::size_t waiting = 0;
    std::int32_t error = platform::SocketBytesWaiting(Socket, waiting);
    if (error != 0) {
        SetError(error);
        FinishSession(error);
        return;
    }
    if (waiting < 1) {
        FinishSession(0);  // readable with nothing to read: the peer has closed
        return;
    }
    const std::size_t wanted = static_cast<std::size_t>(std::max<std::int32_t>(BulkSize, 1));
    const bool to_socks = State >= kPipeSocks4Request && State <= kPipeSocks5Login;
    TJar socks_reply;
    TJar& target = to_socks ? socks_reply : InBytes;
    const std::size_t before = target.size();
    target.resize(before + wanted);
    std::size_t received = 0;
    error = platform::SocketReceive(Socket, target.data() + before, wanted, received);
    target.resize(before + (error == 0 ? received : 0));
    if (error == platform::kSocketWouldBlock) return;
    if (error != 0) {
        SetError(error);
        FinishSession(error);
        return;
    }
    if (to_socks) RecvSocksReply(socks_reply);
}

}  // namespace corvex
