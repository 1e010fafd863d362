// Reassembly: pieces are joined to the partial sack of the same code (the
// sender cuts same-code sacks one after another, so the code identifies the
// sack). A complete sack goes to the engine's delivery queue; it is decrypted
// when it is delivered (ShipSack), with the cipher the pipe has then.
#include "engine/cart.h"
#include "engine/limits.h"
#include "engine/mill.h"
#include "foundation/errors.h"

namespace corvex {

namespace {

constexpr std::size_t kMaxSackBytes = kMaxSackData + kMaxSackPrefix;

// Takes the transport prefixes off a complete sack's data: the bond list
// first, then the origin.
void TakePrefixes(TSack& sack, std::uint8_t flags) {
    if ((flags & kCartBonds) != 0) sack.Bonds = JarTakeBlock(sack.Data);
    if ((flags & kCartOrigin) != 0) sack.Origin = static_cast<std::uint32_t>(JarTakeInteger(sack.Data));
}

}  // namespace

bool CPipe::PullSack(const std::uint8_t* body, std::size_t length, std::uint8_t flags) {
    const auto code = static_cast<std::int32_t>(LoadLe32(body));
    const std::uint8_t* piece = body + 4;
    const std::size_t piece_size = length - 4;
    const bool last = (flags & kCartLast) != 0;
    const std::size_t partial_limit = State == kPipeEstablished ? kMaxPartialBytes : kMaxHandshakePartialBytes;
    std::unique_ptr<TSack> sack;

    if ((flags & kCartFirst) != 0) {
        if (piece_size > kMaxSackBytes || (!last && (PartialSacks.size() >= kMaxPartialSacks ||
                                                     PartialBytes + piece_size > partial_limit))) {
            Refuse(kInvalidData);
            return false;
        }
        sack = std::make_unique<TSack>();
        sack->Code = code;
        sack->Data = TakeJar(SpareInJar);
        sack->Data.append(piece, piece_size);
        if (!last) {
            PartialBytes += piece_size;
            PartialSacks.push_back(std::move(sack));
            return false;
        }
    } else {
        auto found = PartialSacks.end();
        for (auto it = PartialSacks.end(); it != PartialSacks.begin();) {
            --it;
            if ((*it)->Code == code) {
                found = it;
                break;
            }
        }
        if (found == PartialSacks.end()) return false;  // no sack to join: dropped
        TSack& partial = **found;
        if (partial.Data.size() + piece_size > kMaxSackBytes || PartialBytes + piece_size > partial_limit) {
            Refuse(kInvalidData);
            return false;
        }
        partial.Data.append(piece, piece_size);
        PartialBytes += piece_size;
        if (!last) return false;
        PartialBytes -= partial.Data.size();
        sack = std::move(*found);
        PartialSacks.erase(found);
    }

    sack->NeedOkay = (flags & kCartNeedOkay) != 0;
    TakePrefixes(*sack, flags);
    Mill.QueueDelivery(Handle, std::move(sack));
    return true;
}

}  // namespace corvex
