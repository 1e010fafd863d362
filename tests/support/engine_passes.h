// Waiting for passes instead of time: a check that something did not happen is
// only worth something after the engines have run the passes that would have
// made it happen. Header-only, for test programs that link the engine.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/mill.h"
#include "support/pump.h"

namespace corvex::testing {

// Dispatches this thread's messages until every engine given has completed
// `passes` more passes, then once more, so that deliveries the last pass queued
// have run too. False when the deadline of real time passed first.
inline bool PumpPasses(std::initializer_list<const CMill*> mills, std::uint64_t passes = 3,
                       std::uint32_t deadline_ms = 5000) {
    std::vector<std::uint64_t> targets;
    for (const CMill* mill : mills) targets.push_back(mill->PassesRun() + passes);
    const bool done = PumpUntil(
        [&] {
            std::size_t i = 0;
            for (const CMill* mill : mills)
                if (mill->PassesRun() < targets[i++]) return false;
            return true;
        },
        deadline_ms);
    platform::DispatchPending();
    return done;
}

}  // namespace corvex::testing
