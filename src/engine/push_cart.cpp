// Sending: one send call per pass. New carts are cut only when everything cut
// before has gone, so the bytes handed to the socket per pass stay within the
// room flow control allows.
//
// The pass asks the poller about writability only for pipes that had something
// to send when it began. Sacks queued during the pass itself (a DoneBulk or
// BulkSize report about the bytes just received) would otherwise wait a whole
// tick, and the peer's sending with them; for such a pipe the non-blocking send
// is the test of writability: a full socket takes nothing, and the next pass
// asks the poller.
#include "engine/mill.h"
#include "platform/socket.h"

namespace corvex {

void CPipe::PushCart() {
    if (Socket == platform::kNoSocket || !MayTrySend()) return;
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

bool CPipe::MayTrySend() const {
    return SocketWritable() || (Interest & platform::kReadyWrite) == 0;
}

}  // namespace corvex
