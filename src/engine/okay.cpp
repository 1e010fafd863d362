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
// packet can carry (the sum is taken in 64 bits, so it cannot wrap).
bool UserSackCode(std::int32_t code, std::int32_t& wire_code) {
    const std::int64_t sum = static_cast<std::int64_t>(code) + kUserSackCodeOffset;
    if (sum > std::numeric_limits<std::int32_t>::max()) return false;
    wire_code = static_cast<std::int32_t>(sum);
    return true;
}

std::int32_t ClampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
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
    const std::vector<TOkay>& okays = SelectedPipe->Flow.Okays();
    if (code == 0) return ClampToInt32(static_cast<std::int64_t>(okays.size()));
    std::int32_t wire_code = 0;
    if (!UserSackCode(code, wire_code)) return 0;
    const auto count = std::count_if(okays.begin(), okays.end(),
                                     [&](const TOkay& okay) { return okay.Code == wire_code; });
    return ClampToInt32(count);
}

std::int32_t CMill::GetOkaySize(std::uint32_t pipe, std::int32_t code) {
    if (!SelectPipe(pipe)) return 0;
    std::int32_t wire_code = 0;
    if (code != 0 && !UserSackCode(code, wire_code)) return 0;
    // Many large packets may wait: the sum is taken in 64 bits and clamped.
    std::int64_t size = 0;
    for (const TOkay& okay : SelectedPipe->Flow.Okays())
        if (code == 0 || okay.Code == wire_code) size += okay.Size;
    return ClampToInt32(size);
}

std::int32_t CMill::GetFreeRoom(std::uint32_t pipe) {
    if (!SelectPipe(pipe)) return 0;
    const std::int64_t room = SelectedPipe->Flow.FreeRoom(platform::TickCount());
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(room, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace corvex
