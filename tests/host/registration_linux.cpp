// Linux: the server is linked into this program as libcorvex.so; it records
// its class in a data folder private to this run.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "host.h"

extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace host {

HRESULT CallRegisterServer() { return DllRegisterServer(); }
HRESULT CallUnregisterServer() { return DllUnregisterServer(); }

void RegisterServer() {
    static const bool registered = [] {
        char folder[] = "/tmp/corvex-host-XXXXXX";
        if (mkdtemp(folder) == nullptr) return false;
        setenv("XDG_DATA_HOME", folder, 1);
        return CallRegisterServer() == S_OK;
    }();
    ASSERT_TRUE(registered);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd ready{CorvexMessageQueueFd(), POLLIN, 0};
        poll(&ready, 1, 5);
        CorvexDispatchPending();
    }
    return true;
}

void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

}  // namespace host
