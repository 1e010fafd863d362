// Ending pipes: time-outs, closing, the finishing deadlines and the purge, all
// driven by a hand-moved clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/mill.h"
#include "foundation/errors.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "support/engine_events.h"
#include "support/engine_pair.h"
#include "support/engine_passes.h"
#include "support/mill_probe.h"
#include "support/pump.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::EngineEvents;
using testing::PumpPasses;
using testing::PumpUntil;

// A server and a client with one pipe each in the handshake state.
struct LinkedPair : testing::EnginePair {
    LinkedPair() {
        EXPECT_TRUE(linked);
        // Without a request handler the server ignores the session request, so
        // both pipes stay in the handshake until the time limit.
        server.Events.OnSessionRequest = nullptr;
    }
};

TEST(Finish, HandshakeTimesOutAfter30000MsOnBothSides) {
    platform::ManualClock clock(1000);
    LinkedPair pair;
    ASSERT_NE(pair.accepted, 0u);
    clock.Advance(29999);
    ASSERT_TRUE(PumpPasses({&pair.client, &pair.server}));
    EXPECT_TRUE(pair.client_events.events.empty());
    EXPECT_TRUE(pair.server_events.events.empty());

    clock.Advance(1);
    ASSERT_TRUE(PumpUntil([&] {
        return !pair.client_events.events.empty() && !pair.server_events.events.empty();
    }));
    EXPECT_EQ(pair.client_events.events[0].kind, "rejected");
    EXPECT_EQ(pair.client_events.events[0].code, kConnectionTimeout);
    EXPECT_EQ(pair.client_events.events[0].pipe, pair.opened);
    EXPECT_EQ(pair.server_events.events[0].kind, "invocation-rejected");
    EXPECT_EQ(pair.server_events.events[0].code, kConnectionTimeout);
    EXPECT_EQ(pair.server_events.events[0].pipe, pair.accepted);
}

TEST(Finish, TimeOutSurvivesTheTickCounterWrapping) {
    platform::ManualClock clock(0xFFFFFFFFu - 10000);
    CMill server, client;
    EngineEvents events(client);
    ASSERT_TRUE(server.StartListening(0));  // never accepts: no request handler
    std::uint32_t pipe = client.OpenSession(u"127.0.0.1", server.ListeningPort(), u"", u"", u"");
    ASSERT_NE(pipe, 0u);
    // The clock restarts when the link is up (state 7); wait for that first.
    ASSERT_TRUE(PumpUntil([&] { return client.GetPipe(pipe)->GetState() == kPipeHandshake; }));
    clock.Advance(29999);  // wraps through 0
    ASSERT_TRUE(PumpPasses({&client}));
    EXPECT_TRUE(events.events.empty());
    clock.Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return !events.events.empty(); }));
    EXPECT_EQ(events.events[0].code, kConnectionTimeout);
}

TEST(Finish, CloseSessionTwiceRaisesOnceAndAnswersTrueUntilPurged) {
    platform::ManualClock clock(5000);
    LinkedPair pair;
    EXPECT_TRUE(pair.client.CloseSession(pair.opened));
    ASSERT_EQ(pair.client_events.events.size(), 1u) << "raised before CloseSession returns";
    EXPECT_EQ(pair.client_events.events[0].kind, "rejected");
    EXPECT_EQ(pair.client_events.events[0].code, kCancelledByUser);
    EXPECT_TRUE(pair.client.CloseSession(pair.opened));
    EXPECT_EQ(pair.client.LastError(), 0);
    EXPECT_EQ(pair.client_events.events.size(), 1u);

    pair.client.PumpUp();  // nothing queued: straight to shut down
    EXPECT_EQ(pair.client.GetPipe(pair.opened)->GetState(), kPipeShutDown);
    clock.Advance(56);
    pair.client.PumpUp();
    EXPECT_EQ(pair.client.GetPipe(pair.opened), nullptr);
    EXPECT_FALSE(pair.client.CloseSession(pair.opened));
    EXPECT_EQ(pair.client.LastError(), kInvalidHandle);
}

TEST(Finish, PipeWithNothingQueuedIsPurgedInTheFirstPassMoreThan55MsAfterShutdown) {
    platform::ManualClock clock(5000);
    LinkedPair pair;
    // The handshake runs on while the pair links; this case is about a pipe with
    // nothing queued, so let the accepter's replies go out first.
    CPipe* pipe = pair.server.GetPipe(pair.accepted);
    ASSERT_TRUE(PumpUntil([&] { return TPipeProbe::CartWriter(*pipe).Queued().empty() && TPipeProbe::OutBytes(*pipe).empty(); }));
    pair.server.CloseSession(pair.accepted);
    EXPECT_EQ(pair.server_events.events.back().kind, "invocation-rejected");
    EXPECT_EQ(pipe->GetState(), kPipeFinishing);
    pair.server.PumpUp();
    EXPECT_EQ(pipe->GetState(), kPipeShutDown);
    clock.Advance(55);
    pair.server.PumpUp();
    ASSERT_NE(pair.server.GetPipe(pair.accepted), nullptr) << "55 ms is not more than 55 ms";
    clock.Advance(1);
    pair.server.PumpUp();
    EXPECT_EQ(pair.server.GetPipe(pair.accepted), nullptr);
    EXPECT_TRUE(pair.server.PipeCount() == 0);
}

