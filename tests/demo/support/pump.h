// Runs this thread's library messages (the library's passes and events; on
// Windows every message of the thread, timers and dialogs included) until
// done() holds; false after a generous deadline. Linux: the COM stand-in's
// queue; Windows: the thread's message loop, as a program's own.
#pragma once
#include <functional>

namespace corvex::demo::testing {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 60000);

}  // namespace corvex::demo::testing
