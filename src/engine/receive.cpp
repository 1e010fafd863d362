// Receiving: one receive of at most BulkSize bytes per pass, handed to
// the cart reader for framing (or, while a SOCKS exchange runs, handed to it).
#include <algorithm>

#include "engine/mill.h"
#include "platform/socket.h"

namespace corvex {

// True when the receive gave nothing to take: it would block, or it failed
// (the pipe is then finished with the error).
bool CPipe::ReceiveFailed(std::int32_t error) {
    if (error == platform::kSocketWouldBlock) return true;
    if (error == 0) return false;
    SetError(error);
    FinishSession(error);
    return true;
}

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
    const std::size_t wanted = static_cast<std::size_t>(std::max<std::int32_t>(Flow.BulkSize(), 1));
    if (State >= kPipeSocks4Request && State <= kPipeSocks5Login) {
        TJar socks_reply;
        socks_reply.resize(wanted);
        std::size_t received = 0;
        error = platform::SocketReceive(Socket, socks_reply.data(), wanted, received);
        socks_reply.resize(error == 0 ? received : 0);
        if (!ReceiveFailed(error)) RecvSocksReply(socks_reply);
        return;
    }
    std::uint8_t* room = CartReader.PrepareAppend(wanted);
    std::size_t received = 0;
    error = platform::SocketReceive(Socket, room, wanted, received);
    CartReader.CommitAppend(error == 0 ? received : 0);
    ReceiveFailed(error);
}

}  // namespace corvex
