// The engines' tickers in the simulated build. There, CPump starts no thread:
// it registers with its thread's simulation, and TickDueEngines does what the
// real ticker thread does every 10 ms (post a pass unless one is pending) at
// simulated 10-ms ticks. The passes then run when the simulation dispatches the
// thread's messages, so their order is fixed by the seed alone.
#pragma once
#include <cstddef>

namespace corvex::sim {

// Posts a pass to every engine whose tick falls on the current simulated
// millisecond (each engine ticks every 10 ms from a phase drawn when it was made).
void TickDueEngines();
std::size_t LiveTickers();

}  // namespace corvex::sim
