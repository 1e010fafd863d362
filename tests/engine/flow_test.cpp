// Flow control on single pipes, with the tick clock driven by hand: bulk
// tuning from the time per bulk, the idle report, the peer's reports, and the
// one-second windows of the send-rate cap.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/bulk.h"
#include "engine/mill.h"
#include "platform/clock.h"

namespace corvex {
namespace {

// The flow-control reports a pipe has queued, in the order they were posted
// per code (same-code sacks wait chained behind each other).
std::vector<std::int32_t> Reports(const CPipe& pipe, std::int32_t code) {
    std::vector<std::int32_t> values;
    for (const auto& queued : pipe.CartWriter.Queued()) {
        if (queued->Code != code) continue;
        for (const TSack* sack = queued.get(); sack != nullptr; sack = sack->Next.get()) {
            TJar data = sack->Data;
            values.push_back(JarTakeInteger(data));
        }
    }
    return values;
}

// A pipe without a socket: nothing is sent, everything stays queued to look at.
struct BarePipe {
    BarePipe() : pipe(mill.AddPipe()) { pipe.State = kPipeEstablished; }
    CMill mill;
    CPipe& pipe;
};

// --- the tuning table ---

struct TuneCase {
    const char* name;
    std::uint32_t ms;
    std::int32_t bulk;
    std::int32_t tuned;  // 0: no change
};

class TuneBulk : public ::testing::TestWithParam<TuneCase> {};

TEST_P(TuneBulk, FollowsTheTable) {
    EXPECT_EQ(TuneBulkSize(GetParam().ms, GetParam().bulk), GetParam().tuned);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TuneBulk,
    ::testing::Values(TuneCase{"SlowHalves", 1111, 4096, 2048}, TuneCase{"SlowAtFloorStays", 5000, 1024, 0},
                      TuneCase{"RatherSlowShrinksAnEighthAt1110", 1110, 4096, 3584},
                      TuneCase{"RatherSlowShrinksAnEighthAt556", 556, 4096, 3584},
                      TuneCase{"RatherSlowAtFloorStays", 700, 1024, 0},
                      TuneCase{"SteadyGrowsAnEighthAt555", 555, 4096, 4608},
                      TuneCase{"SteadyGrowsAnEighthAt277", 277, 4096, 4608},
                      TuneCase{"FastDoublesAt276", 276, 4096, 8192}, TuneCase{"FastDoublesAt0", 0, 1024, 2048},
                      TuneCase{"FastJustBelowCeilingDoubles", 100, 1048575, 2097150},
                      TuneCase{"FastAtCeilingStays", 100, 1048576, 0},
                      TuneCase{"SteadyAtCeilingStays", 400, 1048576, 0},
                      TuneCase{"SlowAboveCeilingHalves", 2000, 2097150, 1048575},
                      TuneCase{"RatherSlowShrinksJustAboveFloor", 600, 1025, 897}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the receiving side ---

TEST(FlowControl, FullBulksEvery100MsDoubleTheBulkUpTo1MiBAndReportEachChange) {
    platform::ManualClock clock(1000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    // The first full bulk has no previous one to time against.
    pipe.CheckDoneBulk(pipe.BulkSize);
    EXPECT_EQ(pipe.BulkSize, 1024);
    std::vector<std::int32_t> expected_sizes;
    for (int i = 0; i < 12; ++i) {
        clock.Advance(100);
        pipe.CheckDoneBulk(pipe.BulkSize);
        if (expected_sizes.empty() || expected_sizes.back() < kLargestBulk)
            expected_sizes.push_back(expected_sizes.empty() ? 2048 : expected_sizes.back() * 2);
        EXPECT_EQ(pipe.TimePerBulk, 100u);
    }
    EXPECT_EQ(pipe.BulkSize, kLargestBulk);
    EXPECT_EQ(Reports(pipe, kSackBulkSize), expected_sizes);
    EXPECT_EQ(expected_sizes.size(), 10u);  // 2048 ... 1048576
    // Every full bulk was reported with what it held.
    const std::vector<std::int32_t> done = Reports(pipe, kSackDoneBulk);
    ASSERT_EQ(done.size(), 13u);
    EXPECT_EQ(done[0], 1024);
    EXPECT_EQ(done[1], 1024);
    EXPECT_EQ(done[2], 2048);
    EXPECT_EQ(done.back(), kLargestBulk);
}

TEST(FlowControl, CartsAddUpToAFullBulkAndTheReportCarriesAllOfThem) {
    platform::ManualClock clock(1000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.CheckDoneBulk(500);
    pipe.CheckDoneBulk(500);
    EXPECT_TRUE(Reports(pipe, kSackDoneBulk).empty());
    EXPECT_EQ(pipe.BulkReceived, 1000);
    pipe.CheckDoneBulk(300);
    EXPECT_EQ(Reports(pipe, kSackDoneBulk), std::vector<std::int32_t>{1300});
    EXPECT_EQ(pipe.BulkReceived, 0);
    EXPECT_EQ(pipe.LastDoneBulkTime, 1000u);
}

TEST(FlowControl, SlowBulksShrinkTheBulkButNeverBelow1024) {
    platform::ManualClock clock(1000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.SetBulkSize(8192);
    pipe.LastBulkTime = clock.Now();
    for (std::int32_t expected : {4096, 2048, 1024, 1024}) {
        clock.Advance(2000);
        pipe.CheckDoneBulk(pipe.BulkSize);
        EXPECT_EQ(pipe.BulkSize, expected);
    }
    EXPECT_EQ(Reports(pipe, kSackBulkSize), (std::vector<std::int32_t>{4096, 2048, 1024}));
}

TEST(FlowControl, IdleFor8888MsReportsWhatArrivedAndHalvesTheBulk) {
    platform::ManualClock clock(100000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.SetBulkSize(4096);
    pipe.SendDoneBulk();  // a report now: the idle clock starts here
    pipe.CartWriter.Clear();
    pipe.CheckDoneBulk(300);
    clock.Advance(8887);
    pipe.CheckIdleCart();
    EXPECT_TRUE(pipe.CartWriter.Queued().empty());
    clock.Advance(1);
    pipe.CheckIdleCart();
    EXPECT_EQ(Reports(pipe, kSackDoneBulk), std::vector<std::int32_t>{300});
    EXPECT_EQ(Reports(pipe, kSackBulkSize), std::vector<std::int32_t>{2048});
    EXPECT_EQ(pipe.BulkSize, 2048);
    EXPECT_EQ(pipe.BulkReceived, 0);
}

TEST(FlowControl, IdleAtTheFloorReportsZeroAndKeepsTheBulk) {
    platform::ManualClock clock(100000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    // No report has been sent yet (time 0): the first check fires at once.
    pipe.CheckIdleCart();
    EXPECT_EQ(Reports(pipe, kSackDoneBulk), std::vector<std::int32_t>{0});
    EXPECT_TRUE(Reports(pipe, kSackBulkSize).empty());
    EXPECT_EQ(pipe.BulkSize, 1024);
}

TEST(FlowControl, IdleReportSurvivesTheTickWrap) {
    platform::ManualClock clock(0xFFFFF000u);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.SendDoneBulk();
    pipe.CartWriter.Clear();
    clock.Advance(8000);  // the counter wrapped meanwhile
    pipe.CheckIdleCart();
    EXPECT_TRUE(pipe.CartWriter.Queued().empty());
    clock.Advance(888);
    pipe.CheckIdleCart();
    EXPECT_EQ(Reports(pipe, kSackDoneBulk).size(), 1u);
}

TEST(FlowControl, ThePassRunsTheIdleCheckOnlyInState8) {
    platform::ManualClock clock(100000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.State = kPipeHandshake;
    pipe.StateTick = clock.Now();
    bare.mill.PumpUp();
    EXPECT_TRUE(pipe.CartWriter.Queued().empty());
    // A change from outside the engine's own steps reaches the pass only when
    // it is announced; a lookup alone announces nothing.
    bare.mill.GetPipe(pipe.Handle)->State = kPipeEstablished;
    bare.mill.PumpUp();
    EXPECT_TRUE(Reports(pipe, kSackDoneBulk).empty());
    bare.mill.PipeChanged(pipe);
    bare.mill.PumpUp();
    EXPECT_EQ(Reports(pipe, kSackDoneBulk), std::vector<std::int32_t>{0});
}

// --- the sending side ---

TEST(FlowControl, PeerReportsMoveInFlightAndTheWindow) {
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.InFlight = 5000;
    pipe.RecvDoneBulk(3000);
    EXPECT_EQ(pipe.InFlight, 2000);
    pipe.RecvBulkSize(65536);
    EXPECT_EQ(pipe.SendWindow, 65536);
    EXPECT_EQ(bare.mill.GetFreeRoom(pipe.Handle), 65536);
}

// Peer values are taken as they are, but nothing they hold may overflow the
// arithmetic: the room of a pipe stays a sane number whatever was reported.
TEST(FlowControl, ExtremePeerReportsNeverOverflow) {
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    for (int i = 0; i < 4; ++i) pipe.RecvDoneBulk(std::numeric_limits<std::int32_t>::min());
    EXPECT_GT(pipe.InFlight, 0);  // a huge debt, not a wrapped credit
    for (int i = 0; i < 4; ++i) pipe.RecvDoneBulk(std::numeric_limits<std::int32_t>::max());
    pipe.RecvBulkSize(std::numeric_limits<std::int32_t>::max());
    pipe.PostSack(kUserSackCodeOffset + 1, TJar(std::string(5000, 'x')));
    pipe.LoadCart();
    EXPECT_EQ(pipe.OutBytes.size(), 13u + 5000);  // the room was wide, and computed without wrapping

    BarePipe other;
    other.pipe.RecvBulkSize(std::numeric_limits<std::int32_t>::min());
    other.pipe.PostSack(kUserSackCodeOffset + 1, TJar(std::string(5000, 'x')));
    other.pipe.LoadCart();
    // No room at all: the sack still moves its 4 bytes.
    EXPECT_EQ(other.pipe.OutBytes.size(), 13u + 4);
}

// --- the send-rate cap ---

TEST(RateCap, ThePeersCapTakesEffectAndZeroRemovesIt) {
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.RecvRateLimit(10000);
    EXPECT_EQ(pipe.EffectiveRate, 10000);
    pipe.RecvRateLimit(2000);
    EXPECT_EQ(pipe.EffectiveRate, 2000);
    pipe.RateBytes = 777;
    pipe.RecvRateLimit(0);
    EXPECT_EQ(pipe.EffectiveRate, 0);
    EXPECT_EQ(pipe.RateBytes, 0u);
}

// Bytes a LoadCart cuts for one large queued sack.
std::size_t CutOnce(CPipe& pipe) {
    pipe.OutBytes.clear();
    pipe.LoadCart();
    return pipe.OutBytes.size();
}

TEST(RateCap, RateLimitOf10000CutsHalfOfWhatRemainsPerPassInEachOneSecondWindow) {
    platform::ManualClock clock(50000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.SetSendWindow(1 << 20);
    pipe.PostSack(kUserSackCodeOffset + 1, TJar(std::string(200000, 'x')));
    pipe.RecvRateLimit(10000);
    clock.Advance(1001);  // a new window starts with the first cut

    std::int64_t budget = 10000;
    for (int pass = 0; pass < 12; ++pass) {
        const std::size_t cart = CutOnce(pipe);
        const std::int64_t expected_chunk = std::max<std::int64_t>(budget / 2, 4);
        EXPECT_EQ(cart, 13u + static_cast<std::size_t>(expected_chunk)) << "pass " << pass;
        budget -= static_cast<std::int64_t>(cart);
        clock.Advance(10);
    }
    // Used up: 4 bytes per pass until the window ends.
    EXPECT_LT(budget, 8);
    EXPECT_EQ(CutOnce(pipe), 13u + 4);
    clock.Advance(1000);
    EXPECT_EQ(CutOnce(pipe), 13u + 5000);
}

TEST(RateCap, FreeRoomIsTheWindowCappedByTheRate) {
    platform::ManualClock clock(50000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    EXPECT_EQ(bare.mill.GetFreeRoom(pipe.Handle), 1024);
    pipe.RecvRateLimit(1000);
    EXPECT_EQ(bare.mill.GetFreeRoom(pipe.Handle), 500);
    pipe.RecvRateLimit(4);
    EXPECT_EQ(bare.mill.GetFreeRoom(pipe.Handle), 4);
    // A negative cap from the peer throttles to the 4-byte minimum, never below.
    pipe.RecvRateLimit(-100000);
    EXPECT_EQ(bare.mill.GetFreeRoom(pipe.Handle), 4);
    EXPECT_EQ(bare.mill.GetFreeRoom(pipe.Handle + 1000), 0);
}

}  // namespace
}  // namespace corvex
