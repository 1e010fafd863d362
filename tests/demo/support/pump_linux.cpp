// Linux: the library's messages arrive in the COM stand-in's queue of this thread.
#include <poll.h>

#include <chrono>

#include "corvex/socket_library.h"
#include "pump.h"

namespace corvex::demo::testing {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd ready{CorvexMessageQueueFd(), POLLIN, 0};
        poll(&ready, 1, 20);
        CorvexDispatchPending();
    }
    return true;
}

}  // namespace corvex::demo::testing
