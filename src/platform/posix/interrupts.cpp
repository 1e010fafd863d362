#include "platform/interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace corvex::platform {

void CatchInterrupts(std::function<void(int status)> handler) {
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGINT);
    sigaddset(&wanted, SIGTERM);
    // Blocked here and in every thread started later, the signals stay
    // pending until the waiting thread takes them.
    pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
    std::thread([wanted, handler = std::move(handler)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&wanted, &signal) != 0) return;
            handler(128 + signal);
        }
    }).detach();
}

}  // namespace corvex::platform
