// Flow control as a unit, with time passed in: bulk tuning from the time per
// bulk, the idle report, the peer's reports, the one-second windows of the
// send-rate cap and the okays; then on a pipe: reports become sacks, the room
// bounds the carts cut, the pass runs the idle check.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/flow_control.h"
#include "engine/mill.h"
#include "engine/sack.h"
#include "platform/clock.h"
#include "support/mill_probe.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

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

// The values of the reports of one code, in order.
std::vector<std::int32_t> Values(const std::vector<TFlowReport>& reports, std::int32_t code) {
    std::vector<std::int32_t> values;
    for (const TFlowReport& report : reports)
        if (report.code == code) values.push_back(report.value);
    return values;
}

// Flow control with every report it gave kept, in order.
struct Recorded {
    void Keep(const TFlowReports& given) { reports.insert(reports.end(), given.begin(), given.end()); }
    CFlowControl flow;
    std::vector<TFlowReport> reports;
};

// --- the receiving side ---

TEST(FlowControl, FullBulksEvery100MsDoubleTheBulkUpTo1MiBAndReportEachChange) {
    Recorded r;
    std::uint32_t now = 1000;
    // The first full bulk has no previous one to time against.
    r.Keep(r.flow.Received(r.flow.BulkSize(), now));
    EXPECT_EQ(r.flow.BulkSize(), 1024);
    std::vector<std::int32_t> expected_sizes;
    for (int i = 0; i < 12; ++i) {
        now += 100;
        r.Keep(r.flow.Received(r.flow.BulkSize(), now));
        if (expected_sizes.empty() || expected_sizes.back() < kLargestBulk)
            expected_sizes.push_back(expected_sizes.empty() ? 2048 : expected_sizes.back() * 2);
    }
    EXPECT_EQ(r.flow.BulkSize(), kLargestBulk);
    EXPECT_EQ(Values(r.reports, kSackBulkSize), expected_sizes);
    EXPECT_EQ(expected_sizes.size(), 10u);  // 2048 ... 1048576
    // Every full bulk was reported with what it held, each ahead of the new size.
    const std::vector<std::int32_t> done = Values(r.reports, kSackDoneBulk);
    ASSERT_EQ(done.size(), 13u);
    EXPECT_EQ(done[0], 1024);
    EXPECT_EQ(done[1], 1024);
    EXPECT_EQ(done[2], 2048);
    EXPECT_EQ(done.back(), kLargestBulk);
    EXPECT_EQ(r.reports[1].code, kSackDoneBulk);
    EXPECT_EQ(r.reports[2].code, kSackBulkSize);
}

TEST(FlowControl, CartsAddUpToAFullBulkAndTheReportCarriesAllOfThem) {
    Recorded r;
    r.Keep(r.flow.Received(500, 1000));
    r.Keep(r.flow.Received(500, 1000));
    EXPECT_TRUE(r.reports.empty());
    r.Keep(r.flow.Received(300, 1000));
    EXPECT_EQ(Values(r.reports, kSackDoneBulk), std::vector<std::int32_t>{1300});
    // The count starts again, and so does the idle clock.
    EXPECT_EQ(r.flow.ReportReceived(1000).begin()->value, 0);
    EXPECT_EQ(r.flow.IdleReportDeadline().Start, 1000u);
}

TEST(FlowControl, SlowBulksShrinkTheBulkButNeverBelow1024) {
    Recorded r;
    r.flow.SetBulkSize(8192);
    std::uint32_t now = 1000;
    r.Keep(r.flow.Received(8192, now));  // the first full bulk times the next
    r.reports.clear();
    r.flow.SetBulkSize(8192);
    for (std::int32_t expected : {4096, 2048, 1024, 1024}) {
        now += 2000;
        r.Keep(r.flow.Received(r.flow.BulkSize(), now));
        EXPECT_EQ(r.flow.BulkSize(), expected);
    }
    EXPECT_EQ(Values(r.reports, kSackBulkSize), (std::vector<std::int32_t>{4096, 2048, 1024}));
}

