// Packet field buffers: the ToBuffer operations append fields to the pending
// packet of the session's pipe, SendPacket sends it, and the FromBuffer
// operations take fields from the front of the record's inbox. The field
// layout (foundation/jar.h) is the whole contract between the two ends.
#include "engine/limits.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "library/sock_lib.h"

namespace corvex {

TJar* CSockLib::BuildBufferOf(const CPeer& peer) const {
    CPipe* pipe = mill_->GetPipe(peer.Pipe);
    return pipe == nullptr ? nullptr : &pipe->BuildBuffer;
}

namespace {
template <typename Write>
bool AppendField(TJar* buffer, Write write) {
    if (buffer == nullptr) return false;
    write(*buffer);
    return true;
}
}  // namespace

bool CSockLib::TextToBuffer(TSessionHandle handle, const std::u16string& value) {
    const CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return false;
    return AppendField(BuildBufferOf(*peer), [&](TJar& jar) { JarPutWideText(jar, value); });
}

bool CSockLib::IntegerToBuffer(TSessionHandle handle, std::int32_t value) {
    const CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return false;
    return AppendField(BuildBufferOf(*peer), [&](TJar& jar) { JarPutInteger(jar, value); });
}

bool CSockLib::Int64ToBuffer(TSessionHandle handle, std::int64_t value) {
    const CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return false;
    return AppendField(BuildBufferOf(*peer), [&](TJar& jar) { JarPutInt64(jar, value); });
}

bool CSockLib::BooleanToBuffer(TSessionHandle handle, bool value) {
    const CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return false;
    return AppendField(BuildBufferOf(*peer), [&](TJar& jar) { JarPutBoolean(jar, value); });
}

bool CSockLib::BytesToBuffer(TSessionHandle handle, const TJar* value) {
    lastError_ = kNoError;
    if (value == nullptr) {
        lastError_ = kInvalidData;
        return false;
    }
    const CPeer* peer = FindPeer(handle);
    if (peer == nullptr) return false;
    return AppendField(BuildBufferOf(*peer), [&](TJar& jar) { JarPutBlock(jar, *value); });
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
    TJar* buffer = BuildBufferOf(*peer);
    if (buffer == nullptr) return false;
    // Codes outside this range become the engine's own message codes on the
    // wire, and a payload above the limit is one the receiver would refuse
    // to reassemble: either packet could only be misread or lost, so it is
    // refused here, and its fields with it (left behind, they would prefix the
    // next packet).
    if (code < 0 || code > kMaxPacketCode || buffer->size() > kMaxPacketPayload) {
        buffer->clear();
        return false;
    }
    (void)needOkay;
    return false;  // not wired yet: waits for the engine's SendSack
}

}  // namespace corvex
