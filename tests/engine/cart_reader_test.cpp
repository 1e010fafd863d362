// The cart reader alone, on plain buffers: which carts come out of which
// bytes, where it resynchronises, and which rule refuses a stream, with each
// bound checked to the byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/cart_reader.h"
#include "raw_peer.h"

namespace corvex {
namespace {

using testing::RawCartBytes;

// The first bound is the largest cart length, the second the most bytes without a marker. Length
// 64 passes and 65 is refused; 100 garbage bytes pass and 101 are refused.
constexpr TCartLimits kLimits{64, 100};

struct Found {
    std::uint8_t flags;
    std::int32_t code;
    std::string chunk;
    friend bool operator==(const Found&, const Found&) = default;
};

TJar Text(std::string_view text) { return TJar(text); }

TJar Concat(std::initializer_list<TJar> parts) {
    TJar all;
    for (const TJar& part : parts) all.append(part.data(), part.size());
    return all;
}

// Feeds `stream` in pieces of `step` bytes, taking every cart as soon as it
// is whole; gives the carts and the last status.
std::vector<Found> Read(CCartReader& reader, const TJar& stream, std::size_t step, const TCartLimits& limits,
                        CCartReader::TStatus& last) {
    std::vector<Found> found;
    // Starts at kNeedMore, which is what an empty stream reports.
    last = CCartReader::TStatus::kNeedMore;
    for (std::size_t at = 0; at < stream.size(); at += step) {
        reader.Append(stream.data() + at, std::min(step, stream.size() - at));
        TCartView cart;
        // Next does not move past a cart by itself, so Consume must follow each one. Without it
        // the same cart comes back, as the changed bounds further down show.
        while ((last = reader.Next(limits, cart)) == CCartReader::TStatus::kCart) {
            found.push_back({cart.flags, cart.code, std::string(reinterpret_cast<const char*>(cart.chunk), cart.chunk_size)});
            EXPECT_EQ(cart.wire_size, kCartHeadSize + cart.chunk_size);
            reader.Consume();
        }
        // After a refusal no further bytes are appended.
        if (last == CCartReader::TStatus::kRefused) break;
    }
    return found;
}

TEST(CartReader, CartsComeOutWholeWhateverTheReceivesCutThem) {
    const TJar stream = Concat({RawCartBytes(kCartFirst, 1003, Text("abc")), Text("garbage I IT ITR"),
                                RawCartBytes(kCartLast | kCartNeedOkay, -7, Text("")),
                                RawCartBytes(kCartFirst | kCartLast, 0x7FFFFFFF, Text(std::string(51, 'z')))});
    const std::vector<Found> expected = {{kCartFirst, 1003, "abc"},
                                         {kCartLast | kCartNeedOkay, -7, ""},
                                         {kCartFirst | kCartLast, 0x7FFFFFFF, std::string(51, 'z')}};
    // Steps of 1, 2, 5 and 13 bytes cut the marker, head and chunk at many positions, and the last
    // step gives the whole stream at once. Each must yield the same three carts, negative and
    // largest codes included.
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{13}, stream.size()}) {
        CCartReader reader;
        CCartReader::TStatus last;
        EXPECT_EQ(Read(reader, stream, step, kLimits, last), expected) << "step " << step;
        EXPECT_EQ(last, CCartReader::TStatus::kNeedMore);
        EXPECT_EQ(reader.HeldBytes(), 0u);
        EXPECT_EQ(reader.Refusal(), TDropReason::kNone);
    }
}

TEST(CartReader, SkippedBytesAreReportedWithTheMarkerThatEndsThem) {
    CCartReader reader;
    const TJar noise = Text("0123456789");
    reader.Append(noise.data(), noise.size());
    TCartView cart;
    // Of ten noise bytes, seven are counted as without marker and dropped, while the last three
    // stay held because they could begin a marker. Once the marker arrives, all ten are reported
    // as skipped, and the count clears after the next call.
    EXPECT_EQ(reader.Next(kLimits, cart), CCartReader::TStatus::kNeedMore);
    EXPECT_EQ(reader.SkippedBeforeMarker(), 0u) << "not reported before a marker ends them";
    EXPECT_EQ(reader.BytesWithoutMarker(), 7u);
    EXPECT_EQ(reader.HeldBytes(), 3u) << "only what may begin a marker is kept";
    const TJar cart_bytes = RawCartBytes(kCartFirst, 5, Text("x"));
    reader.Append(cart_bytes.data(), cart_bytes.size());
    ASSERT_EQ(reader.Next(kLimits, cart), CCartReader::TStatus::kCart);
    EXPECT_EQ(reader.SkippedBeforeMarker(), 10u);
    EXPECT_EQ(reader.BytesWithoutMarker(), 0u);
    reader.Consume();
    EXPECT_EQ(reader.Next(kLimits, cart), CCartReader::TStatus::kNeedMore);
    EXPECT_EQ(reader.SkippedBeforeMarker(), 0u);
}

