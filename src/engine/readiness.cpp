// What a pipe waits for from its socket. The pass registers this with the
// engine's poller and changes the registration only when it changes, so idle
// pipes cost no system call.
#include "engine/mill.h"

namespace corvex {

std::uint8_t CPipe::WantedReadiness() const {
    if (Socket == platform::kNoSocket) return 0;
    const bool outgoing = !OutBytes.empty() || !SendQueue.empty();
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

}  // namespace corvex
