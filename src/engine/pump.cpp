#include "engine/pump.h"

#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

CPump::CPump(CMill& mill) : Mill(mill), thread_([this] { Execute(); }) {}

CPump::~CPump() {
    terminate_.store(true);
    if (thread_.joinable()) thread_.join();
}

void CPump::Execute() {
    while (!terminate_.load()) {
        if (!Mill.Busy.exchange(true)) {
            // A request that could not be queued would leave Busy set and stop
            // every later pass; clear it so the next tick tries again.
            if (!Mill.Window->Post(kPassMessage)) Mill.Busy.store(false);
        }
        platform::Sleep(kTickPeriodMs);
    }
}

}  // namespace corvex