TEST(Finish, PipeWithSacksQueuedStaysFinishingFor456Ms) {
    platform::ManualClock clock(5000);
    LinkedPair pair;
    CPipe* pipe = pair.client.GetPipe(pair.opened);
    pipe->PostSack(0, TJar());
    pair.client.CloseSession(pair.opened);
    clock.Advance(455);
    pair.client.PumpUp();
    EXPECT_EQ(pipe->GetState(), kPipeFinishing);
    clock.Advance(1);
    pair.client.PumpUp();
    EXPECT_EQ(pipe->GetState(), kPipeShutDown);
}

TEST(Finish, NestedPassFreesNoPipeWhileAnOuterCallIsRunning) {
    platform::ManualClock clock(5000);
    LinkedPair pair;
    std::uint32_t second = pair.client.OpenSession(u"127.0.0.1", pair.server.ListeningPort(), u"", u"", u"");
    ASSERT_NE(second, 0u);
    // The first pipe is shut down and overdue for the purge.
    pair.client.CloseSession(pair.opened);
    pair.client.PumpUp();
    clock.Advance(100);

    bool still_there_inside = false;
    pair.client.Events.OnSessionRejected = [&](CMill& mill, std::uint32_t, std::int32_t) {
        mill.PumpUp();  // as a host's modal dialog pumping messages would
        still_there_inside = mill.GetPipe(pair.opened) != nullptr;
    };
    EXPECT_TRUE(pair.client.CloseSession(second));
    EXPECT_TRUE(still_there_inside);
    pair.client.PumpUp();
    EXPECT_EQ(pair.client.GetPipe(pair.opened), nullptr);
}

TEST(Finish, FailingCallbackIsCaughtAndTracedAndThePipeFinishes) {
    std::string log = ::testing::TempDir() + "corvex_finish_trace.log";
    std::remove(log.c_str());
    LinkedPair pair;
    pair.client.Settings.LogPath = log;
    pair.client.Events.OnSessionRejected = [](CMill&, std::uint32_t, std::int32_t) {
        throw std::runtime_error("host bug");
    };
    EXPECT_TRUE(pair.client.CloseSession(pair.opened));
    EXPECT_EQ(pair.client.GetPipe(pair.opened)->GetState(), kPipeFinishing);
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("host bug"), std::string::npos);
    std::remove(log.c_str());
}

TEST(Finish, TraceNeverHoldsThePasswordOrSecret) {
    std::string log = ::testing::TempDir() + "corvex_secret_trace.log";
    std::remove(log.c_str());
    CMill server, client;
    client.Settings.LogPath = server.Settings.LogPath = log;
    client.SetSecretKey(u"shared-secret-9");
    EngineEvents::AcceptAll(server);
    ASSERT_TRUE(server.StartListening(0));
    std::uint32_t pipe =
        client.OpenSession(u"127.0.0.1", server.ListeningPort(), u"proto", u"user", u"password-7731");
    ASSERT_TRUE(PumpUntil([&] { return server.PipeCount() == 1; }));
    client.CloseSession(pipe);
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("Accepted pipe"), std::string::npos) << "the trace is on";
    EXPECT_EQ(text.str().find("password-7731"), std::string::npos);
    EXPECT_EQ(text.str().find("shared-secret-9"), std::string::npos);
    std::remove(log.c_str());
}

TEST(Finish, NoPassRunsWhileARequestIsPendingAndBusyIsClearedAfterEachPass) {
    platform::ManualClock clock(1000);
    LinkedPair pair;
    // As if a pass request were still waiting. A request already queued runs
    // here (with the clock unmoved) and clears the flag, so it is set again.
    for (int i = 0; i < 2; ++i) {
        TMillProbe::Busy(pair.client).store(true);
        platform::DispatchPending();
    }
    TMillProbe::Busy(pair.client).store(true);
    clock.Advance(30000);
    // Only the server's passes run: the client's ticker posts nothing.
    ASSERT_TRUE(PumpUntil([&] { return !pair.server_events.events.empty(); }));
    const std::uint64_t client_passes = pair.client.PassesRun();
    ASSERT_TRUE(PumpPasses({&pair.server}));
    EXPECT_EQ(pair.client.PassesRun(), client_passes);
    EXPECT_TRUE(pair.client_events.events.empty());
    TMillProbe::Busy(pair.client).store(false);
    ASSERT_TRUE(PumpUntil([&] { return !pair.client_events.events.empty(); }));
    EXPECT_EQ(pair.client_events.events[0].code, kConnectionTimeout);
    pair.client.PumpUp();
    EXPECT_FALSE(TMillProbe::Busy(pair.client).load());
}

}  // namespace
}  // namespace corvex
