// What the user typed for one session, sent in the order it was typed. The
// engine may cut packets of different codes newest first within a pass (the
// protocol allows it), so "hi", "/alert x" typed together could arrive as the
// alert first. A line whose packet code differs from the last one sent
// therefore waits until every packet of that code has its okay back (all of
// them ask for one); lines of the same code go together.
//
// Ownership: the caller owns the library and keeps it alive. Thread: the
// facade's thread. Failure: none here; `send` reports its own.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "library/sock_lib.h"

namespace corvex::cli {

struct TypedLine {
    std::int32_t code;  // the packet it becomes: 20 chat, 10 alert, 30 a file offer (/send)
    std::string text;   // the chat or alert text, or the path to send
};

class Outbox {
public:
    using Sender = std::function<void(const TypedLine&)>;
    Outbox(CSockLib& library, TSessionHandle session, Sender send)
        : library_(library), session_(session), send_(std::move(send)) {}

    void Push(TypedLine line) {
        waiting_.push_back(std::move(line));
        Pump();
    }
    // Sends what may leave now; call again whenever an okay comes back.
    void Pump();
    bool Empty() const { return waiting_.empty(); }

private:
    CSockLib& library_;
    TSessionHandle session_;
    Sender send_;
    std::deque<TypedLine> waiting_;
    std::int32_t lastCode_ = 0;  // code of the last line sent; 0 before the first
};

}  // namespace corvex::cli
