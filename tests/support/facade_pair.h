// Two facades on one thread, linked over loopback: the server listens on a
// free port of 127.0.0.1 and records (and by default accepts) every request,
// the client opens one session to it. Header-only, for test programs that
// link the library.
#pragma once
#include <cstdint>
#include <string>

#include "engine/mill.h"
#include "library/sock_lib.h"
#include "support/engine_passes.h"
#include "support/facade_events.h"
#include "support/mill_probe.h"
#include "support/pump.h"

namespace corvex::testing {

struct FacadePair {
    FacadePair() : server_events(server), client_events(client) {
        if (server.StartListening(0)) port = server.ListeningPort();
    }

    // Opens the client's session; 0 when OpenSession failed.
    TSessionHandle Open(const std::u16string& protocol = u"test", const std::u16string& username = u"",
                        const std::u16string& password = u"") {
        opened = client.OpenSession(u"127.0.0.1", port, protocol, username, password);
        return opened;
    }

    // Both engines hold their pipe of the session and both links are up.
    bool WaitLinked(std::uint32_t deadline_ms = 5000) {
        return PumpUntil(
            [&] {
                CMill& near = client.Engine();
                CMill& far = server.Engine();
                if (far.PipeCount() == 0 || near.PipeCount() == 0) return false;
                return TMillProbe::Pipes(near).back()->GetState() >= kPipeHandshake &&
                       TMillProbe::Pipes(far).back()->GetState() >= kPipeHandshake;
            },
            deadline_ms);
    }

    // Both engines completed `passes` more passes: what has not happened by
    // then was not going to happen.
    bool PumpPasses(std::uint64_t passes = 3) {
        return testing::PumpPasses({&server.Engine(), &client.Engine()}, passes);
    }

    // Both sides granted the session (or one of them saw it end).
    bool WaitOpen(std::uint32_t deadline_ms = 5000) {
        bool done = PumpUntil(
            [&] {
                bool ended = client_events.Count("rejected") + server_events.Count("invocation-rejected") > 0;
                return ended || (client_events.Count("open") > 0 && server_events.Count("invoked") > 0);
            },
            deadline_ms);
        if (const FacadeEvent* request = server_events.Last("request")) accepted = request->handle;
        return done && client.GetPeerState(opened) == 2 && server.GetPeerState(accepted) == 2;
    }

    CSockLib server, client;
    FacadeEvents server_events, client_events;
    std::int32_t port = 0;
    TSessionHandle opened = 0, accepted = 0;
};

}  // namespace corvex::testing
