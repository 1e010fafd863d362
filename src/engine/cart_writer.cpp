/*
 * Turns queued sacks into carts for the byte stream. Post puts a sack at the queue's end, or
 * behind its code's chain through tails_ when that code already waits. Cut walks the queue newest
 * first and cuts one piece of each sack from a shared room budget. A sack cut whole leaves a null
 * that is erased after the pass, and its chained successor joins the queue's end. Engine sack
 * bytes are charged at Post and released at Finished.
 */
#include "engine/cart_writer.h"

#include <algorithm>

#include "engine/cart.h"
#include "engine/limits.h"
#include "engine/spare_jar.h"

namespace corvex {

namespace {

// Only chain heads are looked at; a chain holds a single code, so its head decides.
bool HandshakeSackQueued(const std::vector<std::unique_ptr<TSack>>& queue) {
    return std::any_of(queue.begin(), queue.end(), [](const auto& sack) { return IsHandshakeCode(sack->Code); });
}

// The payload as the carts carry it: encrypted (codes above 21, when the pipe
// has a cipher), then the bond list and the origin in front.
void TransformPayload(TSack& sack, CAES* cipher) {
    // Encryption runs first, so the bond list and origin stay in clear in front of the ciphertext;
    // an empty payload is not handed to the cipher.
    if (sack.Code > kLastClearSackCode && cipher != nullptr && !sack.Data.empty()) cipher->EncryptJar(sack.Data);
    if (!sack.Bonds.empty()) {
        TJar framed;
        JarPutBlock(framed, sack.Bonds);
        JarAppend(framed, sack.Data);
        sack.Data = std::move(framed);
    }
    // The origin is framed last and so ends up first: origin, bond block, payload.
    if (sack.Origin != 0) {
        TJar framed = JarFromInteger(static_cast<std::int32_t>(sack.Origin));
        JarAppend(framed, sack.Data);
        sack.Data = std::move(framed);
    }
}

// A sack that fits one cart also gets kCartFirst from CutOne: a plain one has flags 2|4 = 6.
std::uint8_t LastPieceFlags(const TSack& sack) {
    std::uint8_t flags = kCartLast;
    if (!sack.Bonds.empty()) flags |= kCartBonds;
    if (sack.Origin != 0) flags |= kCartOrigin;
    if (sack.NeedOkay) flags |= kCartNeedOkay;
    return flags;
}

}  // namespace

TSack& CCartWriter::Post(std::int32_t code, TJar data) {
    auto sack = std::make_unique<TSack>();
    sack->Code = code;
    sack->Data = std::move(data);
    // Only engine sacks are charged, head plus payload: 13 + 100 = 113 bytes toward HoldsTooMuch.
    if (code < kUserSackCodeOffset) {
        sack->Charged = kCartHeadSize + sack->Data.size();
        engine_bytes_ += sack->Charged;
    }
    TSack& posted = *sack;
    // operator[] inserts a null tail for a code not seen before; a null means the sack starts a
    // new queue entry.
    TSack*& tail = tails_[code];
    if (tail != nullptr) {
        tail->Next = std::move(sack);
    } else {
        queue_.push_back(std::move(sack));
    }
    tail = &posted;
    return posted;
}

std::size_t CCartWriter::Cut(std::int64_t room, CAES* cipher, TJar& out) {
    // Decided once per Cut, so a handshake sack that finishes in this pass still holds packets
    // back until the next Cut.
    const bool hold_packets = HandshakeSackQueued(queue_);
    std::vector<std::unique_ptr<TSack>> successors;
    std::size_t cut = 0;
    bool any_finished = false;
    // Finished entries become null instead of being erased, so the indices stay valid during the
    // loop.
    for (std::size_t i = queue_.size(); i-- > 0;) {
        if (hold_packets && queue_[i]->Code >= kUserSackCodeOffset) continue;
        cut += CutOne(i, room, cipher, out, successors);
        any_finished = any_finished || queue_[i] == nullptr;
    }
    if (any_finished) std::erase(queue_, nullptr);
    // Chained sacks enter the queue at its end, for the next Cut.
    for (auto& next : successors) queue_.push_back(std::move(next));
    return cut;
}

std::size_t CCartWriter::CutOne(std::size_t index, std::int64_t& room, CAES* cipher, TJar& out,
                                std::vector<std::unique_ptr<TSack>>& successors) {
    TSack& sack = *queue_[index];
    // Room is shared: with 100, a sack with 70 left takes 70, the next takes 30, and the one after
    // still gets 4.
    room = std::max<std::int64_t>(room, 4);
    std::uint8_t flags = 0;
    // Loaded 0 marks the first piece: the payload is transformed once, and Data.size() below is
    // the transformed size.
    if (sack.Loaded == 0) {
        flags = kCartFirst;
        TransformPayload(sack, cipher);
    }
    // A sack with no payload, bonds or origin goes as one cart with a 0-byte chunk, flagged first
    // and last.
    const std::size_t remaining = sack.Data.size() - sack.Loaded;
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(
        {static_cast<std::int64_t>(remaining), room, static_cast<std::int64_t>(kMaxCartChunk)}));
    room -= static_cast<std::int64_t>(chunk);
    const std::uint8_t* piece = sack.Data.data() + sack.Loaded;
    sack.Loaded += static_cast<std::uint32_t>(chunk);
    const bool last = sack.Loaded == sack.Data.size();
    if (last) flags |= LastPieceFlags(sack);
    AppendCart(out, flags, sack.Code, piece, chunk);
    // Finished must follow AppendCart, because piece points into sack.Data, which Finished hands
    // to the spare buffer.
    if (last) Finished(index, successors);
    return kCartHeadSize + chunk;
}

void CCartWriter::Finished(std::size_t index, std::vector<std::unique_ptr<TSack>>& successors) {
    TSack& sack = *queue_[index];
    // min keeps the count from wrapping below zero.
    engine_bytes_ -= std::min(engine_bytes_, sack.Charged);
    if (sack.Next) {
        successors.push_back(std::move(sack.Next));
    } else {
        // While the chain goes on, the tail still points at a chained sack, so a later Post of
        // this code keeps chaining.
        tails_.erase(sack.Code);  // the last of its code
    }
    KeepSpareJar(spare_, sack.Data);
    queue_[index].reset();
}

// The spare buffer is kept.
void CCartWriter::Clear() {
    queue_.clear();
    tails_.clear();
    engine_bytes_ = 0;
}

bool CCartWriter::HoldsTooMuch() const { return engine_bytes_ > kMaxQueuedEngineBytes; }

TJar CCartWriter::TakeSpare() { return TakeJar(spare_); }

}  // namespace corvex
