// CPeer: the facade's record of one session, named towards the host by a
// session handle. Owned by the facade (CSockLib); used on its thread only.
#pragma once
#include <cstdint>

#include "foundation/jar.h"

namespace corvex {

// Names one live session record: nonzero, unique among live records, never an
// engine pipe handle.
using TSessionHandle = std::int32_t;

// Record states as GetPeerState reports them.
enum TPeerState : std::uint8_t {
    kPeerClosed = 0,   // set just before the closing event; the record is dropped after it
    kPeerPending = 1,  // opened by OpenSession, or accepted in OnSessionRequest, not yet granted
    kPeerOpen = 2,     // granted on both sides
};

class CPeer {
public:
    CPeer(TSessionHandle handle, std::uint32_t pipe, std::uint8_t state)
        : Pipe(pipe), State(state), Handle(handle) {}

    // Copy of the payload of the last packet received; the FromBuffer
    // operations take fields from its front. Replaced whole by the next packet.
    TJar Inbox;
    std::uint32_t Pipe;       // the engine pipe that carries the session
    std::int32_t Moniker = 0;  // the host's own value
    std::uint8_t State;
    TSessionHandle Handle;
};

}  // namespace corvex