TEST(CartReader, EachRefusalNamesItsRuleAndIsFinal) {
    // The 32-bit little-endian length sits at offset 5 and counts the 4-byte code plus the chunk.
    // So 4 is an empty cart, anything below leaves no room for the code, and a whole cart is 9
    // plus length bytes.
    auto with_length = [](std::uint32_t length) {
        TJar cart = RawCartBytes(kCartFirst, 1, Text(""));
        StoreLe32(cart.data() + 5, length);
        return cart;
    };
    const struct {
        const char* name;
        TJar stream;
        TDropReason reason;  // kNone: not refused
    } cases[] = {
        {"length 0", with_length(0), TDropReason::kCartLengthTooSmall},
        {"length 3", with_length(3), TDropReason::kCartLengthTooSmall},
        {"length 4", with_length(4), TDropReason::kNone},
        {"length at the bound", with_length(64), TDropReason::kNone},
        {"length one over the bound", with_length(65), TDropReason::kCartLengthTooLarge},
        {"length 2^32 - 1", with_length(0xFFFFFFFFu), TDropReason::kCartLengthTooLarge},
        {"garbage at the bound", Text(std::string(100, 'x')), TDropReason::kNone},
        {"garbage one over the bound", Text(std::string(101, 'x')), TDropReason::kNoMarkerWithinBound},
        {"marker bytes at the bound", Text(std::string(100, 'I')), TDropReason::kNone},
        {"marker bytes one over", Text(std::string(101, 'I')), TDropReason::kNoMarkerWithinBound},
        // Cut anywhere, the last three bytes before the marker may be held
        // (and counted) while the next receive is awaited.
        {"garbage three below the bound, then a cart", Concat({Text(std::string(97, 'x')), with_length(4)}),
         TDropReason::kNone},
    };
    // Each case runs at steps of 1, 7 and the whole stream. A length at the bound is not refused:
    // the chunk it announces never arrives, so the reader only waits.
    for (const auto& c : cases) {
        for (std::size_t step : {std::size_t{1}, std::size_t{7}, c.stream.size()}) {
            CCartReader reader;
            CCartReader::TStatus last;
            Read(reader, c.stream, step, kLimits, last);
            EXPECT_EQ(reader.Refusal(), c.reason) << c.name << ", step " << step;
            EXPECT_EQ(last == CCartReader::TStatus::kRefused, c.reason != TDropReason::kNone) << c.name;
            if (c.reason == TDropReason::kNone) continue;
            // Nothing more comes out, whatever follows.
            const TJar good = RawCartBytes(kCartFirst, 1, Text(""));
            reader.Append(good.data(), good.size());
            TCartView cart;
            EXPECT_EQ(reader.Next(kLimits, cart), CCartReader::TStatus::kRefused) << c.name;
            EXPECT_EQ(reader.Refusal(), c.reason) << c.name;
        }
    }
}

TEST(CartReader, AFloodHoldsAtMostThreeBytesAndMeetsTheBoundAsItArrives) {
    // A flood of the marker's first byte once was kept whole and scanned again
    // on every receive; now each byte is scanned about once.
    CCartReader reader;
    // Only the marker bound matters here. With receives of 4096 bytes, the refusal must come on
    // the 2442nd receive, after 10,002,432 bytes, which is within one receive past 10,000,000.
    const TCartLimits limits{64, 10'000'000};
    const TJar flood = Text(std::string(4096, 'I'));
    TCartView cart;
    std::size_t fed = 0;
    // The first Next runs on an empty reader and asks for more.
    while (reader.Next(limits, cart) != CCartReader::TStatus::kRefused) {
        EXPECT_LE(reader.HeldBytes(), kCartMarkerSize - 1);
        reader.Append(flood.data(), flood.size());
        fed += flood.size();
    }
    EXPECT_EQ(reader.Refusal(), TDropReason::kNoMarkerWithinBound);
    EXPECT_GT(fed, limits.max_bytes_without_marker);
    EXPECT_LE(fed, limits.max_bytes_without_marker + flood.size());
}

TEST(CartReader, BoundsAreTakenFromEachCall) {
    // The pipe tightens or loosens them with its state.
    CCartReader reader;
    // A 60-byte chunk makes length 64. It passes a bound of 1000, and the same unconsumed cart is
    // then refused under a bound of 63.
    TJar cart = RawCartBytes(kCartFirst, 1, Text(std::string(60, 'y')));
    reader.Append(cart.data(), cart.size());
    TCartView view;
    EXPECT_EQ(reader.Next({1000, 1000}, view), CCartReader::TStatus::kCart);
    EXPECT_EQ(reader.Next({63, 1000}, view), CCartReader::TStatus::kRefused);
    EXPECT_EQ(reader.Refusal(), TDropReason::kCartLengthTooLarge);
}

TEST(CartReader, AReceiveCanFillTheBufferDirectly) {
    CCartReader reader;
    const TJar cart = RawCartBytes(kCartFirst | kCartLast, 9, Text("hello"));
    // PrepareAppend hands out room for up to 100 bytes for a receive to write into; only the count
    // passed to CommitAppend becomes held.
    std::uint8_t* room = reader.PrepareAppend(100);
    std::copy(cart.data(), cart.data() + cart.size(), room);
    reader.CommitAppend(cart.size());
    EXPECT_EQ(reader.HeldBytes(), cart.size());
    TCartView view;
    ASSERT_EQ(reader.Next(kLimits, view), CCartReader::TStatus::kCart);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.chunk), view.chunk_size), "hello");
    reader.Consume();
    reader.PrepareAppend(50);
    // Committing zero after preparing 50 leaves nothing held.
    reader.CommitAppend(0);
    EXPECT_EQ(reader.HeldBytes(), 0u) << "room not filled is given back";
}

}  // namespace
}  // namespace corvex
