// Packet field buffers: the ToBuffer operations append fields to the pending
// packet of the session's pipe, SendPacket sends it, and the FromBuffer
// operations take fields from the front of the record's inbox. The field
// layout (foundation/jar.h) is the whole contract between the two ends.
#include "engine/limits.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "library/sock_lib.h"

namespace corvex {

// Each writer appends one field to the pending packet of the session's pipe
// in the engine. False for an invalid handle, and for a field of 2^31 bytes or
// more, which the field codec cannot carry.
bool CSockLib::TextToBuffer(TSessionHandle handle, const std::u16string& value) {
    const CPeer* peer = FindPeer(handle);
    return peer != nullptr && mill_->TextToBuffer(peer->Pipe, value);
}

bool CSockLib::IntegerToBuffer(TSessionHandle handle, std::int32_t value) {
    const CPeer* peer = FindPeer(handle);
    return peer != nullptr && mill_->IntegerToBuffer(peer->Pipe, value);
}

bool CSockLib::Int64ToBuffer(TSessionHandle handle, std::int64_t value) {
    const CPeer* peer = FindPeer(handle);
    return peer != nullptr && mill_->Int64ToBuffer(peer->Pipe, value);
}

bool CSockLib::BooleanToBuffer(TSessionHandle handle, bool value) {
    const CPeer* peer = FindPeer(handle);
    return peer != nullptr && mill_->BooleanToBuffer(peer->Pipe, value);
}

bool CSockLib::BytesToBuffer(TSessionHandle handle, const TJar* value) {
    lastError_ = kNoError;
    // Both faults lie in the value, so they are reported whatever the handle.
    if (value == nullptr || !FieldFits(value->size())) {
        lastError_ = kInvalidData;
        return false;
    }
    const CPeer* peer = FindPeer(handle);
    return peer != nullptr && mill_->BytesToBuffer(peer->Pipe, *value);
}

std::u16string CSockLib::TextFromBuffer(TSessionHandle handle) {
    CPeer* peer = FindPeer(handle);
    return peer == nullptr ? std::u16string() : JarTakeWideText(peer->Inbox);
}

std::int32_t CSockLib::IntegerFromBuffer(TSessionHandle handle) {
    CPeer* peer = FindPeer(handle);
    return peer == nullptr ? 0 : JarTakeInteger(peer->Inbox);
}

std::int64_t CSockLib::Int64FromBuffer(TSessionHandle handle) {
    CPeer* peer = FindPeer(handle);
    return peer == nullptr ? 0 : JarTakeInt64(peer->Inbox);
}

bool CSockLib::BooleanFromBuffer(TSessionHandle handle) {
    CPeer* peer = FindPeer(handle);
    return peer != nullptr && JarTakeBoolean(peer->Inbox);
}

std::optional<TJar> CSockLib::BytesFromBuffer(TSessionHandle handle) {
    CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return std::nullopt;
    return JarTakeBlock(peer->Inbox);
}

bool CSockLib::SendPacket(TSessionHandle handle, std::int32_t code, bool needOkay) {
    const CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return false;
    CPipe* pipe = mill_->GetPipe(peer->Pipe);
    if (pipe == nullptr) return false;
    // Codes outside this range become the engine's own message codes on the
    // wire, and a payload above the limit is one the receiver would refuse to
    // reassemble: either packet could only be misread or lost. The engine
    // refuses both on an established pipe and drops their fields; here they
    // are refused in every state, so that fields of a packet that can never be
    // sent do not wait on a pending session to prefix the next one.
    if (code < 0 || code > kMaxPacketCode || pipe->BuildBufferSize() > kMaxPacketPayload) {
        pipe->ClearBuildBuffer();
        return false;
    }
    // On a pending session the engine sends nothing and keeps the fields.
    mill_->SendSack(peer->Pipe, code, needOkay);
    return true;
}

}  // namespace corvex
