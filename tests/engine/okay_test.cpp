// Okays and flow control between two engines on one thread: acknowledged
// packets raise OnPacketSent on the sender, oldest first per code; the
// queries count what still waits; the receiver's bulk reports reach the
// sender's window.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/mill.h"
#include "foundation/errors.h"
#include "support/engine_events.h"
#include "support/engine_passes.h"
#include "support/mill_probe.h"
#include "support/pump.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::EngineEvents;
using testing::PumpPasses;
using testing::PumpUntil;

// Two engines with one established session between them.
struct OpenSession {
    OpenSession() : server_events(server), client_events(client) {
        server.Events.OnSessionRequest = [](CMill&, std::uint32_t, const std::u16string&, const std::u16string&,
                                            std::u16string& password, bool& accept) {
            password = u"sign-in";
            accept = true;
        };
        client.Events.OnPacketSent = [this](CMill& mill, std::uint32_t pipe, std::int32_t code) {
            sent.push_back(code);
            counts_when_sent.push_back(mill.GetOkayCount(pipe, code));
        };
        if (!server.StartListening(0)) return;
        opened = client.OpenSession(u"127.0.0.1", server.ListeningPort(), u"chat", u"ann", u"sign-in");
        established = opened != 0 && PumpUntil([&] {
            return client_events.Count("open") == 1 && server_events.Count("invoked") == 1;
        });
        if (established) accepted = TMillProbe::Pipes(server).front()->GetHandle();
    }

    TSack* Send(std::int32_t code, std::size_t bytes, bool need_okay) {
        TJar payload(std::string(bytes, 'p'));
        if (!client.BytesToBuffer(opened, payload)) return nullptr;
        return client.SendSack(opened, code, need_okay);
    }

    CMill server, client;
    EngineEvents server_events, client_events;
    std::uint32_t opened = 0, accepted = 0;
    bool established = false;
    std::vector<std::int32_t> sent, counts_when_sent;
};

