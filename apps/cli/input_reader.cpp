#include "cli/input_reader.h"

#include <iostream>
#include <thread>

namespace corvex::cli {
namespace {
constexpr std::uint32_t kInputMessage = 0x4C49;  // "LI": lines or the end of input wait
}

InputReader::InputReader(std::function<void()> arrived)
    : shared_(std::make_shared<Shared>()),
      window_(std::make_unique<platform::MessageWindow>(
          [arrived = std::move(arrived)](std::uint32_t message, std::uintptr_t, std::intptr_t) {
              if (message == kInputMessage) arrived();
          })) {
    shared_->window = window_.get();
}

InputReader::~InputReader() {
    std::lock_guard hold(shared_->lock);
    shared_->stopped = true;
    shared_->window = nullptr;
}

void InputReader::Start() {
    // The reader must not flush std::cout behind the owning thread's back.
    std::cin.tie(nullptr);
    std::thread([shared = shared_] {
        std::string line;
        bool more = true;
        while (more) {
            more = static_cast<bool>(std::getline(std::cin, line));
            if (more && !line.empty() && line.back() == '\r') line.pop_back();
            std::lock_guard hold(shared->lock);
            if (shared->stopped) return;
            if (more) shared->lines.push_back(line);
            else shared->ended = true;
            // One message while lines wait: a fast input must not fill the
            // thread's message queue.
            if (!shared->posted) shared->posted = shared->window->Post(kInputMessage);
        }
    }).detach();
}

bool InputReader::Take(std::deque<std::string>& lines) {
    std::lock_guard hold(shared_->lock);
    shared_->posted = false;
    while (!shared_->lines.empty()) {
        lines.push_back(std::move(shared_->lines.front()));
        shared_->lines.pop_front();
    }
    return shared_->ended;
}

}  // namespace corvex::cli
