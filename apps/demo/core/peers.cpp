#include "demo/core/peers.h"

#include <algorithm>
#include <cstdint>

namespace corvex::demo {

TPeer& TPeers::Add(LONG handle) {
    // Numbers are not reused until they wrap, so a stale moniker of a closed
    // session cannot name a newer peer in the meantime.
    do {
        lastMoniker_ = lastMoniker_ == INT32_MAX ? 1 : lastMoniker_ + 1;
    } while (FindByMoniker(lastMoniker_) != nullptr);
    auto peer = std::make_unique<TPeer>();
    peer->sessionHandle = handle;
    peer->moniker = lastMoniker_;
    peers_.push_back(std::move(peer));
    return *peers_.back();
}

TPeer* TPeers::FindByMoniker(LONG moniker) const {
    if (moniker == 0) return nullptr;
    for (const auto& peer : peers_)
        if (peer->moniker == moniker) return peer.get();
    return nullptr;
}

TPeer* TPeers::FindByRow(TRowId row) const {
    if (row == 0) return nullptr;
    for (const auto& peer : peers_)
        if (peer->peerRow == row) return peer.get();
    return nullptr;
}

void TPeers::Remove(const TPeer* peer) {
    std::erase_if(peers_, [peer](const std::unique_ptr<TPeer>& held) { return held.get() == peer; });
}

}  // namespace corvex::demo
