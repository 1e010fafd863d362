// The engine's callbacks turned into the facade's events. Every step finds
// its record through the pipe's moniker, keeps the record's state in step
// before the host hears of it, and looks the record up again after calling
// the host, since a handler may close the session (or others) meanwhile.
// State changes and dropping do not depend on whether the host filled the
// event slot: a record must never outlive its pipe.
#include "engine/mill.h"
#include "library/sock_lib.h"
#include "library/step_guard.h"
#include "platform/text.h"

namespace corvex {

void CSockLib::ConnectEngine() {
    TMillEvents& events = mill_->Events;
    events.OnSessionRequest = [this](CMill&, std::uint32_t pipe, const std::u16string& protocol,
                                     const std::u16string& username, std::u16string& password, bool& accept) {
        StepSessionRequest(pipe, protocol, username, password, accept);
    };
    events.OnSessionOpen = [this](CMill&, std::uint32_t pipe) { StepGranted(pipe, OnSessionOpen); };
    events.OnSessionInvoked = [this](CMill&, std::uint32_t pipe) { StepGranted(pipe, OnSessionInvoked); };
    events.OnSessionRejected = [this](CMill&, std::uint32_t pipe, std::int32_t code) {
        StepEnded(pipe, code, OnSessionRejected, false);
    };
    events.OnInvocationRejected = [this](CMill&, std::uint32_t pipe, std::int32_t code) {
        if (PeerOfPipe(pipe) == nullptr) return StepInboundRefused(pipe, code);
        StepEnded(pipe, code, OnInvocationRejected, false);
    };
    events.OnSessionClosed = [this](CMill&, std::uint32_t pipe, std::int32_t code) {
        StepEnded(pipe, code, OnSessionClosed, true);
    };
    events.OnPacketReceived = [this](CMill&, std::uint32_t pipe, const TJar& payload, std::int32_t code) {
        StepPacketReceived(pipe, payload, code);
    };
    events.OnPacketSent = [this](CMill&, std::uint32_t pipe, std::int32_t code) { StepPacketSent(pipe, code); };
    // The engine's outermost call has ended; a facade step still running
    // raises the facade's own when it ends.
    events.OnSettled = [this] {
        if (depth_ == 0) RaiseSettled();
    };
}

namespace {
// Drops a record when the scope ends, also when the host's handler throws
// (the engine catches failures of closing callbacks, and the record must go
// all the same).
template <typename Drop>
class DropOnExit {
public:
    explicit DropOnExit(Drop drop) : drop_(drop) {}
    ~DropOnExit() { drop_(); }
    DropOnExit(const DropOnExit&) = delete;
    DropOnExit& operator=(const DropOnExit&) = delete;

private:
    Drop drop_;
};
}  // namespace

void CSockLib::StepSessionRequest(std::uint32_t pipe, const std::u16string& protocol,
                                  const std::u16string& username, std::u16string& password, bool& accept) {
    // Without a handler nobody can accept: accept stays false and the engine
    // refuses with 23.
    if (!OnSessionRequest) return;
    StepGuard step(*this);
    const TSessionHandle handle = NewPeer(pipe, kPeerPending).Handle;
    // A refused request leaves no record behind and no later event names it.
    DropOnExit dropIfRefused([&] {
        if (!accept) DropPeer(handle);
    });
    TSessionRequestHandler slot = OnSessionRequest;  // the handler may refill the slot
    slot(*this, handle, protocol, username, password, accept);
}

void CSockLib::StepGranted(std::uint32_t pipe, const TSessionHandler& slot) {
    CPeer* peer = PeerOfPipe(pipe);
    if (peer == nullptr) return;
    StepGuard step(*this);
    peer->State = kPeerOpen;
    if (!slot) return;
    TSessionHandler handler = slot;
    handler(*this, peer->Handle);
}

void CSockLib::StepEnded(std::uint32_t pipe, std::int32_t code, const TSessionCodeHandler& slot, bool onlyIfOpen) {
    CPeer* peer = PeerOfPipe(pipe);
    if (peer == nullptr) return;
    if (onlyIfOpen && peer->State == kPeerClosed) return;
    StepGuard step(*this);
    peer->State = kPeerClosed;
    const TSessionHandle handle = peer->Handle;
    // The handle still answers inside the handler (state 0); afterwards it names nothing.
    DropOnExit dropAfterEvent([&] { DropPeer(handle); });
    if (!slot) return;
    TSessionCodeHandler handler = slot;
    handler(*this, handle, code);
}

void CSockLib::StepInboundRefused(std::uint32_t pipe, std::int32_t code) {
    if (!OnInboundRefused) return;
    StepGuard step(*this);
    const std::u16string address = platform::CodePageToWide(mill_->GetRemoteAddress(pipe));
    const std::string fingerprint = PipeFingerprint(pipe);
    auto handler = OnInboundRefused;
    handler(*this, address, code, fingerprint);
}

void CSockLib::StepPacketReceived(std::uint32_t pipe, const TJar& payload, std::int32_t code) {
    CPeer* peer = PeerOfPipe(pipe);
    if (peer == nullptr || peer->State != kPeerOpen) return;
    StepGuard step(*this);
    // Fields left unread from the previous packet are gone from here on.
    peer->Inbox = payload;
    if (!OnPacketReceived) return;
    TPacketHandler handler = OnPacketReceived;
    handler(*this, peer->Handle, code);
}

void CSockLib::StepPacketSent(std::uint32_t pipe, std::int32_t code) {
    CPeer* peer = PeerOfPipe(pipe);
    if (peer == nullptr || peer->State != kPeerOpen || !OnPacketSent) return;
    StepGuard step(*this);
    TPacketHandler handler = OnPacketSent;
    handler(*this, peer->Handle, code);
}

}  // namespace corvex
