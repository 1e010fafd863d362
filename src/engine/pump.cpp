/*
 * Runs a thread that requests an engine pass each tick until the destructor raises the stop flag.
 */
#include "engine/pump.h"

#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {

// Members start in declaration order, so Mill and terminate_ are set before the thread runs
// Execute.
CPump::CPump(CMill& mill) : Mill(mill), thread_([this] { Execute(); }) {}

CPump::~CPump() {
    terminate_.store(true);
    if (thread_.joinable()) thread_.join();
}

void CPump::Execute() {
    while (!terminate_.load()) {
        Mill.RequestPass();
        platform::Sleep(kTickPeriodMs);
    }
}

}  // namespace corvex
