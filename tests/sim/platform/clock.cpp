// The system clock of the simulated build: the network's simulated time.
// Sleep moves that time on, as a real sleep lets real time pass.
#include "platform/clock.h"
#include "platform/system_clock.h"
#include "sim/network.h"

namespace corvex::platform {

std::uint32_t SystemTickCount() { return sim::TNetwork::Current().Tick(); }
std::uint64_t PerformanceCounter() { return sim::TNetwork::Current().NowMs() * 1'000'000u; }
std::uint64_t PerformanceFrequency() { return 1'000'000'000u; }
void Sleep(std::uint32_t milliseconds) { sim::TNetwork::Current().Advance(milliseconds); }

}  // namespace corvex::platform
