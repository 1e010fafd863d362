// Okays: a packet sent with need-okay is recorded on the sending pipe until
// the receiving engine acknowledges it; each okay confirms the oldest waiting
// packet of its code and raises OnPacketSent.
#include <algorithm>
#include <limits>

#include "engine/mill.h"
#include "engine/raise_event.h"
#include "platform/clock.h"

namespace corvex {

namespace {

// The wire code of an application code's packets, or false for a code no
// packet can carry (the sum is taken in 64 bits, so it cannot wrap). A
// negative code is refused too: its sum could be 0, which asks for every code.
bool UserSackCode(std::int32_t code, std::int32_t& wire_code) {
    const std::int64_t sum = static_cast<std::int64_t>(code) + kUserSackCodeOffset;
    if (code < 0 || sum > std::numeric_limits<std::int32_t>::max()) return false;
    wire_code = static_cast<std::int32_t>(sum);
    return true;
}

}  // namespace

void CPipe::ShipOkaySack(std::int32_t code) {
    // An okay after the session has ended, or for a code with nothing waiting,
    // is ignored.
    if (State != kPipeEstablished) return;
    if (!Flow.ConfirmOkay(code)) return;
    RaiseEvent(Mill, "OnPacketSent", Mill.Events.OnPacketSent, Handle, code - kUserSackCodeOffset);
}

std::int32_t CMill::GetOkayCount(std::uint32_t pipe, std::int32_t code) {
    if (!SelectPipe(pipe)) return 0;
    std::int32_t wire_code = CFlowControl::kEveryCode;
    if (code != 0 && !UserSackCode(code, wire_code)) return 0;
    return SelectedPipe->Flow.AwaitedCount(wire_code);
}

std::int32_t CMill::GetOkaySize(std::uint32_t pipe, std::int32_t code) {
    if (!SelectPipe(pipe)) return 0;
    std::int32_t wire_code = CFlowControl::kEveryCode;
    if (code != 0 && !UserSackCode(code, wire_code)) return 0;
    return SelectedPipe->Flow.AwaitedSize(wire_code);
}

std::int32_t CMill::GetFreeRoom(std::uint32_t pipe) {
    if (!SelectPipe(pipe)) return 0;
    const std::int64_t room = SelectedPipe->Flow.FreeRoom(platform::TickCount());
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(room, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace corvex
