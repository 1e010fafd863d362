// The one path through which the engine raises its callbacks.
//
// A handler may throw: the automation layer turns a failing event sink into a
// C++ exception. Whatever it throws ends here. The failure is written to the
// trace (the callback's name, the pipe and the exception's own message; the
// engine adds no argument of the call, so no password reaches the trace) and
// the engine step that raised the event goes on as if the handler had returned
// normally. So a failure never reaches the host's message loop, and never
// leaves a pass or a delivery half done.
//
// Thread: the engine's thread. The slot is copied before the call, since the
// handler may refill it (or destroy the lambda it is running in).
#pragma once
#include <cstdint>
#include <exception>
#include <utility>

#include "engine/mill.h"

namespace corvex {

// Writes "<name> failed for pipe <pipe>" and the message, when there is one.
void TraceEventFailure(const CMill& mill, const char* name, std::uint32_t pipe, const char* message);

// Calls the slot with (mill, pipe, arguments...); an empty slot is skipped.
// False when the handler threw: the caller then treats in/out arguments as
// the handler never having set them.
template <typename Slot, typename... Arguments>
bool RaiseEvent(CMill& mill, const char* name, const Slot& slot, std::uint32_t pipe, Arguments&&... arguments) {
    if (!slot) return true;
    Slot callback = slot;
    try {
        callback(mill, pipe, std::forward<Arguments>(arguments)...);
        return true;
    } catch (const std::exception& failure) {
        TraceEventFailure(mill, name, pipe, failure.what());
    } catch (...) {
        TraceEventFailure(mill, name, pipe, nullptr);
    }
    return false;
}

}  // namespace corvex
