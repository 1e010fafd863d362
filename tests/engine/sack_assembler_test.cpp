// The sack assembler alone: pieces joined by code, the transport prefixes,
// what is dropped and what refused, each bound checked to the byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/limits.h"
#include "engine/sack_assembler.h"

namespace corvex {
namespace {

using TStatus = CSackAssembler::TStatus;

// One cart as the test feeds it: flags, sack code and payload bytes.
struct Piece {
    std::uint8_t flags;
    std::int32_t code;
    std::string chunk;
};

// The view points into the piece's string, so the piece must live until Take returns. The last
// value is the whole cart's size, head plus payload.
TCartView View(const Piece& piece) {
    return {piece.flags, piece.code, reinterpret_cast<const std::uint8_t*>(piece.chunk.data()), piece.chunk.size(),
            kCartHeadSize + piece.chunk.size()};
}

// Four little-endian bytes; for example, Le32(8) is 08 00 00 00.
std::string Le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    StoreLe32(reinterpret_cast<std::uint8_t*>(bytes.data()), value);
    return bytes;
}

TEST(SackAssembler, PiecesJoinByCodeAndCompleteOnTheLast) {
    CSackAssembler assembler;
    // Sacks 1005 and 1006 interleave, and each piece joins the sack of its code. A sack completes
    // on its kCartLast piece, so completion follows the last pieces: 1006, then 1005, then 1007,
    // whose single empty piece carries both first and last.
    const Piece pieces[] = {{kCartFirst, 1005, "ab"}, {kCartFirst, 1006, "12"},    {0, 1005, "cd"},
                            {kCartLast, 1006, "3"},    {kCartLast | kCartNeedOkay, 1005, "e"},
                            {kCartFirst | kCartLast, 1007, ""}};
    std::vector<std::pair<std::int32_t, std::string>> done;
    std::vector<bool> okays;
    for (const Piece& piece : pieces) {
        std::unique_ptr<TSack> sack;
        const TStatus status = assembler.Take(View(piece), kMaxPartialBytes, sack);
        ASSERT_NE(status, TStatus::kRefused);
        if (status != TStatus::kComplete) continue;
        done.emplace_back(sack->Code, std::string(sack->Data.view()));
        // NeedOkay comes from the flag on the last piece, and only 1005's last piece has
        // kCartNeedOkay.
        okays.push_back(sack->NeedOkay);
    }
    EXPECT_EQ(done, (std::vector<std::pair<std::int32_t, std::string>>{{1006, "123"}, {1005, "abcde"}, {1007, ""}}));
    EXPECT_EQ(okays, (std::vector<bool>{false, true, false}));
    // Once every sack has been delivered, nothing unfinished is held.
    EXPECT_EQ(assembler.PartialSacks(), 0u);
    EXPECT_EQ(assembler.PartialBytes(), 0u);
}

TEST(SackAssembler, TransportPrefixesAreTakenOff) {
    CSackAssembler assembler;
    const std::string bonds = Le32(8) + Le32(5) + Le32(6);  // a block of two handles
    std::unique_ptr<TSack> sack;
    // The prefixes come off in this order: the bonds block, whose leading length 8 covers the two
    // 4-byte handles, then the 4-byte origin. What remains is the data.
    const Piece piece{kCartFirst | kCartLast | kCartBonds | kCartOrigin, 1003, bonds + Le32(42) + "rest"};
    ASSERT_EQ(assembler.Take(View(piece), kMaxPartialBytes, sack), TStatus::kComplete);
    EXPECT_EQ(sack->Bonds.view(), Le32(5) + Le32(6));
    EXPECT_EQ(sack->Origin, 42u);
    EXPECT_EQ(sack->Data.view(), "rest");
}

TEST(SackAssembler, APieceOfASackNeverBegunIsDroppedByName) {
    CSackAssembler assembler;
    // A middle or last piece for code 1003 with no first piece before it.
    for (std::uint8_t flags : {std::uint8_t{0}, std::uint8_t{kCartLast}}) {
        std::unique_ptr<TSack> sack;
        EXPECT_EQ(assembler.Take(View({flags, 1003, "xy"}), kMaxPartialBytes, sack), TStatus::kDropped);
        EXPECT_EQ(assembler.Reason(), TDropReason::kPieceWithoutSack);
        EXPECT_EQ(sack, nullptr);
    }
    std::unique_ptr<TSack> sack;
    // A drop leaves the assembler usable, so a whole sack with the same code still completes.
    EXPECT_EQ(assembler.Take(View({kCartFirst | kCartLast, 1003, "ok"}), kMaxPartialBytes, sack),
              TStatus::kComplete) << "a drop does not end the stream";
}

TEST(SackAssembler, BoundsRefuseByNameExactlyBeyondTheirLimit) {
    // The limit covers the bytes of unfinished sacks, summed over all codes. A sack delivered
    // whole is never counted.
    const std::size_t limit = 100;
    const struct {
        const char* name;
        std::vector<Piece> pieces;  // the last one is the piece checked
        TStatus status;
        TDropReason reason;
    } cases[] = {
        {"unfinished bytes at the limit", {{kCartFirst, 1, std::string(60, 'a')}, {0, 1, std::string(40, 'b')}},
         TStatus::kPartial, TDropReason::kNone},
        {"unfinished bytes one over", {{kCartFirst, 1, std::string(60, 'a')}, {0, 1, std::string(41, 'b')}},
         TStatus::kRefused, TDropReason::kPartialBytesTooLarge},
        {"a new sack one over", {{kCartFirst, 1, std::string(60, 'a')}, {kCartFirst, 2, std::string(41, 'b')}},
         TStatus::kRefused, TDropReason::kPartialBytesTooLarge},
        {"a whole sack larger than the limit", {{kCartFirst | kCartLast, 1, std::string(500, 'a')}},
         TStatus::kComplete, TDropReason::kNone},
        {"the last piece one over", {{kCartFirst, 1, std::string(60, 'a')}, {kCartLast, 1, std::string(41, 'b')}},
         TStatus::kRefused, TDropReason::kPartialBytesTooLarge},
    };
    // 60 + 40 = 100 stays partial. 60 + 41 = 101 is refused, whether the 41 bytes start a new code
    // or form a last piece that would finish the sack. A 500-byte sack in one piece passes.
    for (const auto& c : cases) {
        CSackAssembler assembler;
        // Starts as partial only so the variable has a value; each Take overwrites it.
        TStatus status = TStatus::kPartial;
        for (const Piece& piece : c.pieces) {
            std::unique_ptr<TSack> sack;
            status = assembler.Take(View(piece), limit, sack);
        }
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(assembler.Reason(), c.reason) << c.name;
        // Refused bytes are not kept, so the count stays within the limit even after a refusal.
        EXPECT_LE(assembler.PartialBytes(), limit) << c.name;
    }
}

TEST(SackAssembler, UnfinishedSacksAreBoundedInNumber) {
    CSackAssembler assembler;
    std::unique_ptr<TSack> sack;
    // Fills the unfinished sacks up to kMaxPartialSacks, using distinct codes from 2000.
    for (std::size_t i = 0; i < kMaxPartialSacks; ++i)
        ASSERT_EQ(assembler.Take(View({kCartFirst, static_cast<std::int32_t>(2000 + i), "p"}), kMaxPartialBytes, sack),
                  TStatus::kPartial);
    EXPECT_EQ(assembler.Take(View({kCartFirst | kCartLast, 9, "whole"}), kMaxPartialBytes, sack), TStatus::kComplete)
        << "a sack in one piece holds nothing unfinished";
    // One more first piece beyond the cap is refused, with its reason named.
    EXPECT_EQ(assembler.Take(View({kCartFirst, 5000, "p"}), kMaxPartialBytes, sack), TStatus::kRefused);
    EXPECT_EQ(assembler.Reason(), TDropReason::kTooManyPartialSacks);
    // Even a last piece that would finish sack 2000 and free a slot is refused once the assembler
    // has refused.
    EXPECT_EQ(assembler.Take(View({kCartLast, 2000, "p"}), kMaxPartialBytes, sack), TStatus::kRefused)
        << "a refusal is final";
}

TEST(SackAssembler, ASackIsBoundedByTheLargestSackAPeerMaySend) {
    // The bound is the largest data plus the largest transport prefix. Take gets SIZE_MAX as its
    // partial limit, so only this bound can apply.
    const std::size_t largest = kMaxSackData + kMaxSackPrefix;
    const std::string big(largest, 'q');
    const struct {
        const char* name;
        std::size_t first, second;
        TStatus status;
    } cases[] = {
        {"one piece at the bound", largest, 0, TStatus::kComplete},
        {"two pieces at the bound", largest - 1, 1, TStatus::kComplete},
        {"two pieces one over", largest, 1, TStatus::kRefused},
    };
    for (const auto& c : cases) {
        CSackAssembler assembler;
        std::unique_ptr<TSack> sack;
        const bool one_piece = c.second == 0;
        const Piece first{static_cast<std::uint8_t>(kCartFirst | (one_piece ? kCartLast : 0)), 3, big.substr(0, c.first)};
        // Bytes from every piece count toward the sack: largest - 1 plus 1 is exactly at the
        // bound, while largest plus 1 is one over.
        TStatus status = assembler.Take(View(first), SIZE_MAX, sack);
        if (!one_piece) status = assembler.Take(View({kCartLast, 3, big.substr(0, c.second)}), SIZE_MAX, sack);
        EXPECT_EQ(status, c.status) << c.name;
        if (status == TStatus::kRefused) {
            EXPECT_EQ(assembler.Reason(), TDropReason::kSackTooLarge) << c.name;
        } else {
            ASSERT_NE(sack, nullptr) << c.name;
            EXPECT_EQ(sack->Data.size(), c.first + c.second) << c.name;
        }
    }
    CSackAssembler assembler;
    std::unique_ptr<TSack> sack;
    const std::string over(largest + 1, 'q');
    // One byte over in a single piece is refused for the same reason.
    EXPECT_EQ(assembler.Take(View({kCartFirst | kCartLast, 3, over}), SIZE_MAX, sack), TStatus::kRefused);
    EXPECT_EQ(assembler.Reason(), TDropReason::kSackTooLarge);
}

TEST(SackAssembler, TheNextSackReusesTheMemoryOfADeliveredOne) {
    CSackAssembler assembler;
    std::unique_ptr<TSack> sack;
    ASSERT_EQ(assembler.Take(View({kCartFirst | kCartLast, 3, std::string(5000, 'm')}), kMaxPartialBytes, sack),
              TStatus::kComplete);
    const std::uint8_t* memory = sack->Data.data();
    // KeepSpare takes back the delivered data buffer. The next Take builds its sack in that
    // memory, even though "small" needs far less than the 5000 bytes.
    assembler.KeepSpare(sack->Data);
    std::unique_ptr<TSack> next;
    ASSERT_EQ(assembler.Take(View({kCartFirst | kCartLast, 3, "small"}), kMaxPartialBytes, next), TStatus::kComplete);
    EXPECT_EQ(next->Data.data(), memory);
    EXPECT_EQ(next->Data.view(), "small");
}

}  // namespace
}  // namespace corvex
