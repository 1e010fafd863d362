// The receiving side of a pipe without its socket: arbitrary bytes through the
// cart reader into the sack assembler, cut into receives of a size the input
// chooses. Checks what a peer must never get: memory beyond the bounds, a
// stream that goes on after a refusal, a sack larger than the largest, and
// carts that depend on how the receives cut the stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/cart_reader.h"
#include "engine/limits.h"
#include "engine/sack_assembler.h"

using namespace corvex;

namespace {

struct Outcome {
    std::vector<std::pair<std::int32_t, TJar>> sacks;
    TDropReason refusal = TDropReason::kNone;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

Outcome Run(const std::uint8_t* data, std::size_t size, std::size_t step, const TCartLimits& limits,
            std::size_t partial_limit) {
    CCartReader reader;
    CSackAssembler assembler;
    Outcome outcome;
    for (std::size_t at = 0; at < size && outcome.refusal == TDropReason::kNone; at += step) {
        const std::size_t count = std::min(step, size - at);
        reader.Append(data + at, count);
        TCartView cart;
        CCartReader::TStatus status;
        while ((status = reader.Next(limits, cart)) == CCartReader::TStatus::kCart) {
            Check(cart.chunk_size + 4 <= limits.max_cart_length);
            std::unique_ptr<TSack> sack;
            const CSackAssembler::TStatus taken = assembler.Take(cart, partial_limit, sack);
            reader.Consume();
            Check(assembler.PartialBytes() <= partial_limit);
            Check(assembler.PartialSacks() <= kMaxPartialSacks);
            if (taken == CSackAssembler::TStatus::kRefused) {
                outcome.refusal = assembler.Reason();
                break;
            }
            if (taken == CSackAssembler::TStatus::kComplete) {
                Check(sack->Data.size() <= kMaxSackData + kMaxSackPrefix);
                outcome.sacks.emplace_back(sack->Code, sack->Data);
                assembler.KeepSpare(sack->Data);
            }
        }
        if (status == CCartReader::TStatus::kRefused) {
            outcome.refusal = reader.Refusal();
            TCartView after;
            Check(reader.Next(limits, after) == CCartReader::TStatus::kRefused);
        }
        // Held: at most one cart and what follows it in this receive, or three
        // bytes of a possible marker.
        Check(reader.HeldBytes() <= kCartPrefixSize + limits.max_cart_length + count);
        // Below the bound while the stream stands (the scan that crosses it
        // refuses the stream).
        if (outcome.refusal == TDropReason::kNone)
            Check(reader.BytesWithoutMarker() <= limits.max_bytes_without_marker);
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte picks the bounds (tight ones reach every rule with small
    // inputs) and how the second run cuts the stream.
    const bool tight = (data[0] & 1) != 0;
    const TCartLimits limits = tight ? TCartLimits{40, 60} : TCartLimits{kMaxHandshakeCartLength, kMaxHandshakeBytesWithoutMarker};
    const std::size_t partial_limit = tight ? 100 : kMaxHandshakePartialBytes;
    const std::size_t step = 1 + (data[0] >> 1);
    const Outcome whole = Run(data + 1, size - 1, size - 1, limits, partial_limit);
    const Outcome cut = Run(data + 1, size - 1, step, limits, partial_limit);
    // How the receives cut the stream changes nothing, except that up to three
    // bytes before a marker may count toward the garbage bound while the next
    // receive is awaited: a stream at that bound may then end a little earlier
    // (fewer sacks, the same ones) in one of the runs.
    const bool near_garbage_bound = whole.refusal == TDropReason::kNoMarkerWithinBound ||
                                    cut.refusal == TDropReason::kNoMarkerWithinBound;
    if (!near_garbage_bound) {
        Check(whole.refusal == cut.refusal && whole.sacks == cut.sacks);
    } else {
        const Outcome& shorter = whole.sacks.size() <= cut.sacks.size() ? whole : cut;
        const Outcome& longer = &shorter == &whole ? cut : whole;
        Check(std::equal(shorter.sacks.begin(), shorter.sacks.end(), longer.sacks.begin()));
    }
    return 0;
}
