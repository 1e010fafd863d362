// CSackAssembler: the pieces carts carry in, whole sacks out.
//
// A sender cuts sacks of the same code one after another, so the code alone
// names the sack a piece belongs to: a piece with the first-piece flag begins
// a sack, later pieces join the unfinished sack of their code, and the piece
// with the last-piece flag completes it. A later piece whose sack was never
// begun is dropped (kPieceWithoutSack). A completed sack comes out with its
// need-okay flag and its transport prefixes (bond list, origin) taken off.
//
// Bounds (each a refusal: the caller ends the pipe): a sack may not exceed
// the largest sack a peer may send (kMaxSackData + kMaxSackPrefix); at most
// kMaxPartialSacks sacks may be unfinished, holding at most the
// `partial_limit` given with each piece (lower before the session stands).
// A refusal is final: later pieces are refused with the same reason.
//
// Ownership: owns the unfinished sacks and one spare payload buffer that the
// next sack's data reuses. Thread: one thread at a time. Failure: no
// exceptions beyond allocation; refusals and drops by reason.
#pragma once
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/cart.h"
#include "engine/drop_reason.h"
#include "engine/sack.h"
#include "foundation/jar.h"

namespace corvex {

class CSackAssembler {
public:
    enum class TStatus { kPartial, kComplete, kDropped, kRefused };

    // Takes the piece of one cart. kComplete moves the whole sack into
    // `completed`; kDropped and kRefused name their rule in Reason().
    TStatus Take(const TCartView& cart, std::size_t partial_limit, std::unique_ptr<TSack>& completed);
    // The rule behind the last kDropped or kRefused.
    TDropReason Reason() const { return reason_; }

    // Keeps the memory of a delivered sack's payload for the next sack.
    void KeepSpare(TJar& used);

    std::size_t PartialSacks() const { return partial_.size(); }
    std::size_t PartialBytes() const { return partial_bytes_; }

private:
    TStatus Begin(const TCartView& cart, std::size_t partial_limit, std::unique_ptr<TSack>& completed);
    TStatus Join(const TCartView& cart, std::size_t partial_limit, std::unique_ptr<TSack>& completed);
    TStatus Drop(TDropReason reason);
    TStatus Refuse(TDropReason reason);
    TStatus Complete(std::unique_ptr<TSack> sack, std::uint8_t flags, std::unique_ptr<TSack>& completed);

    std::vector<std::unique_ptr<TSack>> partial_;
    std::size_t partial_bytes_ = 0;  // data bytes held in partial_
    TJar spare_;
    TDropReason reason_ = TDropReason::kNone;
    bool refused_ = false;
};

}  // namespace corvex
