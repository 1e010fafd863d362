// Dispatch of a delivered sack by its kind.
#include <limits>

#include "engine/mill.h"
#include "engine/raise_event.h"
#include "foundation/errors.h"

namespace corvex {

namespace {

// Decrypts a delivered sack that travelled encrypted: every code above 21
// when the pipe has a cipher. Whether it has one is decided here, at
// delivery, not when the last piece arrived: a peer that sends a sack ahead of
// the step that makes the cipher cannot have it taken in clear. False when the
// sack does not decrypt; on codes 22 to 25 an empty payload counts as that,
// since the sender encrypts every non-empty one and these are never empty
// (otherwise an empty NeedSession would pass the accepter's only proof that
// the opener holds the key).
bool Decrypt(TSack& sack, CAES* cipher) {
    if (sack.Code <= kLastClearSackCode || cipher == nullptr) return true;
    if (sack.Data.empty()) return !IsHandshakeCode(sack.Code);
    return cipher->DecryptJar(sack.Data);
}

}  // namespace

void CPipe::ShipSack(TSack& sack) {
    // Relaying sacks between pipes would let a peer reach other peers through
    // this engine; nothing in the library sends a bond list or an origin, so
    // such sacks are dropped, never relayed.
    if (!sack.Bonds.empty() || sack.Origin != 0) return;
    if (!Decrypt(sack, Cipher.get())) {
        // The peer learns why instead of seeing the link close without reason.
        Refuse(kBadEncryptionKey);
        return;
    }
    if (sack.Code >= kUserSackCodeOffset) {
        ShipUserSack(sack);
    } else if (sack.Code < 0) {
        // An okay for one of our packets (okay.cpp)
        // (code -(application code + 1000); -2^31 names no packet).
        if (sack.Code != std::numeric_limits<std::int32_t>::min()) ShipOkaySack(-sack.Code);
    } else {
        ShipSystemSack(sack);
    }
}

void CPipe::ShipUserSack(TSack& sack) {
    // Packets reach the host only on an established session, and only a packet
    // that reaches the host is acknowledged: an okay for a dropped packet
    // would report a failure as success. A handler that fails has still been
    // handed the packet (the facade keeps its fields before the host's event
    // runs), so the okay stands. It is posted before the call, so that it goes
    // out even when the handler ends the pipe, and ahead of any reply.
    if (State != kPipeEstablished || !Mill.Events.OnPacketReceived) return;
    if (sack.NeedOkay) PostSack(-sack.Code, TJar());
    RaiseEvent(Mill, "OnPacketReceived", Mill.Events.OnPacketReceived, Handle, sack.Data,
               sack.Code - kUserSackCodeOffset);
}

void CPipe::ShipSystemSack(TSack& sack) {
    switch (sack.Code) {
        case kSackFinish:
            RecvFinish(sack);
            return;
        // Flow control's reports; a missing value reads as 0.
        case kSackDoneBulk:
            Flow.PeerDoneBulk(JarTakeInteger(sack.Data));
            return;
        case kSackBulkSize:
            SetSendWindow(JarTakeInteger(sack.Data));
            return;
        case kSackRateLimit:
            Flow.PeerRateLimit(JarTakeInteger(sack.Data));
            return;
        default:
            if (IsHandshakeCode(sack.Code)) ShipHandshakeSack(sack);
            return;  // unused codes are ignored
    }
}

void CPipe::RecvFinish(TSack& sack) {
    // The peer's reason; 0 when it sent none.
    FinishSession(JarTakeInteger(sack.Data));
}

}  // namespace corvex
