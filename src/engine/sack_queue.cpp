// Queuing sacks for sending. Sacks with the same code are chained, so their
// pieces never interleave: the receiver joins pieces by code alone.
#include "engine/cart.h"
#include "engine/limits.h"
#include "engine/mill.h"
#include "foundation/errors.h"

namespace corvex {

TSack& CPipe::PostSack(std::int32_t code, TJar data) {
    auto sack = std::make_unique<TSack>();
    sack->Code = code;
    sack->Data = std::move(data);
    if (code < kUserSackCodeOffset) {
        sack->Charged = kCartHeadSize + sack->Data.size();
        QueuedEngineBytes += sack->Charged;
    }
    TSack& posted = *sack;
    TSack*& tail = SendTails[code];
    if (tail != nullptr) {
        tail->Next = std::move(sack);
    } else {
        SendQueue.push_back(std::move(sack));
    }
    tail = &posted;
    return posted;
}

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
        LastError = kInvalidData;
        return nullptr;
    }
    TSack& sack = target.PostSack(code + kUserSackCodeOffset, TakeJar(target.BuildBuffer));
    // The next packet's fields go into the memory of one already cut.
    target.BuildBuffer = TakeJar(target.SpareOutJar);
    if (needOkay) {
        sack.NeedOkay = true;
        target.RecordOkay(sack);  // flow control's okay record (okay.cpp)
    }
    return &sack;
}

}  // namespace corvex
