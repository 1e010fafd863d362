// Completed sacks travel from the pass that completed them to DeliverSack
// through a queue the engine owns. One wake-up message (1026) waits while the
// queue is not empty, rather than one message per sack: a thread's message
// queue is bounded (10,000 posted messages on Windows), and a lost message
// would lose a sack. Each message delivers one sack, oldest first, and posts
// the next wake-up before delivering, so deliveries may nest (a handler that
// processes messages) without changing their order.
#include "engine/mill.h"

namespace corvex {

void CMill::QueueDelivery(std::uint32_t pipe, std::unique_ptr<TSack> sack) {
    if (PassSacks != nullptr) {
        PassSacks->push_back({pipe, std::move(sack)});
        return;
    }
    Deliveries.push_back({pipe, std::move(sack)});
    if (!DeliveryPosted) PostDeliveryWakeup();
}

void CMill::FlushPassSacks(std::vector<Delivery>& completed) {
    for (Delivery& delivery : completed) Deliveries.push_back(std::move(delivery));
    // Also retries a wake-up whose post failed earlier.
    if (!Deliveries.empty() && !DeliveryPosted) PostDeliveryWakeup();
}

void CMill::PostDeliveryWakeup() { DeliveryPosted = Window && Window->Post(kDeliverMessage); }

void CMill::DeliverNext() {
    NestingGuard nesting(*this);  // first: its end may destroy the engine
    DeliveryPosted = false;
    if (Deliveries.empty()) return;
    // Resumed by ResumeDeliveries when the running RSA step returns.
    if (DeliveryMustWait(*Deliveries.front().sack)) return;
    Delivery next = std::move(Deliveries.front());
    Deliveries.pop_front();
    if (!Deliveries.empty()) PostDeliveryWakeup();
    DeliverSack(next.pipe, std::move(next.sack));
}

void CMill::DeliverSack(std::uint32_t pipe, std::unique_ptr<TSack> sack) {
    CPipe* target = GetPipe(pipe);
    // A pipe that is gone or finishing gets nothing more; the sack is dropped.
    if (target == nullptr || target->State < kPipeConnecting || target->State > kPipeEstablished) return;
    PipeChanged(*target);
    target->ShipSack(*sack);
    // The host has seen the payload; its memory holds the next sack. A
    // callback may have ended the pipe: it is looked up again.
    if (CPipe* again = GetPipe(pipe)) again->SackAssembler.KeepSpare(sack->Data);
}

}  // namespace corvex
