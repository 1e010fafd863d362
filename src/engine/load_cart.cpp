// Cutting queued sacks into carts. Every queued sack gets one cart per call,
// newest first, sharing the room flow control allows; a sack that has no room
// left still moves 4 bytes, so no sack starves.
//
// One exception to "every sack": while a handshake sack is queued, packets of
// the host wait. Newest first would otherwise let a packet sent from inside
// OnSessionInvoked overtake the HaveSession queued just before it, and the
// opener, still in the handshake, would drop it.
#include <algorithm>

#include "engine/cart.h"
#include "engine/mill.h"
#include "engine/spare_jar.h"
#include "platform/clock.h"

namespace corvex {

namespace {

// InFlight moves with values from the peer; clamping keeps the room's
// arithmetic far from overflow whatever they were.
constexpr std::int64_t kInFlightBound = std::int64_t{1} << 40;

bool HandshakeSackQueued(const std::vector<std::unique_ptr<TSack>>& queue) {
    return std::any_of(queue.begin(), queue.end(), [](const auto& sack) { return IsHandshakeCode(sack->Code); });
}

// The payload as the carts carry it: encrypted (codes above 21, when the pipe
// has a cipher), then the bond list and the origin in front.
void TransformPayload(TSack& sack, CAES* cipher) {
    if (sack.Code > kLastClearSackCode && cipher != nullptr && !sack.Data.empty()) cipher->EncryptJar(sack.Data);
    if (!sack.Bonds.empty()) {
        TJar framed;
        JarPutBlock(framed, sack.Bonds);
        JarAppend(framed, sack.Data);
        sack.Data = std::move(framed);
    }
    if (sack.Origin != 0) {
        TJar framed = JarFromInteger(static_cast<std::int32_t>(sack.Origin));
        JarAppend(framed, sack.Data);
        sack.Data = std::move(framed);
    }
}

}  // namespace

void CPipe::LoadCart() {
    const std::int64_t in_flight = std::clamp<std::int64_t>(InFlight, -kInFlightBound, kInFlightBound);
    std::int64_t room = (2 * static_cast<std::int64_t>(SendWindow) - in_flight) / 2;
    // Rate cap: a peer's RateLimit lowers the room (flow control, rate.cpp).
    room = LimitPipeRate(room);

    const bool hold_packets = HandshakeSackQueued(SendQueue);
    const std::uint32_t now = platform::TickCount();
    std::vector<std::unique_ptr<TSack>> successors;
    bool any_done = false;
    for (std::size_t i = SendQueue.size(); i-- > 0;) {
        TSack& sack = *SendQueue[i];
        if (hold_packets && sack.Code >= kUserSackCodeOffset) continue;
        room = std::max<std::int64_t>(room, 4);
        sack.LoadStart = now;
        std::uint8_t flags = 0;
        if (sack.Loaded == 0) {
            flags = kCartFirst;
            TransformPayload(sack, Cipher.get());
        }
        const std::size_t remaining = sack.Data.size() - sack.Loaded;
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::int64_t>({static_cast<std::int64_t>(remaining), room,
                                    static_cast<std::int64_t>(kMaxCartChunk)}));
        room -= static_cast<std::int64_t>(chunk);
        const std::uint8_t* piece = sack.Data.data() + sack.Loaded;
        sack.Loaded += static_cast<std::uint32_t>(chunk);
        const bool last = sack.Loaded == sack.Data.size();
        if (last) {
            flags |= kCartLast;
            if (!sack.Bonds.empty()) flags |= kCartBonds;
            if (sack.Origin != 0) flags |= kCartOrigin;
            if (sack.NeedOkay) flags |= kCartNeedOkay;
        }
        AppendCart(OutBytes, flags, sack.Code, piece, chunk);
        const std::size_t cart_size = kCartHeadSize + chunk;
        InFlight = std::clamp<std::int64_t>(InFlight, -kInFlightBound, kInFlightBound) +
                   static_cast<std::int64_t>(cart_size);
        RateBytes += static_cast<std::uint32_t>(cart_size);
        if (last) {
            QueuedEngineBytes -= std::min(QueuedEngineBytes, sack.Charged);
            // A sack chained behind it enters the queue at its end, for the next call.
            if (sack.Next) {
                successors.push_back(std::move(sack.Next));
            } else {
                SendTails.erase(sack.Code);  // the last of its code
            }
            KeepSpareJar(SpareOutJar, sack.Data);
            SendQueue[i].reset();
            any_done = true;
        }
    }
    if (any_done) std::erase(SendQueue, nullptr);
    for (auto& next : successors) SendQueue.push_back(std::move(next));
}

}  // namespace corvex
