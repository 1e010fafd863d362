// The cart writer alone: which carts one Cut makes of the queued sacks, byte
// counts, chaining, and the bound on the engine's own queued bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/caes.h"
#include "engine/cart.h"
#include "engine/cart_writer.h"
#include "engine/limits.h"

namespace corvex {
namespace {

// One decoded cart: its flag byte, its code and the length of its chunk. The defaulted equality
// lets whole vectors of carts be compared in one expectation.
struct Cut {
    std::uint8_t flags;
    std::int32_t code;
    std::size_t chunk;
    friend bool operator==(const Cut&, const Cut&) = default;
};

// Walks a written stream cart by cart, reading the flags at offset 4, a little-endian length at 5
// and the code at 9. It stops once fewer than kCartHeadSize bytes remain, so a partial head at the
// end is ignored.
std::vector<Cut> Carts(const TJar& stream) {
    std::vector<Cut> carts;
    for (std::size_t at = 0; at + kCartHeadSize <= stream.size();) {
        const std::uint32_t length = LoadLe32(stream.data() + at + 5);
        // The length counts the four code bytes as well as the chunk, so a length of 34 gives a
        // 30-byte chunk.
        carts.push_back({stream[at + 4], static_cast<std::int32_t>(LoadLe32(stream.data() + at + 9)), length - 4});
        // The next cart starts after the prefix plus the whole counted length.
        at += kCartPrefixSize + length;
    }
    return carts;
}

TJar Filled(std::size_t count) { return TJar(std::string(count, 'f')); }

TEST(CartWriter, OneCutGivesEverySackACartNewestFirstWithinTheRoom) {
    const struct {
        const char* name;
        std::int64_t room;
        std::vector<Cut> expected;
    } cases[] = {
        // The newest sack is served first and takes what it needs.
        {"room for all", 1000, {{kCartFirst | kCartLast, 1002, 30}, {kCartFirst | kCartLast, 1001, 100}}},
        {"room for the newest", 40, {{kCartFirst | kCartLast, 1002, 30}, {kCartFirst, 1001, 10}}},
        // Without room every sack still moves four bytes.
        {"no room", 0, {{kCartFirst, 1002, 4}, {kCartFirst, 1001, 4}}},
        {"negative room", -5000, {{kCartFirst, 1002, 4}, {kCartFirst, 1001, 4}}},
    };
    // Each case gets a fresh writer with 1001 (100 bytes) posted before 1002 (30 bytes). With room
    // 40, 1002 takes its 30 and leaves 10 for 1001, which is marked first but not last.
    for (const auto& c : cases) {
        CCartWriter writer;
        writer.Post(1001, Filled(100));
        writer.Post(1002, Filled(30));
        TJar out;
        const std::size_t cut = writer.Cut(c.room, nullptr, out);
        EXPECT_EQ(Carts(out), c.expected) << c.name;
        // Cut returns exactly the number of bytes it appended to out.
        EXPECT_EQ(cut, out.size()) << c.name;
    }
}

TEST(CartWriter, NoCartCarriesMoreThanTheLargestChunkWhateverTheRoom) {
    CCartWriter writer;
    writer.Post(1001, Filled(kMaxCartChunk + 10));
    TJar out;
    // A room of 2^50 far exceeds kMaxCartChunk, so the chunk cap splits the sack: kMaxCartChunk
    // bytes in this call, then the remaining 10 marked last.
    writer.Cut(std::int64_t{1} << 50, nullptr, out);
    EXPECT_EQ(Carts(out), (std::vector<Cut>{{kCartFirst, 1001, kMaxCartChunk}}));
    out.clear();
    writer.Cut(std::int64_t{1} << 50, nullptr, out);
    EXPECT_EQ(Carts(out), (std::vector<Cut>{{kCartLast, 1001, 10}}));
    EXPECT_TRUE(writer.Empty());
}

TEST(CartWriter, SameCodeSacksFollowEachOtherAndTheLastPieceCarriesTheFlags) {
    CCartWriter writer;
    writer.Post(1005, Filled(6));
    // Post returns the queued sack, so NeedOkay can be set after posting. A second sack of the
    // same code chains behind the first, leaving one head in Queued.
    TSack& second = writer.Post(1005, Filled(2));
    second.NeedOkay = true;
    EXPECT_EQ(writer.Queued().size(), 1u);
    std::vector<Cut> carts;
    // With a room of 4 per call, the 6-byte sack goes out as 4 bytes, then 2 bytes marked last,
    // and then the chained 2-byte sack goes whole. At most four calls are made, so a writer that
    // never empties cannot hang the test.
    for (int call = 0; call < 4 && !writer.Empty(); ++call) {
        TJar out;
        writer.Cut(4, nullptr, out);
        for (const Cut& cart : Carts(out)) carts.push_back(cart);
    }
    EXPECT_EQ(carts, (std::vector<Cut>{{kCartFirst, 1005, 4},
                                       {kCartLast, 1005, 2},
                                       {kCartFirst | kCartLast | kCartNeedOkay, 1005, 2}}));
}

TEST(CartWriter, PacketsWaitWhileAHandshakeSackIsQueued) {
    CCartWriter writer;
    writer.Post(23, Filled(10));
    writer.Post(1001, Filled(1));
    writer.Post(-1004, TJar());  // an okay is the engine's own: it goes
    TJar out;
    // Room 1000 would fit every sack, yet 1001 is held back until the second Cut.
    writer.Cut(1000, nullptr, out);
    EXPECT_EQ(Carts(out), (std::vector<Cut>{{kCartFirst | kCartLast, -1004, 0}, {kCartFirst | kCartLast, 23, 10}}));
    out.clear();
    writer.Cut(1000, nullptr, out);
    EXPECT_EQ(Carts(out), (std::vector<Cut>{{kCartFirst | kCartLast, 1001, 1}}));
}

TEST(CartWriter, OnlyCodesAbove21AreEncryptedAndOnlyWithACipher) {
    const std::unique_ptr<CAES> cipher = CAES::Create("secret");
    const struct {
        std::int32_t code;
        CAES* cipher;
        std::size_t payload;
        bool encrypted;
    } cases[] = {{21, cipher.get(), 20, false}, {22, cipher.get(), 20, true}, {1005, cipher.get(), 20, true},
                 {1005, nullptr, 20, false},   {1005, cipher.get(), 0, false}, {-1005, cipher.get(), 20, false}};
    for (const auto& c : cases) {
        CCartWriter writer;
        const TJar payload = Filled(c.payload);
        writer.Post(c.code, payload);
        TJar out;
        writer.Cut(1000, c.cipher, out);
        // Everything after the single cart head is the chunk. Encrypted cases are decrypted with a
        // new cipher from the same key to show they round-trip.
        const TJar chunk(out.data() + kCartHeadSize, out.size() - kCartHeadSize);
        EXPECT_EQ(!(chunk == payload), c.encrypted) << c.code;
        if (!c.encrypted) continue;
        TJar frame = chunk;
        EXPECT_TRUE(CAES::Create("secret")->DecryptJar(frame));
        EXPECT_EQ(frame, payload);
    }
}

TEST(CartWriter, TheEnginesOwnQueuedBytesAreBoundedAndGivenBackWhenCut) {
    CCartWriter writer;
    writer.Post(1001, Filled(2 * kMaxQueuedEngineBytes));
    EXPECT_EQ(writer.QueuedEngineBytes(), 0u) << "the host's packets do not count";
    // This payload is the bound minus one head, and the count reaches exactly the bound, so each
    // engine sack also counts a cart head. The empty -1002 sack adds one more head and goes over.
    writer.Post(-1001, Filled(kMaxQueuedEngineBytes - kCartHeadSize));
    EXPECT_EQ(writer.QueuedEngineBytes(), kMaxQueuedEngineBytes);
    EXPECT_FALSE(writer.HoldsTooMuch()) << "at the bound";
    writer.Post(-1002, TJar());
    EXPECT_TRUE(writer.HoldsTooMuch()) << "one cart head over";
    // Cuts with a large room until every engine byte has been given back.
    while (writer.QueuedEngineBytes() != 0) {
        TJar out;
        writer.Cut(std::int64_t{1} << 30, nullptr, out);
    }
    EXPECT_FALSE(writer.HoldsTooMuch());
}

TEST(CartWriter, TheMemoryOfASackCutWholeIsKeptForTheNextPacket) {
    CCartWriter writer;
    TJar payload = Filled(5000);
    const std::uint8_t* memory = payload.data();
    writer.Post(1001, std::move(payload));
    TJar out;
    // The 5000-byte sack fits whole in 10000, so TakeSpare hands back its buffer, emptied but at
    // the same address.
    writer.Cut(10000, nullptr, out);
    TJar spare = writer.TakeSpare();
    EXPECT_TRUE(spare.empty());
    EXPECT_EQ(spare.data(), memory);
}

}  // namespace
}  // namespace corvex
