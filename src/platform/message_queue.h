// The per-thread message queue that stands in for a hidden window.
//
// Contract:
//  - A MessageWindow belongs to the thread that created it. Post() may be called
//    from any thread; the handler runs only on the owning thread, inside
//    DispatchPending(), ProcessMessages() or Run() of that thread, one message at
//    a time and in the order the messages were posted.
//  - Destroying a window drops the messages still queued for it; its handler is
//    never called again.
//  - Handlers may dispatch again (nested), for example through a long computation
//    that calls ProcessMessages().
//  - On Linux the queue of a thread is visible as one file descriptor
//    (MessageQueueFd) that is readable exactly while messages wait, so a host can
//    watch it in its own poll loop. A child of fork() starts a fresh queue (and
//    descriptor) on first use; windows made before the fork stay with the old
//    one and are not served in the child. On Windows the thread's ordinary message
//    queue is used (a message-only window) and the host's own GetMessage /
//    DispatchMessage loop drives it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace corvex::platform {

class MessageWindow {
public:
    using Handler = std::function<void(std::uint32_t message, std::uintptr_t first, std::intptr_t second)>;

    explicit MessageWindow(Handler handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // Any thread. False when the message could not be queued (the system queue
    // is full, or the window is gone).
    bool Post(std::uint32_t message, std::uintptr_t first = 0, std::intptr_t second = 0);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The following act on the calling thread's queue.

// True when at least one message waits. Cheap: no system call on Linux.
bool MessagesPending();

// Dispatches messages until the queue is empty, then returns. Never waits.
void DispatchPending();

// "Process pending messages now", for long computations that must keep the
// thread's passes and deliveries running. Same as DispatchPending.
void ProcessMessages();

// Dispatches messages, waiting for new ones, until QuitRun() is called on this
// thread (typically from a handler).
void Run();
void QuitRun();

// Linux: an eventfd that is readable while this thread's queue holds messages.
// Windows: -1 (the thread's own message queue is the signal).
int MessageQueueFd();

}  // namespace corvex::platform
