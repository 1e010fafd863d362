// Sending: one send call per pass. New carts are cut only when everything cut
// before has gone, so the bytes handed to the socket per pass stay within the
// room flow control allows.
#include "engine/mill.h"
#include "platform/socket.h"

namespace corvex {

void CPipe::PushCart() {
    if (Socket == platform::kNoSocket || !SocketWritable()) return;
    if (OutBytes.empty()) LoadCart();
    if (OutBytes.empty()) return;
    std::size_t sent = 0;
    const std::int32_t error = platform::SocketSend(Socket, OutBytes.data(), OutBytes.size(), sent);
    if (error != 0 && error != platform::kSocketWouldBlock) {
        SetError(error);
        FinishSession(error);
        return;
    }
    OutBytes.drop_front(sent);
}

}  // namespace corvex
