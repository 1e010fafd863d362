// Reassembly: a cart's piece goes to the sack assembler; a complete sack goes
// to the engine's delivery queue. It is decrypted when it is delivered
// (ShipSack), with the cipher the pipe has then.
#include "engine/mill.h"

namespace corvex {

bool CPipe::PullSack(const TCartView& cart) {
    const std::size_t partial_limit = State == kPipeEstablished ? kMaxPartialBytes : kMaxHandshakePartialBytes;
    std::unique_ptr<TSack> sack;
    switch (SackAssembler.Take(cart, partial_limit, sack)) {
        case CSackAssembler::TStatus::kComplete: Mill.QueueDelivery(Handle, std::move(sack)); return true;
        case CSackAssembler::TStatus::kPartial: return false;
        case CSackAssembler::TStatus::kDropped:
            TraceDrop(SackAssembler.Reason(), "code " + std::to_string(cart.code));
            return false;
        case CSackAssembler::TStatus::kRefused: RefuseInput(SackAssembler.Reason()); return false;
    }
    return false;
}

}  // namespace corvex
