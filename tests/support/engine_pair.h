// Two engines on one thread, linked over loopback: the server listens on a
// free port of 127.0.0.1 and accepts every request, the client opens one
// session to it. Header-only, for test programs that link the engine.
#pragma once
#include <cstdint>

#include "engine/mill.h"
#include "support/engine_events.h"
#include "support/mill_probe.h"
#include "support/pump.h"

namespace corvex::testing {

struct EnginePair {
    // Returns once the server holds the accepted pipe and the client's link is
    // up (both in the handshake state), or the deadline passed (then `linked`
    // is false).
    explicit EnginePair(std::uint32_t deadline_ms = 5000) : server_events(server), client_events(client) {
        EngineEvents::AcceptAll(server);
        if (!server.StartListening(0)) return;
        port = server.ListeningPort();
        opened = client.OpenSession(u"127.0.0.1", port, u"", u"", u"");
        if (opened == 0) return;
        linked = PumpUntil(
            [&] {
                const CPipe* outbound = client.GetPipe(opened);
                return server.PipeCount() == 1 && outbound != nullptr && outbound->GetState() == kPipeHandshake;
            },
            deadline_ms);
        if (linked) accepted = TMillProbe::Pipes(server).front()->GetHandle();
    }

    CMill server, client;
    EngineEvents server_events, client_events;
    std::int32_t port = 0;
    std::uint32_t opened = 0, accepted = 0;
    bool linked = false;
};

}  // namespace corvex::testing
