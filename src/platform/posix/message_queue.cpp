// Each thread that creates a window gets one queue: a locked list of messages
// and an eventfd whose readiness mirrors "the list is not empty". The lock is
// held only to push or pop; handlers run outside it, so they may post or
// dispatch again.
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/message_queue.h"

namespace corvex::platform {
namespace {

struct Target {
    MessageWindow::Handler handler;
    bool alive = true;  // read and written on the owning thread only
};

struct Message {
    std::shared_ptr<Target> target;
    std::uint32_t message;
    std::uintptr_t first;
    std::intptr_t second;
};

class Queue {
public:
    Queue() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0) std::abort();
    }
    ~Queue() { close(fd_); }

    void Push(Message message) {
        std::lock_guard lock(mutex_);
        messages_.push_back(std::move(message));
        if (count_.fetch_add(1, std::memory_order_release) == 0) Signal();
    }

    bool Pop(Message& out) {
        std::lock_guard lock(mutex_);
        if (messages_.empty()) return false;
        out = std::move(messages_.front());
        messages_.pop_front();
        if (count_.fetch_sub(1, std::memory_order_release) == 1) Drain();
        return true;
    }

    bool Pending() const { return count_.load(std::memory_order_acquire) != 0; }
    int fd() const { return fd_; }
    bool quit = false;

    void WaitForMessages() const {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, -1);
    }

private:
    void Signal() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(fd_, &one, sizeof one);
    }
    void Drain() {
        std::uint64_t value;
        [[maybe_unused]] auto n = read(fd_, &value, sizeof value);
    }

    int fd_;
    std::mutex mutex_;
    std::deque<Message> messages_;
    std::atomic<std::size_t> count_{0};
};

// Counts the forks this process descends from. A forked child inherits the
// forking thread's queue, and with it an eventfd whose file description the
// parent still uses: each process would swallow the other's wake-ups and sit
// in its wait until some later post. So a child makes a fresh queue.
std::atomic<unsigned> fork_generation{0};

void CountFork() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

// Shared so that a window posted to from another thread keeps the queue alive
// even if the owning thread has ended.
const std::shared_ptr<Queue>& ThreadQueuePtr() {
    [[maybe_unused]] static const bool fork_counted = pthread_atfork(nullptr, nullptr, CountFork) == 0;
    thread_local std::shared_ptr<Queue> queue;
    thread_local unsigned generation = 0;
    const unsigned now = fork_generation.load(std::memory_order_relaxed);
    if (!queue || generation != now) {
        // Never destroyed: a thread that did not survive the fork may have
        // held its lock, and windows made before the fork still point at it.
        if (queue) new std::shared_ptr<Queue>(std::move(queue));
        queue = std::make_shared<Queue>();
        generation = now;
    }
    return queue;
}

Queue& ThreadQueue() { return *ThreadQueuePtr(); }

}  // namespace

struct MessageWindow::Impl {
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Target> target;
};

MessageWindow::MessageWindow(Handler handler)
    : impl_(new Impl{ThreadQueuePtr(), std::make_shared<Target>(Target{std::move(handler)})}) {}

MessageWindow::~MessageWindow() { impl_->target->alive = false; }

bool MessageWindow::Post(std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
    impl_->queue->Push(Message{impl_->target, message, first, second});
    return true;
}

bool MessagesPending() { return ThreadQueue().Pending(); }

void DispatchPending() {
    Queue& queue = ThreadQueue();
    Message message;
    while (queue.Pop(message)) {
        if (message.target->alive) message.target->handler(message.message, message.first, message.second);
        message.target.reset();
    }
}

void ProcessMessages() { DispatchPending(); }

void Run() {
    Queue& queue = ThreadQueue();
    queue.quit = false;
    while (true) {
        DispatchPending();
        if (queue.quit) break;
        queue.WaitForMessages();
    }
    queue.quit = false;
}

void QuitRun() { ThreadQueue().quit = true; }

int MessageQueueFd() { return ThreadQueue().fd(); }

}  // namespace corvex::platform
