// TMillProbe: the one way tests (and benches) reach an engine's private
// state. It exposes what they arrange (a bare pipe added, the ticker stopped,
// the pass flag held, an RSA step pretended, the error cleared, the address
// list replaced) and what they inspect (the pipes in creation order, the
// listener, the delivery queue, the readiness of the last poll); hosts and
// the facade use CMill's public queries instead.
//
// Ownership: returns references into the engine; they live as long as it does.
// Thread: the engine's thread, except Busy, which the ticker shares.
// Failure: none; a test that changes a pipe behind the engine's back
// announces it with CMill::PipeChanged when the next pass must see it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/mill.h"

namespace corvex {

struct TMillProbe {
    static const std::vector<std::unique_ptr<CPipe>>& Pipes(const CMill& mill) { return mill.Pipes; }
    static const std::unique_ptr<CPipe>& Listener(const CMill& mill) { return mill.Listener; }
    // A new pipe in state 0 with no socket, as OpenSession starts one.
    static CPipe& AddPipe(CMill& mill) { return mill.AddPipe(); }
    static const auto& Deliveries(const CMill& mill) { return mill.Deliveries; }
    static int& HandshakeRsaSteps(CMill& mill) { return mill.HandshakeRsaSteps; }
    static std::int32_t& LastError(CMill& mill) { return mill.LastErrorCode; }
    static std::string& LocalIPList(CMill& mill) { return mill.AddressList; }
    static std::atomic<bool>& Busy(CMill& mill) { return mill.Busy; }
    static const std::vector<platform::SocketReadiness>& Ready(const CMill& mill) { return mill.Ready; }
    // No more passes on the tick: the test or bench runs them itself.
    static void StopTicker(CMill& mill) { mill.Pump.reset(); }
};

}  // namespace corvex