TEST(Okays, TwoPacketsOfOneCodeAreCountedAndConfirmedOldestFirst) {
    OpenSession s;
    ASSERT_TRUE(s.established);
    ASSERT_NE(s.Send(5, 100, true), nullptr);
    ASSERT_NE(s.Send(5, 300, true), nullptr);
    ASSERT_NE(s.Send(6, 50, true), nullptr);
    // Each payload is one byte block: 4 bytes of length and the bytes.
    EXPECT_EQ(s.client.GetOkayCount(s.opened, 5), 2);
    EXPECT_EQ(s.client.GetOkaySize(s.opened, 5), 104 + 304);
    EXPECT_EQ(s.client.GetOkayCount(s.opened, 6), 1);
    EXPECT_EQ(s.client.GetOkayCount(s.opened, 0), 3);
    EXPECT_EQ(s.client.GetOkaySize(s.opened, 0), 104 + 304 + 54);
    EXPECT_EQ(s.client.GetOkayCount(s.opened, 7), 0);
    // Codes no packet can carry count nothing; -1000 would map to wire code 0.
    for (std::int32_t code : {-1, -1000, std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(s.client.GetOkayCount(s.opened, code), 0) << code;
        EXPECT_EQ(s.client.GetOkaySize(s.opened, code), 0) << code;
    }
    ASSERT_EQ(TPipeProbe::Flow(*s.client.GetPipe(s.opened)).Okays().front().Size, 104);

    ASSERT_TRUE(PumpUntil([&] { return s.sent.size() == 3; }));
    // Within a code, each okay confirmed the oldest packet: after the first
    // okay of code 5 one remained.
    std::vector<std::int32_t> counts_of_5;
    for (std::size_t i = 0; i < s.sent.size(); ++i)
        if (s.sent[i] == 5) counts_of_5.push_back(s.counts_when_sent[i]);
    EXPECT_EQ(counts_of_5, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(s.client.GetOkayCount(s.opened, 0), 0);
    EXPECT_EQ(s.client.GetOkaySize(s.opened, 0), 0);
}

TEST(Okays, PacketWithoutNeedOkayRaisesNothing) {
    OpenSession s;
    ASSERT_TRUE(s.established);
    ASSERT_NE(s.Send(9, 10, false), nullptr);
    EXPECT_EQ(s.client.GetOkayCount(s.opened, 0), 0);
    ASSERT_TRUE(PumpUntil([&] { return s.server_events.Count("packet") == 1; }));
    ASSERT_TRUE(PumpPasses({&s.client, &s.server}, 4));  // passes enough for an okay that should not come
    EXPECT_TRUE(s.sent.empty());
}

TEST(Okays, OkayForACodeWithNothingWaitingOrAfterTheSessionIsIgnored) {
    OpenSession s;
    ASSERT_TRUE(s.established);
    CPipe& pipe = *s.client.GetPipe(s.opened);
    TPipeProbe::Flow(pipe).AwaitOkay(1005, 10, 0);
    pipe.ShipOkaySack(1006);
    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(TPipeProbe::Flow(pipe).Okays().size(), 1u);
    TPipeProbe::State(pipe) = kPipeFinishing;
    pipe.ShipOkaySack(1005);
    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(TPipeProbe::Flow(pipe).Okays().size(), 1u);
}

// Counting must not wrap the code: there is no wire code for these.
TEST(Okays, QueriesWithCodesNoPacketCanCarryGiveZero) {
    OpenSession s;
    ASSERT_TRUE(s.established);
    CPipe& pipe = *s.client.GetPipe(s.opened);
    TPipeProbe::Flow(pipe).AwaitOkay(std::numeric_limits<std::int32_t>::min(), 10, 0);
    EXPECT_EQ(s.client.GetOkayCount(s.opened, std::numeric_limits<std::int32_t>::max()), 0);
    EXPECT_EQ(s.client.GetOkaySize(s.opened, std::numeric_limits<std::int32_t>::max()), 0);
    // Sizes add up in 64 bits and are clamped.
    for (int i = 0; i < 3; ++i) TPipeProbe::Flow(pipe).AwaitOkay(1005, std::numeric_limits<std::int32_t>::max(), 0);
    EXPECT_EQ(s.client.GetOkaySize(s.opened, 5), std::numeric_limits<std::int32_t>::max());
}

TEST(Okays, InvalidHandleGivesZeroAndLastError3) {
    OpenSession s;
    ASSERT_TRUE(s.established);
    const std::uint32_t stale = s.opened + 12345;
    EXPECT_EQ(s.client.GetOkayCount(stale, 0), 0);
    EXPECT_EQ(s.client.LastError(), kInvalidHandle);
    EXPECT_EQ(s.client.GetOkaySize(stale, 0), 0);
    EXPECT_EQ(s.client.GetFreeRoom(stale), 0);
    EXPECT_EQ(s.client.LastError(), kInvalidHandle);
}

TEST(FlowOverTheWire, FreeRoomStartsAt1024AndFollowsThePeersBulkReports) {
    OpenSession s;
    ASSERT_TRUE(s.established);
    EXPECT_EQ(s.client.GetFreeRoom(s.opened), 1024);
    // A large packet makes the receiver's bulks fill fast: its bulk grows and
    // every change reaches the sender as its window.
    ASSERT_NE(s.Send(3, 3 << 20, false), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return s.server_events.Count("packet") == 1; }, 20000));
    const CPipe& receiver = *s.server.GetPipe(s.accepted);
    EXPECT_GT(TPipeProbe::Flow(receiver).BulkSize(), 1024);
    ASSERT_TRUE(PumpUntil([&] { return s.client.GetFreeRoom(s.opened) == TPipeProbe::Flow(receiver).BulkSize(); }));
    EXPECT_EQ(TPipeProbe::Flow(*s.client.GetPipe(s.opened)).SendWindow(), TPipeProbe::Flow(receiver).BulkSize());
}

TEST(FlowOverTheWire, PeersRateLimitCapsTheSendersRoom) {
    OpenSession s;
    ASSERT_TRUE(s.established);
    CPipe& server_pipe = *s.server.GetPipe(s.accepted);
    TJar rate;
    JarPutInteger(rate, 2000);
    server_pipe.PostSack(kSackRateLimit, std::move(rate));
    ASSERT_TRUE(PumpUntil([&] { return TPipeProbe::Flow(*s.client.GetPipe(s.opened)).RateCap() == 2000; }));
    EXPECT_LE(s.client.GetFreeRoom(s.opened), 1000);
}

}  // namespace
}  // namespace corvex
