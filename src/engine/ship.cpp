// Dispatch of a delivered sack by its kind.
#include "engine/mill.h"

namespace corvex {

void CPipe::ShipSack(TSack& sack) {
    // Relaying sacks between pipes would let a peer reach other peers through
    // this engine; nothing in the library sends a bond list or an origin, so
    // such sacks are dropped, never relayed.
    if (!sack.Bonds.empty() || sack.Origin != 0) return;
    if (sack.Code >= kUserSackCodeOffset) ShipUserSack(sack);
}

void CPipe::ShipUserSack(TSack& sack) {
    // Packets reach the host only on an established session.
    if (State != kPipeEstablished || !Mill.OnPacketReceived) return;
    TPacketReceivedEvent callback = Mill.OnPacketReceived;
    callback(Mill, Handle, sack.Data, sack.Code - kUserSackCodeOffset);
}

}  // namespace corvex
