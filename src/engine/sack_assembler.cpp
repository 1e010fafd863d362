/*
 * Reassembles sacks from cart pieces: Take sends each piece by its first-piece flag either to
 * Begin, which starts a sack, or to Join, which appends to the newest unfinished sack of that
 * code. Both check the bounds before copying any bytes, so a refused piece leaves the held data as
 * it was. Complete copies the need-okay flag and strips the prefixes. Drop and Refuse both record
 * the reason, but only Refuse sets refused_. The jar handed back through KeepSpare becomes the
 * data of the next sack that Begin creates.
 */
#include "engine/sack_assembler.h"

#include "engine/limits.h"
#include "engine/spare_jar.h"

namespace corvex {

namespace {

// A whole sack's data, prefixes included, may reach this many bytes; Begin and Join both check
// against it.
constexpr std::size_t kMaxSackBytes = kMaxSackData + kMaxSackPrefix;

// Takes the transport prefixes off a complete sack's data: the bond list
// first, then the origin.
void TakePrefixes(TSack& sack, std::uint8_t flags) {
    if ((flags & kCartBonds) != 0) sack.Bonds = JarTakeBlock(sack.Data);
    if ((flags & kCartOrigin) != 0) sack.Origin = static_cast<std::uint32_t>(JarTakeInteger(sack.Data));
}

}  // namespace

CSackAssembler::TStatus CSackAssembler::Take(const TCartView& cart, std::size_t partial_limit,
                                             std::unique_ptr<TSack>& completed) {
    if (refused_) return TStatus::kRefused;
    return (cart.flags & kCartFirst) != 0 ? Begin(cart, partial_limit, completed)
                                          : Join(cart, partial_limit, completed);
}

CSackAssembler::TStatus CSackAssembler::Begin(const TCartView& cart, std::size_t partial_limit,
                                              std::unique_ptr<TSack>& completed) {
    const bool last = (cart.flags & kCartLast) != 0;
    if (cart.chunk_size > kMaxSackBytes) return Refuse(TDropReason::kSackTooLarge);
    // A sack carried by a single cart (first and last flag together) is never held, so only sacks
    // of several pieces count toward the partial bounds.
    if (!last && partial_.size() >= kMaxPartialSacks) return Refuse(TDropReason::kTooManyPartialSacks);
    if (!last && partial_bytes_ + cart.chunk_size > partial_limit)
        return Refuse(TDropReason::kPartialBytesTooLarge);
    auto sack = std::make_unique<TSack>();
    sack->Code = cart.code;
    // TakeJar leaves spare_ empty, so the reused buffer starts with no stale bytes, and a second
    // Begin before KeepSpare gets an empty jar.
    sack->Data = TakeJar(spare_);
    sack->Data.append(cart.chunk, cart.chunk_size);
    if (last) return Complete(std::move(sack), cart.flags, completed);
    partial_bytes_ += cart.chunk_size;
    partial_.push_back(std::move(sack));
    return TStatus::kPartial;
}

CSackAssembler::TStatus CSackAssembler::Join(const TCartView& cart, std::size_t partial_limit,
                                             std::unique_ptr<TSack>& completed) {
    // The newest sack of the code: an older one of the same code cannot be
    // unfinished, since the sender cuts them one after another.
    auto found = partial_.end();
    for (auto it = partial_.end(); it != partial_.begin();) {
        --it;
        if ((*it)->Code == cart.code) {
            found = it;
            break;
        }
    }
    if (found == partial_.end()) return Drop(TDropReason::kPieceWithoutSack);
    TSack& partial = **found;
    if (partial.Data.size() + cart.chunk_size > kMaxSackBytes) return Refuse(TDropReason::kSackTooLarge);
    if (partial_bytes_ + cart.chunk_size > partial_limit) return Refuse(TDropReason::kPartialBytesTooLarge);
    partial.Data.append(cart.chunk, cart.chunk_size);
    partial_bytes_ += cart.chunk_size;
    if ((cart.flags & kCartLast) == 0) return TStatus::kPartial;
    // Data holds exactly the chunks that were counted in, so this gives back the sack's whole
    // share: a 100-byte first piece and a 50-byte last piece raise the count to 150, and this line
    // brings it back to 0.
    partial_bytes_ -= partial.Data.size();
    std::unique_ptr<TSack> sack = std::move(*found);
    partial_.erase(found);
    return Complete(std::move(sack), cart.flags, completed);
}

CSackAssembler::TStatus CSackAssembler::Complete(std::unique_ptr<TSack> sack, std::uint8_t flags,
                                                 std::unique_ptr<TSack>& completed) {
    sack->NeedOkay = (flags & kCartNeedOkay) != 0;
    TakePrefixes(*sack, flags);
    completed = std::move(sack);
    return TStatus::kComplete;
}

CSackAssembler::TStatus CSackAssembler::Drop(TDropReason reason) {
    reason_ = reason;
    return TStatus::kDropped;
}

CSackAssembler::TStatus CSackAssembler::Refuse(TDropReason reason) {
    reason_ = reason;
    refused_ = true;
    return TStatus::kRefused;
}

void CSackAssembler::KeepSpare(TJar& used) { KeepSpareJar(spare_, used); }

}  // namespace corvex
