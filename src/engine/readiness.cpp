// What a pipe waits for from its socket. The pass registers this with the
// engine's poller and changes the registration only when it changes, so idle
// pipes cost no system call. It is worked out again only for pipes that may
// have changed: those marked with PipeChanged since the last pass.
#include <utility>

#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

std::uint8_t CPipe::WantedReadiness() const {
    if (Socket == platform::kNoSocket) return 0;
    const bool outgoing = !OutBytes.empty() || !CartWriter.Empty();
    const std::uint8_t write = outgoing ? platform::kReadyWrite : 0;
    switch (State) {
        case kPipeConnecting:
            return platform::kReadyRead | platform::kReadyWrite | platform::kReadyFailed;
        case kPipeSocks4Request:
        case kPipeSocks5Greeting:
        case kPipeSocks5Connect:
        case kPipeSocks5Login:
        case kPipeHandshake:
        case kPipeEstablished:
            // Not read while too many of the engine's own replies wait to go
            // out (a peer that asks for replies without reading them).
            return (HoldsTooMuchOutgoing() ? 0 : platform::kReadyRead) | write;
        case kPipeFinishing:
            // No longer received on; what is queued still goes out.
            return write;
        default:
            return 0;
    }
}

void CMill::UpdateInterest(CPipe& pipe, std::uint8_t wanted) {
    if (wanted == pipe.Interest) return;
    if (Poller.Watch(pipe.Socket, wanted, pipe.Handle) == 0) {
        pipe.Interest = wanted;
    } else {
        PipeChanged(pipe);  // tried again by the next pass
    }
}

void CMill::RefreshPipes() {
    // A nested pass refreshes the marked pipes but leaves them marked: the
    // engine call it is nested in may still change them after it returns.
    const bool outermost = Depth == 1;
    const std::vector<std::uint32_t> handles = outermost ? std::exchange(PipesToRefresh, {}) : PipesToRefresh;
    const std::uint32_t now = platform::TickCount();
    for (std::uint32_t handle : handles) {
        auto found = PipeIndex.find(handle);
        if (found == PipeIndex.end()) continue;
        if (outermost) found->second->MarkedForRefresh = false;
        RefreshPipe(*found->second, now);
    }
}

void CMill::RefreshPipe(CPipe& pipe, std::uint32_t now) {
    UpdateInterest(pipe, pipe.WantedReadiness());
    // Framing stopped at its per-pass limit: served again although its socket
    // may report nothing new. Serving it marks it again, until it is done.
    if (pipe.MoreToFrame) Visits.push_back({pipe.Sequence, pipe.Handle});
    ScheduleCheck(pipe, now);
}

}  // namespace corvex
