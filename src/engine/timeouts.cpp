// Deadlines of the pass: the handshake limit (states 2 to 7), the idle bulk
// report (state 8) and the end of finishing (state 9). Each pipe has one
// scheduled check at or before its deadline; the pass looks only at pipes
// whose check has come due and tests their real deadline there.
#include <algorithm>

#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

TDeadline CPipe::HandshakeDeadline() const { return {StateTick, kHandshakeTimeoutMs}; }

std::optional<std::uint32_t> CPipe::UntilDeadline(std::uint32_t now) const {
    // The deadlines CheckSessionTimeout, the idle report and the finishing step
    // below test.
    if (State >= kPipeConnecting && State <= kPipeHandshake) return HandshakeDeadline().Remaining(now);
    if (State == kPipeEstablished) return Flow.IdleReportDeadline().Remaining(now);
    if (State == kPipeFinishing) return FinishDeadline.Remaining(now);
    return std::nullopt;
}

void CMill::ScheduleCheck(CPipe& pipe, std::uint32_t now) {
    const std::optional<std::uint32_t> until = pipe.UntilDeadline(now);
    if (!until) return;
    const std::uint64_t due = Checks.Now(now) + *until;
    // A later deadline keeps the earlier check (see check_schedule.h).
    if (due >= pipe.CheckDue) return;
    pipe.CheckDue = due;
    Checks.Add(due, pipe.Handle);
}

std::vector<TVisit> CMill::TakeDueChecks() {
    std::vector<TVisit> due;
    const std::uint64_t now = Checks.Now(platform::TickCount());
    TCheck check{};
    while (Checks.TakeDue(now, check)) {
        auto found = PipeIndex.find(check.handle);
        // Gone, or moved to an earlier check that has been taken already.
        if (found == PipeIndex.end() || found->second->CheckDue != check.due) continue;
        found->second->CheckDue = kNoCheck;
        due.push_back({found->second->Sequence, check.handle});
    }
    return due;
}

void CMill::CheckTimeouts() {
    // Newest pipe first. Pipes that callbacks open are not timed in this pass.
    // Each pipe checked is marked changed: the next pass schedules its next
    // check.
    std::vector<TVisit> due = TakeDueChecks();
    std::sort(due.begin(), due.end(), [](const TVisit& a, const TVisit& b) { return a.sequence > b.sequence; });
    for (const TVisit& visit : due) {
        if (CPipe* pipe = GetPipe(visit.handle)) {
            PipeChanged(*pipe);
            CheckDeadline(*pipe);
        }
    }
}

void CMill::CheckDeadline(CPipe& pipe) {
    if (pipe.State >= kPipeConnecting && pipe.State <= kPipeHandshake) {
        pipe.CheckSessionTimeout();
    } else if (pipe.State == kPipeEstablished) {
        pipe.SendFlowReports(pipe.Flow.CheckIdle(platform::TickCount()));
    } else if (pipe.State == kPipeFinishing) {
        const std::uint32_t now = platform::TickCount();
        if (pipe.FinishDeadline.Reached(now)) {
            pipe.State = kPipeShutDown;
            ShutDownQueue.push_back(pipe.Handle);
            pipe.FinishDeadline.Set(now, kShutdownLingerMs);
            pipe.ShutdownSocket();
        }
    }
}

}  // namespace corvex
