/*
 * A background thread wakes once each period and posts a tick message to a message window; the
 * window's handler runs `tick` on the owning thread.
 */
#include "cli/ticker.h"

#include <chrono>

namespace corvex::cli {
namespace {
constexpr std::uint32_t kTickMessage = 0x4C54;  // "LT"
}

Ticker::Ticker(int periodMs, std::function<void()> tick) {
    window_ = std::make_unique<platform::MessageWindow>(
        [this, tick = std::move(tick)](std::uint32_t message, std::uintptr_t, std::intptr_t) {
            if (message != kTickMessage) return;
            {
                std::lock_guard hold(lock_);
                // Cleared before `tick` runs, so the thread may queue the next beat meanwhile.
                pending_ = false;
            }
            tick();
        });
    thread_ = std::thread([this, periodMs] {
        std::unique_lock hold(lock_);
        // A timed-out wait is one beat; `stopping_` ends the loop.
        while (!wake_.wait_for(hold, std::chrono::milliseconds(periodMs), [this] { return stopping_; })) {
            if (!pending_) pending_ = window_->Post(kTickMessage);
        }
    });
}

Ticker::~Ticker() {
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace corvex::cli
