// The pipe's side of flow control (the rules are CFlowControl's): its reports
// become sacks, and the socket's buffers follow the window and the bulk.
#include <algorithm>
#include <limits>

#include "engine/mill.h"

namespace corvex {

namespace {

// Socket buffers follow the window: 2n + 256 bytes. n may come from the peer,
// so the size is computed in 64 bits and kept within what the call can take.
std::int32_t BufferSizeFor(std::int32_t window) {
    const std::int64_t size = 2 * static_cast<std::int64_t>(window) + 256;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(size, 0, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void CPipe::SendFlowReports(const TFlowReports& reports) {
    for (const TFlowReport& report : reports) {
        if (report.code == kSackBulkSize) SetBulkSize(report.value);
        TJar payload;
        JarPutInteger(payload, report.value);
        PostSack(report.code, std::move(payload));
    }
}

void CPipe::StartFlow() {
    SetSendWindow(Flow.SendWindow());
    SetBulkSize(Flow.BulkSize());
}

void CPipe::SetSendWindow(std::int32_t bytes) {
    Flow.SetSendWindow(bytes);
    if (Socket == platform::kNoSocket) return;
    const std::int32_t error = platform::SocketSetSendBuffer(Socket, BufferSizeFor(bytes));
    if (error != 0) SetError(error);
}

void CPipe::SetBulkSize(std::int32_t bytes) {
    Flow.SetBulkSize(bytes);
    if (Socket == platform::kNoSocket) return;
    const std::int32_t error = platform::SocketSetReceiveBuffer(Socket, BufferSizeFor(bytes));
    if (error != 0) SetError(error);
}

}  // namespace corvex
