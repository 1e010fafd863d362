// Requests to stop the program from outside it: Ctrl-C on the terminal, and
// on POSIX also SIGTERM. The handler runs on a thread of the platform's own,
// never inside a signal handler, so it may post to a message queue; the
// default action (ending the process at once) no longer happens.
//
// Contract: call once, from the main thread, before any other thread starts
// (POSIX threads inherit the blocked signals they are waited for with).
#pragma once
#include <functional>

namespace corvex::platform {

// `handler` gets the exit status a shell expects for the request: 130 for an
// interrupt (Ctrl-C), 143 for a termination request.
void CatchInterrupts(std::function<void(int status)> handler);

}  // namespace corvex::platform