TEST(FlowControl, IdleFor8888MsReportsWhatArrivedAndHalvesTheBulk) {
    Recorded r;
    const std::uint32_t start = 100000;
    r.flow.SetBulkSize(4096);
    r.flow.ReportReceived(start);  // a report now: the idle clock starts here
    r.Keep(r.flow.Received(300, start));
    r.Keep(r.flow.CheckIdle(start + kIdleBulkMs - 1));
    EXPECT_TRUE(r.reports.empty());
    r.Keep(r.flow.CheckIdle(start + kIdleBulkMs));
    EXPECT_EQ(Values(r.reports, kSackDoneBulk), std::vector<std::int32_t>{300});
    EXPECT_EQ(Values(r.reports, kSackBulkSize), std::vector<std::int32_t>{2048});
    EXPECT_EQ(r.flow.BulkSize(), 2048);
    // Nothing is left to report, and the next idle report is 8888 ms away.
    r.reports.clear();
    r.Keep(r.flow.CheckIdle(start + 2 * kIdleBulkMs - 1));
    EXPECT_TRUE(r.reports.empty());
    r.Keep(r.flow.CheckIdle(start + 2 * kIdleBulkMs));
    EXPECT_EQ(Values(r.reports, kSackDoneBulk), std::vector<std::int32_t>{0});
}

TEST(FlowControl, IdleAtTheFloorReportsZeroAndKeepsTheBulk) {
    Recorded r;
    // No report has been sent yet (time 0): the first check fires at once.
    r.Keep(r.flow.CheckIdle(100000));
    EXPECT_EQ(Values(r.reports, kSackDoneBulk), std::vector<std::int32_t>{0});
    EXPECT_TRUE(Values(r.reports, kSackBulkSize).empty());
    EXPECT_EQ(r.flow.BulkSize(), 1024);
}

TEST(FlowControl, IdleReportSurvivesTheTickWrap) {
    Recorded r;
    const std::uint32_t start = 0xFFFFF000u;
    r.flow.ReportReceived(start);
    r.Keep(r.flow.CheckIdle(start + 8000));  // the counter wrapped meanwhile
    EXPECT_TRUE(r.reports.empty());
    r.Keep(r.flow.CheckIdle(start + 8888));
    EXPECT_EQ(Values(r.reports, kSackDoneBulk).size(), 1u);
}

TEST(FlowControl, ACountOfReceivedBytesNeverWraps) {
    Recorded r;
    r.flow.SetBulkSize(std::numeric_limits<std::int32_t>::max());
    for (int i = 0; i < 3; ++i) r.Keep(r.flow.Received(std::numeric_limits<std::int32_t>::max() / 2 + 1, 1000));
    EXPECT_EQ(Values(r.reports, kSackDoneBulk), std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::max()});
}

// --- the sending side ---

TEST(FlowControl, TheRoomIsTheWindowLessHalfOfWhatIsInFlight) {
    CFlowControl flow;
    EXPECT_EQ(flow.Room(0), 1024);
    flow.Cut(1000);
    EXPECT_EQ(flow.InFlight(), 1000);
    EXPECT_EQ(flow.Room(0), 524);
    flow.PeerDoneBulk(600);
    EXPECT_EQ(flow.InFlight(), 400);
    flow.SetSendWindow(65536);
    EXPECT_EQ(flow.Room(0), 65336);
    EXPECT_EQ(flow.FreeRoom(0), 65536);
}

// Peer values are taken as they are, but nothing they hold may overflow the
// arithmetic: the room stays a sane number whatever was reported.
TEST(FlowControl, ExtremePeerReportsNeverOverflow) {
    CFlowControl flow;
    for (int i = 0; i < 4; ++i) flow.PeerDoneBulk(std::numeric_limits<std::int32_t>::min());
    EXPECT_GT(flow.InFlight(), 0);  // a huge debt, not a wrapped credit
    EXPECT_LT(flow.Room(0), 0);
    for (int i = 0; i < 8; ++i) flow.PeerDoneBulk(std::numeric_limits<std::int32_t>::max());
    flow.SetSendWindow(std::numeric_limits<std::int32_t>::max());
    EXPECT_GT(flow.Room(0), std::int64_t{std::numeric_limits<std::int32_t>::max()});
    for (int i = 0; i < 8; ++i) flow.Cut(std::numeric_limits<std::size_t>::max() / 2);
    EXPECT_LT(flow.Room(0), 0);  // a huge amount in flight, not a wrapped credit
}

