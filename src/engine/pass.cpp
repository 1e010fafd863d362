// One engine pass (message 1025), in its phases: take readiness of every socket
// in one poll, accept at most one connection, purge dead pipes, enforce
// time-outs, serve the pipes that have work.
#include <exception>

#include "engine/mill.h"
#include "engine/serve_order.h"
#include "platform/clock.h"

namespace corvex {

void CMill::PumpUp() {
    NestingGuard nesting(*this);
    std::vector<Delivery> completed;
    std::vector<Delivery>* outer = PassSacks;
    PassSacks = &completed;
    try {
        TakeReadiness();
        DetectSessionInvoked();
        PurgePipes();
        CheckTimeouts();
        ServePipes();
    } catch (const std::exception& failure) {
        // The rest of this pass is skipped; the next pass starts afresh.
        Trace(std::string("Pass failed: ") + failure.what());
    } catch (...) {
        Trace("Pass failed");
    }
    PassSacks = outer;
    FlushPassSacks(completed);
    Busy.store(false);
}

void CMill::UpdateInterest(CPipe& pipe, std::uint8_t wanted) {
    if (wanted == pipe.Interest) return;
    if (Poller.Watch(pipe.Socket, wanted, pipe.Handle) == 0) pipe.Interest = wanted;
}

void CMill::TakeReadiness() {
    Visits.clear();
    std::size_t pending_inbound = 0;
    for (const auto& pipe : Pipes) {
        pipe->Readiness = 0;
        if (pipe->Inbound && pipe->State == kPipeHandshake) ++pending_inbound;
        UpdateInterest(*pipe, pipe->WantedReadiness());
        if (pipe->MoreToFrame) Visits.push_back({pipe->Sequence, pipe->Handle});
    }
    if (Listener) {
        Listener->Readiness = 0;
        bool may_accept = Listener->State == kPipeListening && OnSessionRequest &&
                          pending_inbound < kMaxPendingInbound;
        UpdateInterest(*Listener, may_accept ? platform::kReadyRead : 0);
    }

    if (Poller.Poll(Ready) != 0) Ready.clear();
    for (const platform::SocketReadiness& ready : Ready) {
        auto handle = static_cast<std::uint32_t>(ready.token);
        if (Listener && handle == Listener->Handle) {
            Listener->Readiness = ready.events;
        } else if (CPipe* pipe = GetPipe(handle)) {
            if (pipe->Readiness == 0 && !pipe->MoreToFrame) Visits.push_back({pipe->Sequence, handle});
            pipe->Readiness = ready.events;
        }
    }
}

void CMill::PurgePipes() {
    // A nested pass runs inside a step that may still hold a pipe: only the
    // outermost engine call frees pipes.
    if (Depth != 1 || ShutDownPipes == 0) return;
    const std::uint32_t now = platform::TickCount();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < Pipes.size(); ++i) {
        CPipe& pipe = *Pipes[i];
        if (pipe.State == kPipeShutDown && pipe.FinishDeadline.Passed(now)) {
            DestroyPipe(std::move(Pipes[i]));
            --ShutDownPipes;
            continue;
        }
        if (kept != i) Pipes[kept] = std::move(Pipes[i]);
        ++kept;
    }
    Pipes.resize(kept);
}

void CMill::CheckTimeouts() {
    // By index from the end: callbacks may append pipes, which are not timed in
    // this pass; nothing is removed outside PurgePipes.
    for (std::size_t i = Pipes.size(); i-- > 0;) {
        CPipe& pipe = *Pipes[i];
        if (pipe.State >= kPipeConnecting && pipe.State <= kPipeHandshake) {
            pipe.CheckSessionTimeout();
        } else if (pipe.State == kPipeEstablished) {
            pipe.CheckIdleCart();  // flow control (flow.cpp)
        } else if (pipe.State == kPipeFinishing) {
            const std::uint32_t now = platform::TickCount();
            if (pipe.FinishDeadline.Reached(now)) {
                pipe.State = kPipeShutDown;
                ++ShutDownPipes;
                pipe.FinishDeadline.Set(now, kShutdownLingerMs);
                pipe.ShutdownSocket();
            }
        }
    }
}

void CMill::ServePipes() {
    // Taken over: a callback may run a nested pass, which fills Visits anew.
    std::vector<TVisit> visits = std::move(Visits);
    Visits.clear();
    if (Pipes.empty() || visits.empty()) return;
    const std::uint64_t start = Pipes[RandomStartIndex(Pipes.size())]->Sequence;
    OrderFromStart(visits, start);
    for (const TVisit& visit : visits) {
        if (CPipe* pipe = GetPipe(visit.handle)) ServePipe(*pipe);
    }
}

void CMill::ServePipe(CPipe& pipe) {
    // Each step re-reads the state by handle: an earlier step, or a callback it
    // raised, may have ended the pipe.
    const std::uint32_t handle = pipe.Handle;
    auto in_states = [&](std::uint8_t low, std::uint8_t high) {
        const CPipe* current = GetPipe(handle);
        return current != nullptr && current->State >= low && current->State <= high;
    };
    if (in_states(kPipeConnecting, kPipeConnecting)) pipe.DetectSessionCreated();
    if (in_states(kPipeConnecting, kPipeConnecting)) pipe.DetectSessionRejected();
    // The byte stream, each step under its state range: receive (states 2 to
    // 8), cut into carts and sacks (2 to 8), send (2 to 9).
    if (in_states(kPipeConnecting, kPipeEstablished)) pipe.DetectDataReceivedOrSessionClosed();
    if (in_states(kPipeConnecting, kPipeEstablished)) pipe.SplitCarts();
    if (in_states(kPipeConnecting, kPipeFinishing)) pipe.PushCart();
    if (CPipe* current = GetPipe(handle)) current->Readiness = 0;
}

}  // namespace corvex
