// The pass looks only at pipes whose deadline check has come due. These tests
// hold many pipes without sockets, each with its own deadline, and move the
// clock by hand: every deadline must be met in the first pass that reaches
// it, never later, whatever else the pipes hold.
#include "engine/check_schedule.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/flow_control.h"
#include "engine/deadline.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "platform/clock.h"
#include "support/mill_probe.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

std::vector<std::uint32_t> TakeAllDue(TCheckSchedule& schedule, std::uint64_t now) {
    std::vector<std::uint32_t> handles;
    TCheck check{};
    while (schedule.TakeDue(now, check)) handles.push_back(check.handle);
    return handles;
}

TEST(CheckSchedule, GivesChecksEarliestFirstAndOnlyOnceDue) {
    TCheckSchedule schedule;
    const std::uint64_t now = schedule.Now(1000);
    schedule.Add(now + 30, 3);
    schedule.Add(now + 10, 1);
    schedule.Add(now + 20, 2);
    schedule.Add(now + 10, 4);
    EXPECT_TRUE(TakeAllDue(schedule, now + 9).empty());
    std::vector<std::uint32_t> first = TakeAllDue(schedule, now + 20);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[2], 2u);
    EXPECT_EQ(TakeAllDue(schedule, now + 1000), std::vector<std::uint32_t>{3});
}

TEST(CheckSchedule, ItsClockKeepsCountingAcrossTheTickWrap) {
    TCheckSchedule schedule;
    const std::uint64_t before = schedule.Now(0xFFFFFFF0u);
    schedule.Add(before + 0x20, 7);
    const std::uint64_t after = schedule.Now(0x00000010u);  // wrapped
    EXPECT_EQ(after - before, 0x20u);
    EXPECT_EQ(TakeAllDue(schedule, after), std::vector<std::uint32_t>{7});
}

// Sacks of one code queue behind each other.
std::size_t CountQueued(const CPipe& pipe, std::int32_t code) {
    std::size_t count = 0;
    for (const auto& head : TPipeProbe::CartWriter(pipe).Queued())
        for (const TSack* sack = head.get(); sack != nullptr; sack = sack->Next.get()) count += sack->Code == code;
    return count;
}

// 500 established pipes whose last bulk reports lie 3 ms apart, passes 7 ms
// apart: each pipe reports in the first pass at or after its 8888 ms, and
// again in the first pass 8888 ms after that one.
TEST(PassDeadlines, IdleReportsOfManyPipesComeInTheFirstPassThatReachesThem) {
    platform::ManualClock clock(100000);
    CMill mill;
    constexpr std::uint32_t kPipes = 500, kApart = 3, kPassEvery = 7;
    const std::uint32_t start = clock.Now();
    std::vector<CPipe*> pipes;
    std::vector<std::uint32_t> next_due;
    for (std::uint32_t i = 0; i < kPipes; ++i) {
        CPipe& pipe = TMillProbe::AddPipe(mill);
        TPipeProbe::State(pipe) = kPipeEstablished;
        TPipeProbe::Flow(pipe).ReportReceived(start - i * kApart);
        pipes.push_back(&pipe);
        next_due.push_back(start - i * kApart + kIdleBulkMs);
    }
    std::vector<std::size_t> expected(kPipes, 0);
    for (std::uint32_t now = start; now < start + 2 * kIdleBulkMs + 50; now += kPassEvery) {
        clock.Set(now);
        mill.PumpUp();
        for (std::uint32_t i = 0; i < kPipes; ++i) {
            if (TicksSince(next_due[i], now) < 0x80000000u) {
                ++expected[i];
                next_due[i] = now + kIdleBulkMs;
            }
            ASSERT_EQ(CountQueued(*pipes[i], kSackDoneBulk), expected[i]) << "pipe " << i << " at " << now - start;
        }
    }
    EXPECT_EQ(expected[0], 2u);
}

// Pipes in the handshake states time out in the first pass 30000 ms after
// their state began, newest pipe first within a pass.
TEST(PassDeadlines, HandshakeTimeOutsComeOnTimeNewestPipeFirst) {
    platform::ManualClock clock(5000);
    CMill mill;
    std::vector<std::uint32_t> rejected;
    mill.Events.OnSessionRejected = [&](CMill&, std::uint32_t pipe, std::int32_t code) {
        EXPECT_EQ(code, kConnectionTimeout);
        rejected.push_back(pipe);
    };
    const std::uint8_t states[] = {kPipeConnecting, kPipeSocks4Request, kPipeSocks5Login, kPipeHandshake};
    std::vector<std::uint32_t> handles;
    for (std::uint8_t state : states) {
        // The last one starts 10 ms later: it is due in a later pass.
        if (state == kPipeHandshake) {
            mill.PumpUp();
            clock.Advance(10);
        }
        CPipe& pipe = TMillProbe::AddPipe(mill);
        TPipeProbe::State(pipe) = state;
        TPipeProbe::StateTick(pipe) = clock.Now();
        handles.push_back(pipe.GetHandle());
    }
    mill.PumpUp();
    clock.Advance(kHandshakeTimeoutMs - 11);
    mill.PumpUp();
    EXPECT_TRUE(rejected.empty());
    clock.Advance(1);
    mill.PumpUp();
    EXPECT_EQ(rejected, (std::vector<std::uint32_t>{handles[2], handles[1], handles[0]}));
    clock.Advance(9);
    mill.PumpUp();
    EXPECT_EQ(rejected.size(), 3u);
    clock.Advance(1);
    mill.PumpUp();
    EXPECT_EQ(rejected.back(), handles[3]);
}

// Closing pipes whose next check lies far ahead (an established pipe's idle
// report) still shuts them down in the next pass and purges them 56 ms later;
// the pipes that stay keep their creation order.
TEST(PassDeadlines, ClosedPipesAmongOthersArePurgedOnTimeAndTheRestKeepTheirOrder) {
    platform::ManualClock clock(5000);
    CMill mill;
    std::vector<std::uint32_t> handles;
    for (int i = 0; i < 9; ++i) {
        CPipe& pipe = TMillProbe::AddPipe(mill);
        TPipeProbe::State(pipe) = kPipeEstablished;
        TPipeProbe::Flow(pipe).ReportReceived(clock.Now());
        handles.push_back(pipe.GetHandle());
    }
    mill.PumpUp();
    for (int i : {1, 4, 5, 8}) ASSERT_TRUE(mill.CloseSession(handles[i]));
    mill.PumpUp();
    for (int i : {1, 4, 5, 8}) EXPECT_EQ(mill.GetPipe(handles[i])->GetState(), kPipeShutDown) << i;
    clock.Advance(kShutdownLingerMs);
    mill.PumpUp();
    EXPECT_EQ(mill.PipeCount(), 9u);
    clock.Advance(1);
    mill.PumpUp();
    std::vector<std::uint32_t> kept;
    for (const auto& pipe : TMillProbe::Pipes(mill)) kept.push_back(pipe->GetHandle());
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{handles[0], handles[2], handles[3], handles[6], handles[7]}));
    for (int i : {1, 4, 5, 8}) EXPECT_EQ(mill.GetPipe(handles[i]), nullptr) << i;
}

}  // namespace
}  // namespace corvex