// --- the send-rate cap ---

TEST(RateCap, ThePeersCapTakesEffectAndZeroRemovesIt) {
    CFlowControl flow;
    flow.PeerRateLimit(10000);
    EXPECT_EQ(flow.RateCap(), 10000);
    EXPECT_EQ(flow.Room(5000), 1024);  // below the cap's half: the window rules
    flow.PeerRateLimit(2000);
    EXPECT_EQ(flow.Room(5000), 1000);
    flow.PeerRateLimit(0);
    EXPECT_EQ(flow.RateCap(), 0);
    EXPECT_EQ(flow.Room(5000), 1024);
}

TEST(RateCap, RateLimitOf10000CutsHalfOfWhatRemainsPerPassInEachOneSecondWindow) {
    CFlowControl flow;
    flow.SetSendWindow(1 << 20);
    flow.PeerRateLimit(10000);
    std::uint32_t now = 50000 + 1001;  // a new window starts with the first cut
    std::int64_t budget = 10000;
    for (int pass = 0; pass < 12; ++pass) {
        const std::int64_t room = flow.Room(now);
        EXPECT_EQ(room, std::max<std::int64_t>(budget / 2, 4)) << "pass " << pass;
        flow.Cut(static_cast<std::size_t>(room));
        flow.PeerDoneBulk(static_cast<std::int32_t>(room));  // the window is not what limits
        budget -= room;
        now += 10;
    }
    // Used up: 4 bytes per pass until the window ends.
    EXPECT_LT(budget, 8);
    EXPECT_EQ(flow.Room(now), 4);
    now += 1000;
    EXPECT_EQ(flow.Room(now), 5000);
}

TEST(RateCap, FreeRoomIsTheWindowCappedByTheRate) {
    CFlowControl flow;
    EXPECT_EQ(flow.FreeRoom(50000), 1024);
    flow.PeerRateLimit(1000);
    EXPECT_EQ(flow.FreeRoom(50000), 500);
    flow.PeerRateLimit(4);
    EXPECT_EQ(flow.FreeRoom(50000), 4);
    // A negative cap from the peer throttles to the 4-byte minimum, never below.
    flow.PeerRateLimit(-100000);
    EXPECT_EQ(flow.FreeRoom(50000), 4);
}

// --- okays ---

TEST(Okays, EachOkayConfirmsTheOldestAwaitedPacketOfItsCode) {
    CFlowControl flow;
    flow.AwaitOkay(1005, 10, 1);
    flow.AwaitOkay(1006, 20, 2);
    flow.AwaitOkay(1005, 30, 3);
    EXPECT_FALSE(flow.ConfirmOkay(1007));
    EXPECT_TRUE(flow.ConfirmOkay(1005));
    ASSERT_EQ(flow.Okays().size(), 2u);
    EXPECT_EQ(flow.Okays()[0].Size, 20);
    EXPECT_EQ(flow.Okays()[1].Size, 30);
    EXPECT_EQ(flow.Okays()[1].Time, 3u);
    EXPECT_TRUE(flow.ConfirmOkay(1005));
    EXPECT_FALSE(flow.ConfirmOkay(1005));
}

