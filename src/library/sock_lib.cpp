// The facade's life, its session records and the operations that act on a
// whole session.
#include "library/sock_lib.h"

#include <limits>

#include "compress/qvdef.h"
#include "crypto/fingerprint.h"
#include "foundation/errors.h"
#include "engine/mill.h"
#include "library/step_guard.h"
#include "platform/text.h"

namespace corvex {

CSockLib::CSockLib() : mill_(std::make_unique<CMill>()) {
    ConnectEngine();
    defObj_ = std::make_unique<TQVDefObj>();
}

CSockLib::~CSockLib() {
    // The engine first: it closes every connection and raises no callbacks.
    // Its slots are emptied before, so that nothing it does on the way down can
    // reach a facade that is being destroyed. Then the records, then the
    // compressor.
    mill_->Events = TMillEvents{};
    mill_.reset();
    peerIndex_.clear();
    peerList_.clear();
    dropped_.clear();
    defObj_.reset();
}

// --- records ---

CPeer* CSockLib::FindPeer(TSessionHandle handle) const {
    auto found = peerIndex_.find(handle);
    return found == peerIndex_.end() ? nullptr : found->second;
}

TSessionHandle CSockLib::NewHandle() {
    // Positive, so the handle reads the same as a signed automation value;
    // unique among live records also after the counter wraps.
    do {
        lastHandle_ = lastHandle_ == std::numeric_limits<TSessionHandle>::max() ? 1 : lastHandle_ + 1;
    } while (peerIndex_.count(lastHandle_) != 0);
    return lastHandle_;
}

CPeer& CSockLib::NewPeer(std::uint32_t pipe, std::uint8_t state) {
    peerList_.push_back(std::make_unique<CPeer>(NewHandle(), pipe, state));
    CPeer& peer = *peerList_.back();
    peerIndex_[peer.Handle] = &peer;
    // The pipe names its record through its moniker, so a callback about the
    // pipe finds the record.
    mill_->SetMoniker(pipe, static_cast<std::uint32_t>(peer.Handle));
    return peer;
}

void CSockLib::DropPeer(TSessionHandle handle) {
    auto found = peerIndex_.find(handle);
    if (found == peerIndex_.end()) return;
    CPeer* peer = found->second;
    peerIndex_.erase(found);
    mill_->SetMoniker(peer->Pipe, 0);
    for (auto it = peerList_.begin(); it != peerList_.end(); ++it) {
        if (it->get() != peer) continue;
        dropped_.push_back(std::move(*it));
        peerList_.erase(it);
        break;
    }
    if (depth_ == 0) FreeDroppedPeers();
}

void CSockLib::FreeDroppedPeers() { dropped_.clear(); }

// --- lifetime ---

bool CSockLib::Settled() const { return depth_ == 0 && mill_->Settled(); }

void CSockLib::StepsEnded() {
    FreeDroppedPeers();
    // Inside an engine callback the engine's own end raises it instead.
    if (mill_->Settled()) RaiseSettled();
}

void CSockLib::RaiseSettled() noexcept {
    if (!OnSettled) return;
    // A copy on the stack: the handler may destroy the facade, and the slot with it.
    std::function<void()> settled = OnSettled;
    settled();
}

CPeer* CSockLib::PeerOfPipe(std::uint32_t pipe) const {
    CPipe* found = mill_->GetPipe(pipe);
    if (found == nullptr || found->GetMoniker() == 0) return nullptr;
    CPeer* peer = FindPeer(static_cast<TSessionHandle>(found->GetMoniker()));
    // A moniker is only trusted when the record names the same pipe back.
    return peer != nullptr && peer->Pipe == pipe ? peer : nullptr;
}

std::vector<TSessionHandle> CSockLib::Sessions() const {
    std::vector<TSessionHandle> handles;
    handles.reserve(peerList_.size());
    for (const auto& peer : peerList_) handles.push_back(peer->Handle);
    return handles;
}

bool CSockLib::HoldsConnections() const { return mill_->PipeCount() != 0; }

// --- listening ---

bool CSockLib::StartListening(std::int32_t port) {
    const bool listening = mill_->StartListening(port);
    listenError_ = listening ? 0 : (mill_->LastError() != 0 ? mill_->LastError() : kUnknownError);
    return listening;
}

void CSockLib::StopListening() { mill_->StopListening(); }

bool CSockLib::IsListening() const { return mill_->IsListening(); }

std::int32_t CSockLib::ListeningPort() const { return IsListening() ? mill_->ListeningPort() : 0; }

// --- sessions ---

TSessionHandle CSockLib::OpenSession(const std::u16string& host, std::int32_t port, const std::u16string& protocol,
                                     const std::u16string& username, const std::u16string& password) {
    // Without these two the host could never learn how the session ends.
    if (!OnSessionOpen || !OnSessionRejected) {
        lastError_ = kNoEventHandler;
        return 0;
    }
    StepGuard step(*this);
    std::uint32_t pipe = mill_->OpenSession(host, port, protocol, username, password);
    if (pipe == 0) {
        // A pipe that failed inside the engine raised its callbacks before any
        // record named it, so the host hears nothing but this code.
        lastError_ = mill_->LastError() != 0 ? mill_->LastError() : kUnknownError;
        return 0;
    }
    return NewPeer(pipe, kPeerPending).Handle;
}

bool CSockLib::CloseSession(TSessionHandle handle) {
    CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return false;
    StepGuard step(*this);
    const std::uint32_t pipe = peer->Pipe;
    // The engine raises the closing callback before it returns; its step
    // raises the event and drops the record.
    mill_->CloseSession(pipe);
    // A record whose pipe raised nothing (it was already ending) must not
    // outlive this call either.
    if (CPeer* still = FindPeer(handle); still != nullptr && still->Pipe == pipe) DropPeer(handle);
    return true;
}

std::int32_t CSockLib::GetPeerState(TSessionHandle handle) const {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? 0 : peer->State;
}

std::int32_t CSockLib::GetMoniker(TSessionHandle handle) const {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? 0 : peer->Moniker;
}

bool CSockLib::SetMoniker(TSessionHandle handle, std::int32_t value) {
    CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return false;
    peer->Moniker = value;
    return true;
}

std::u16string CSockLib::GetUsername(TSessionHandle handle) {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? std::u16string() : mill_->GetUsername(peer->Pipe);
}

std::u16string CSockLib::GetRemoteAddress(TSessionHandle handle) {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? std::u16string() : platform::CodePageToWide(mill_->GetRemoteAddress(peer->Pipe));
}

std::int32_t CSockLib::GetRemotePort(TSessionHandle handle) {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? 0 : mill_->GetRemotePort(peer->Pipe);
}

std::string CSockLib::PeerFingerprint(TSessionHandle handle) {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? std::string() : PipeFingerprint(peer->Pipe);
}

std::string CSockLib::PipeFingerprint(std::uint32_t pipe) const {
    const CPipe* found = mill_->FindPipe(pipe);
    return found == nullptr || found->PeerKey().empty() ? std::string() : KeyFingerprint(found->PeerKey());
}

bool CSockLib::ServerConnection(TSessionHandle handle) {
    const CPeer* peer = FindPeer(handle);
    return peer != nullptr && mill_->ServerConnection(peer->Pipe);
}

std::int32_t CSockLib::GetFreeRoom(TSessionHandle handle) {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? 0 : mill_->GetFreeRoom(peer->Pipe);
}

std::int32_t CSockLib::GetOkayCount(TSessionHandle handle, std::int32_t code) {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? 0 : mill_->GetOkayCount(peer->Pipe, code);
}

std::int32_t CSockLib::GetOkaySize(TSessionHandle handle, std::int32_t code) {
    const CPeer* peer = FindPeer(handle);
    return peer == nullptr ? 0 : mill_->GetOkaySize(peer->Pipe, code);
}

}  // namespace corvex
