#include "cli/outbox.h"

namespace corvex::cli {

void Outbox::Pump() {
    while (!waiting_.empty()) {
        const std::int32_t code = waiting_.front().code;
        if (lastCode_ != 0 && code != lastCode_ && library_.GetOkayCount(session_, lastCode_) > 0) return;
        const TypedLine line = std::move(waiting_.front());
        waiting_.pop_front();
        lastCode_ = code;
        send_(line);  // may raise events, but never destroys this session's outbox
    }
}

}  // namespace corvex::cli