TEST(Okays, CountsAndSizesPerCodeAreClampedTo32Bits) {
    CFlowControl flow;
    const std::size_t large = 0x60000000;  // three of them pass 2^31
    for (int i = 0; i < 3; ++i) flow.AwaitOkay(1005, large, 0);
    flow.AwaitOkay(1006, 7, 0);
    EXPECT_EQ(flow.AwaitedCount(1005), 3);
    EXPECT_EQ(flow.AwaitedCount(CFlowControl::kEveryCode), 4);
    EXPECT_EQ(flow.AwaitedCount(1007), 0);
    EXPECT_EQ(flow.AwaitedSize(1006), 7);
    EXPECT_EQ(flow.AwaitedSize(1005), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(flow.AwaitedSize(CFlowControl::kEveryCode), std::numeric_limits<std::int32_t>::max());
}

// --- on a pipe ---

// The flow-control reports a pipe has queued, in the order they were posted
// per code (same-code sacks wait chained behind each other).
std::vector<std::int32_t> Reports(const CPipe& pipe, std::int32_t code) {
    std::vector<std::int32_t> values;
    for (const auto& queued : TPipeProbe::CartWriter(pipe).Queued()) {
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
    BarePipe() : pipe(TMillProbe::AddPipe(mill)) { TPipeProbe::State(pipe) = kPipeEstablished; }
    CMill mill;
    CPipe& pipe;
};

TEST(FlowControlOnAPipe, ReportsBecomeSacksAndANewBulkSizeIsTheReceiveSize) {
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    pipe.SendFlowReports(TPipeProbe::Flow(pipe).Received(1024, 1000));
    pipe.SendFlowReports(TPipeProbe::Flow(pipe).Received(1024, 1100));
    EXPECT_EQ(Reports(pipe, kSackDoneBulk), (std::vector<std::int32_t>{1024, 1024}));
    EXPECT_EQ(Reports(pipe, kSackBulkSize), std::vector<std::int32_t>{2048});
    EXPECT_EQ(TPipeProbe::Flow(pipe).BulkSize(), 2048);
}

TEST(FlowControlOnAPipe, ThePassRunsTheIdleCheckOnlyInState8) {
    platform::ManualClock clock(100000);
    BarePipe bare;
    CPipe& pipe = bare.pipe;
    TPipeProbe::State(pipe) = kPipeHandshake;
    TPipeProbe::StateTick(pipe) = clock.Now();
    bare.mill.PumpUp();
    EXPECT_TRUE(TPipeProbe::CartWriter(pipe).Queued().empty());
    // A change from outside the engine's own steps reaches the pass only when
    // it is announced; a lookup alone announces nothing.
    TPipeProbe::State(*bare.mill.GetPipe(pipe.GetHandle())) = kPipeEstablished;
    bare.mill.PumpUp();
    EXPECT_TRUE(Reports(pipe, kSackDoneBulk).empty());
    bare.mill.PipeChanged(pipe);
    bare.mill.PumpUp();
    EXPECT_EQ(Reports(pipe, kSackDoneBulk), std::vector<std::int32_t>{0});
}

TEST(FlowControlOnAPipe, CartsAreCutWithinTheRoomAndEverySackStillMovesFourBytes) {
    BarePipe bare;
    bare.pipe.SetSendWindow(std::numeric_limits<std::int32_t>::max());
    bare.pipe.PostSack(kUserSackCodeOffset + 1, TJar(std::string(5000, 'x')));
    bare.pipe.LoadCart();
    EXPECT_EQ(TPipeProbe::OutBytes(bare.pipe).size(), 13u + 5000);  // the room was wide
    EXPECT_EQ(TPipeProbe::Flow(bare.pipe).InFlight(), 13 + 5000);

    BarePipe other;
    other.pipe.SetSendWindow(std::numeric_limits<std::int32_t>::min());
    other.pipe.PostSack(kUserSackCodeOffset + 1, TJar(std::string(5000, 'x')));
    other.pipe.LoadCart();
    // No room at all: the sack still moves its 4 bytes.
    EXPECT_EQ(TPipeProbe::OutBytes(other.pipe).size(), 13u + 4);
}

TEST(FlowControlOnAPipe, FreeRoomOfAnUnknownPipeIsZero) {
    BarePipe bare;
    EXPECT_EQ(bare.mill.GetFreeRoom(bare.pipe.GetHandle()), 1024);
    EXPECT_EQ(bare.mill.GetFreeRoom(bare.pipe.GetHandle() + 1000), 0);
}

}  // namespace
}  // namespace corvex
