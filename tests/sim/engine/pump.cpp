// CPump of the simulated build (chosen in CMake in place of the engine's
// ticker thread): the same post-unless-busy rule, driven by simulated time
// from the simulation's own loop instead of a thread that sleeps 10 ms.
#include "engine/pump.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/mill.h"
#include "sim/network.h"
#include "sim/ticker.h"

namespace corvex {
namespace {

struct TTicker {
    CPump* pump;
    std::uint64_t phase;
    std::function<void()> tick;  // CPump::Execute, which is private
};
thread_local std::vector<TTicker> tickers;

}  // namespace

CPump::CPump(CMill& mill) : Mill(mill) {
    tickers.push_back({this, sim::TNetwork::Current().DrawOrder() % kTickPeriodMs, [this] { Execute(); }});
}

CPump::~CPump() {
    std::erase_if(tickers, [this](const TTicker& ticker) { return ticker.pump == this; });
}

void CPump::Execute() {
    Mill.RequestPass();
}

namespace sim {

void TickDueEngines() {
    const std::uint64_t now = TNetwork::Current().NowMs();
    // A copy: a post cannot run a pass here, but keep the walk safe anyway.
    const std::vector<TTicker> due = tickers;
    for (const TTicker& ticker : due) {
        if (now % kTickPeriodMs == ticker.phase) ticker.tick();
    }
}

std::size_t LiveTickers() { return tickers.size(); }

}  // namespace sim
}  // namespace corvex
