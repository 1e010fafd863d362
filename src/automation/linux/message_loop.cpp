// The calling thread's message queue, for hosts that reach the library only
// through its C interface.
#include "corvex/socket_library.h"
#include "platform/message_queue.h"

extern "C" int CorvexMessageQueueFd() { return corvex::platform::MessageQueueFd(); }

extern "C" void CorvexDispatchPending() {
    try {
        corvex::platform::DispatchPending();
    } catch (...) {
        // Handlers catch their own failures; nothing may unwind into a C caller.
    }
}
