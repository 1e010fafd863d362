// CPump: the ticker thread. Every 10 ms it asks the engine's window for a pass,
// unless the previous request is still pending (the engine's Busy flag). That
// flag is the only datum it shares with the engine's thread.
#pragma once
#include <atomic>
#include <thread>

namespace corvex {

class CMill;

inline constexpr unsigned kTickPeriodMs = 10;

class CPump {
public:
    // Starts the thread at once.
    explicit CPump(CMill& mill);
    // Asks the thread to stop and waits for it (at most one 10 ms sleep).
    ~CPump();
    CPump(const CPump&) = delete;
    CPump& operator=(const CPump&) = delete;

    CMill& Mill;

private:
    void Execute();

    std::atomic<bool> terminate_{false};
    std::thread thread_;
};

}  // namespace corvex
