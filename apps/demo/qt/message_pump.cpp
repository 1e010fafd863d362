#include "demo/qt/message_pump.h"

#include <QSocketNotifier>

#include "corvex/socket_library.h"

namespace corvex::demo {
namespace {

// Two notifiers on one descriptor are refused by Qt's dispatcher, so the
// windows of one thread share one.
std::shared_ptr<QSocketNotifier> SharedNotifier() {
    thread_local std::weak_ptr<QSocketNotifier> shared;
    if (auto existing = shared.lock()) return existing;
    auto notifier = std::make_shared<QSocketNotifier>(CorvexMessageQueueFd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [] { CorvexDispatchPending(); });
    shared = notifier;
    return notifier;
}

}  // namespace

TMessagePump::TMessagePump() : notifier_(SharedNotifier()) {}

TMessagePump::~TMessagePump() = default;

}  // namespace corvex::demo
