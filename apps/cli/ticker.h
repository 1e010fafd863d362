// A steady beat on the owning thread: `tick` runs there about every
// `periodMs` milliseconds, through the thread's message queue, for time-outs
// and for the wait while closing sessions. Destroying the ticker stops its
// thread before the window it posts to goes away.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/message_queue.h"

namespace corvex::cli {

class Ticker {
public:
    Ticker(int periodMs, std::function<void()> tick);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    std::unique_ptr<platform::MessageWindow> window_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool pending_ = false;  // a tick message waits: never more than one
    std::thread thread_;
};

}  // namespace corvex::cli
