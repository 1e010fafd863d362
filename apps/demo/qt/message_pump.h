// Joins the library's message queue to Qt's event loop: the thread's queue is
// visible as one descriptor that is readable while messages wait, so a socket
// notifier on it runs them as soon as they are posted; no timer polls.
//
// Ownership: one notifier per thread, shared by every holder of a
// TMessagePump and removed with the last. Thread: the GUI thread (the thread
// that created the library objects).
#pragma once
#include <memory>

class QSocketNotifier;

namespace corvex::demo {

class TMessagePump {
public:
    TMessagePump();
    ~TMessagePump();
    TMessagePump(const TMessagePump&) = delete;
    TMessagePump& operator=(const TMessagePump&) = delete;

private:
    std::shared_ptr<QSocketNotifier> notifier_;
};

}  // namespace corvex::demo
