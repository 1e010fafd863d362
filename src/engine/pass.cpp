// One engine pass (message 1025), in its phases: take readiness of every socket
// in one poll, accept at most one connection, purge dead pipes, enforce
// time-outs, serve the pipes that have work. Each phase touches only the pipes
// it has to: those with readiness or work, those changed since the last pass,
// those whose deadline has come; an idle pipe costs nothing.
#include <algorithm>
#include <exception>

#include "engine/mill.h"
#include "engine/serve_order.h"
#include "platform/clock.h"

namespace corvex {

void CMill::PumpUp() {
    NestingGuard nesting(*this);  // first: its end may destroy the engine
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
    ++PassCount;
    Busy.store(false);
}

void CMill::TakeReadiness() {
    Visits.clear();
    ForgetReadiness();
    RefreshPipes();
    if (Listener) {
        bool may_accept = Listener->State == kPipeListening && Events.OnSessionRequest &&
                          CountPendingInbound() < kMaxPendingInbound;
        UpdateInterest(*Listener, may_accept ? platform::kReadyRead : 0);
    }

    if (Poller.Poll(Ready) != 0) Ready.clear();
    for (const platform::SocketReadiness& ready : Ready) {
        auto handle = static_cast<std::uint32_t>(ready.token);
        if (Listener && handle == Listener->Handle) {
            Listener->Readiness = ready.events;
        } else if (auto found = PipeIndex.find(handle); found != PipeIndex.end()) {
            found->second->Readiness = ready.events;
            Visits.push_back({found->second->Sequence, handle});
        }
    }
}

void CMill::ForgetReadiness() {
    // Only the sockets of the last poll can hold readiness (serving a pipe
    // clears it too, but a nested pass may have polled in between).
    if (Listener) Listener->Readiness = 0;
    for (const platform::SocketReadiness& ready : Ready) {
        auto found = PipeIndex.find(static_cast<std::uint32_t>(ready.token));
        if (found != PipeIndex.end()) found->second->Readiness = 0;
    }
    Ready.clear();
}

std::size_t CMill::CountPendingInbound() {
    // Accepted pipes only move on from the handshake, so the list only shrinks
    // between accepts.
    std::erase_if(PendingInbound, [this](const PendingAccept& pending) {
        auto found = PipeIndex.find(pending.pipe);
        return found == PipeIndex.end() || !found->second->Inbound || found->second->State != kPipeHandshake;
    });
    return PendingInbound.size();
}

std::size_t CMill::CountPendingInboundFrom(std::uint32_t source) {
    CountPendingInbound();
    return static_cast<std::size_t>(std::count_if(PendingInbound.begin(), PendingInbound.end(),
                                                  [source](const PendingAccept& p) { return p.source == source; }));
}

void CMill::PurgePipes() {
    // A nested pass runs inside a step that may still hold a pipe: only the
    // outermost engine call frees pipes.
    if (Depth != 1 || ShutDownQueue.empty()) return;
    const std::uint32_t now = platform::TickCount();
    auto by_sequence = [](const std::unique_ptr<CPipe>& pipe, std::uint64_t sequence) {
        return pipe->Sequence < sequence;
    };
    std::vector<std::size_t> doomed;  // places in Pipes
    std::erase_if(ShutDownQueue, [&](std::uint32_t handle) {
        auto found = PipeIndex.find(handle);
        if (found == PipeIndex.end() || found->second->State != kPipeShutDown) return true;
        if (!found->second->FinishDeadline.Passed(now)) return false;
        // Pipes is in creation order.
        auto place = std::lower_bound(Pipes.begin(), Pipes.end(), found->second->Sequence, by_sequence);
        doomed.push_back(static_cast<std::size_t>(place - Pipes.begin()));
        return true;
    });
    if (doomed.empty()) return;
    for (std::size_t place : doomed) DestroyPipe(std::move(Pipes[place]));
    // Closes the gaps without looking into the pipes that stay.
    auto first = Pipes.begin() + static_cast<std::ptrdiff_t>(*std::min_element(doomed.begin(), doomed.end()));
    Pipes.erase(std::remove(first, Pipes.end(), nullptr), Pipes.end());
}

void CMill::ServePipes() {
    // Taken over: a callback may run a nested pass, which fills Visits anew.
    std::vector<TVisit> visits = std::move(Visits);
    Visits.clear();
    if (Pipes.empty() || visits.empty()) return;
    const std::uint64_t start = Pipes[RandomStartIndex(Pipes.size())]->Sequence;
    OrderFromStart(visits, start);
    // A pipe both ready and with carts left to frame is listed twice.
    visits.erase(std::unique(visits.begin(), visits.end(),
                             [](const TVisit& a, const TVisit& b) { return a.sequence == b.sequence; }),
                 visits.end());
    for (const TVisit& visit : visits) {
        if (CPipe* pipe = GetPipe(visit.handle)) ServePipe(*pipe);
    }
}

void CMill::ServePipe(CPipe& pipe) {
    // Each step re-reads the state by handle: an earlier step, or a callback it
    // raised, may have ended the pipe.
    const std::uint32_t handle = pipe.Handle;
    PipeChanged(pipe);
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
