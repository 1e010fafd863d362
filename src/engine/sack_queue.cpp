// Queuing sacks for sending: the cart writer keeps them (chained by code) until
// they are cut.
#include "engine/cart.h"
#include "engine/limits.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "platform/clock.h"

namespace corvex {

TSack& CPipe::PostSack(std::int32_t code, TJar data) { return CartWriter.Post(code, std::move(data)); }

TSack* CMill::SendSack(std::uint32_t pipe, std::int32_t code, bool needOkay) {
    if (!SelectPipe(pipe)) return nullptr;
    CPipe& target = *SelectedPipe;
    if (target.State != kPipeEstablished) return nullptr;
    PipeChanged(target);
    // Such a packet could only be misread (a code that is not an application
    // code) or refused by the receiver (a payload it does not reassemble). Its
    // fields go with it: left behind they would prefix the next packet.
    if (code < 0 || code > kMaxApplicationCode || target.BuildBuffer.size() > kMaxPacketPayload) {
        target.BuildBuffer.clear();
        LastErrorCode = kInvalidData;
        return nullptr;
    }
    TSack& sack = target.PostSack(code + kUserSackCodeOffset, TakeJar(target.BuildBuffer));
    // The next packet's fields go into the memory of one already cut.
    target.BuildBuffer = target.CartWriter.TakeSpare();
    if (needOkay) {
        sack.NeedOkay = true;
        target.Flow.AwaitOkay(sack.Code, sack.Data.size(), platform::TickCount());
    }
    return &sack;
}

}  // namespace corvex
