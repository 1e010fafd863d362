// Two engines on one thread over loopback: listening, accepting, connecting.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/address.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "platform/socket.h"
#include "support/engine_passes.h"
#include "support/closed_port.h"
#include "support/engine_events.h"
#include "support/mill_probe.h"
#include "support/silent_peer.h"
#include "support/pump.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::EngineEvents;
using testing::PumpUntil;

// Listens on port 0 so the system picks a free port, and returns 0 when no listener exists. EXPECT
// rather than ASSERT lets the caller go on to its own checks.
std::int32_t ListenOnFreePort(CMill& mill) {
    EXPECT_TRUE(mill.StartListening(0));
    return TMillProbe::Listener(mill) ? mill.ListeningPort() : 0;
}

// What a peer on this machine is reported as: the machine's first address.
std::string ExpectedLocalPeer(const CMill& mill) {
    // Empty when the machine reports no address.
    return mill.LocalAddresses().empty() ? std::string() : mill.LocalAddresses().front();
}

TEST(Session, AcceptedPipeWaitsForTheHandshakeWithWindowAndBulkOf1024) {
    CMill server, client;
    // Without AcceptAll the server accepts nothing, as the next test shows.
    EngineEvents server_events(server), client_events(client);
    EngineEvents::AcceptAll(server);
    std::int32_t port = ListenOnFreePort(server);
    ASSERT_TRUE(server.IsListening());

    // OpenSession returns a handle at once with the pipe still connecting; the connect finishes in
    // a later pass.
    std::uint32_t opened = client.OpenSession(u"127.0.0.1", port, u"chat", u"ann", u"pw");
    ASSERT_NE(opened, 0u);
    EXPECT_EQ(client.LastError(), 0);
    EXPECT_EQ(client.GetPipe(opened)->GetState(), kPipeConnecting);
    // Until the link is up the remote address is the host text as given.
    EXPECT_EQ(client.GetRemoteAddress(opened), "127.0.0.1");
    EXPECT_EQ(client.GetRemotePort(opened), port);

    // The server needs a pass to accept and the client needs one to see its connect complete, so
    // both are pumped until both conditions hold.
    ASSERT_TRUE(PumpUntil([&] {
        return server.PipeCount() == 1 && client.GetPipe(opened)->GetState() == kPipeHandshake;
    }));
    const CPipe& accepted = *TMillProbe::Pipes(server).front();
    EXPECT_EQ(accepted.GetState(), kPipeHandshake);
    EXPECT_TRUE(accepted.IsInbound());
    // A fresh accepted pipe starts with a send window and bulk size of 1024.
    EXPECT_EQ(TPipeProbe::Flow(accepted).SendWindow(), 1024);
    EXPECT_EQ(TPipeProbe::Flow(accepted).BulkSize(), 1024);
    // ServerConnection is true for the accepted side and false for the opener.
    EXPECT_TRUE(server.ServerConnection(accepted.GetHandle()));
    EXPECT_FALSE(client.ServerConnection(opened));
    EXPECT_EQ(client.LastError(), 0);

    // Both ends are on this machine: each reports the machine's address, and
    // the ports are the other end's.
    const CPipe& outbound = *client.GetPipe(opened);
    EXPECT_EQ(TPipeProbe::RemoteAddress(accepted), ExpectedLocalPeer(server));
    EXPECT_EQ(TPipeProbe::RemoteAddress(outbound), ExpectedLocalPeer(client));
    // The ports cross: each end's remote port is the other end's local port, and the accepted
    // pipe's local port is the listening port.
    EXPECT_EQ(accepted.GetRemotePort(), outbound.GetLocalPort());
    EXPECT_EQ(outbound.GetRemotePort(), port);
    EXPECT_EQ(accepted.GetLocalPort(), port);
    EXPECT_EQ(client.GetUsername(opened), u"ann");
    EXPECT_EQ(TPipeProbe::Protocol(outbound), "chat");
    // Neither side has fired an event yet, since both pipes are still in the handshake.
    EXPECT_TRUE(server_events.events.empty());
    EXPECT_TRUE(client_events.events.empty());
}

TEST(Session, NoAcceptWithoutRequestHandlerThenOnePerPass) {
    CMill server, client;
    std::int32_t port = ListenOnFreePort(server);
    // The server has no handler, yet both connects still complete because the system's listen
    // backlog takes them.
    std::uint32_t first = client.OpenSession(u"127.0.0.1", port, u"", u"", u"");
    std::uint32_t second = client.OpenSession(u"127.0.0.1", port, u"", u"", u"");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // The connects complete in the listen backlog, yet nothing is accepted.
    ASSERT_TRUE(PumpUntil([&] {
        return client.GetPipe(first)->GetState() == kPipeHandshake && client.GetPipe(second)->GetState() == kPipeHandshake;
    }));
    // Several passes without a handler accept nothing.
    ASSERT_TRUE(testing::PumpPasses({&server}));
    EXPECT_TRUE(server.PipeCount() == 0);

    EngineEvents::AcceptAll(server);
    // With a handler installed, each pass accepts one waiting connection: one, then two. A third
    // pass finds no more.
    server.PumpUp();
    EXPECT_EQ(server.PipeCount(), 1u);
    server.PumpUp();
    EXPECT_EQ(server.PipeCount(), 2u);
    server.PumpUp();
    EXPECT_EQ(server.PipeCount(), 2u);
}

TEST(Session, PortInUseFailsWithTheSocketErrorThenAFreePortWorks) {
    CMill holder, server;
    std::int32_t port = ListenOnFreePort(holder);
    // Another engine holds the port, so the bind fails and LastError carries the socket's error.
    EXPECT_FALSE(server.StartListening(port));
    EXPECT_EQ(server.LastError(), platform::kSocketAddressInUse);
    EXPECT_FALSE(server.IsListening());
    ASSERT_TRUE(TMillProbe::Listener(server)) << "the failed listener stays until the next start or stop";
    EXPECT_EQ(TMillProbe::Listener(server)->GetState(), kPipeFinishing);

    // A new start replaces the failed listener and clears LastError. StopListening then removes
    // the listener altogether.
    EXPECT_TRUE(server.StartListening(0));
    EXPECT_EQ(server.LastError(), 0);
    EXPECT_TRUE(server.IsListening());
    server.StopListening();
    EXPECT_FALSE(server.IsListening());
    EXPECT_FALSE(TMillProbe::Listener(server));
}

TEST(Session, ServerAddressThatIsNotDottedFailsAtTheBind) {
    CMill server;
    // A server address that is not a dotted quad makes the bind fail with address-not-available. A
    // dotted one becomes the listener's local address.
    server.Settings.ServerAddress = u"not-an-address";
    EXPECT_FALSE(server.StartListening(0));
    EXPECT_EQ(server.LastError(), platform::kSocketAddressNotAvailable);
    server.Settings.ServerAddress = u"127.0.0.1";
    EXPECT_TRUE(server.StartListening(0));
    EXPECT_EQ(TPipeProbe::LocalAddress(*TMillProbe::Listener(server)), "127.0.0.1");
}

TEST(Session, RefusedConnectIsRejectedWith11InALaterPass) {
    testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const std::int32_t closed_port = closed.port();
    CMill client;
    EngineEvents events(client);
    std::uint32_t pipe = client.OpenSession(u"127.0.0.1", closed_port, u"", u"", u"");
    ASSERT_NE(pipe, 0u) << "the refusal arrives later, not from OpenSession";
    EXPECT_TRUE(events.events.empty());
    // The refusal comes through OnSessionRejected with kConnectionRefused in a later pass, and it
    // is the only event.
    ASSERT_TRUE(PumpUntil([&] { return !events.events.empty(); }));
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].kind, "rejected");
    EXPECT_EQ(events.events[0].pipe, pipe);
    EXPECT_EQ(events.events[0].code, kConnectionRefused);
    // More passes add no second event for the same pipe.
    ASSERT_TRUE(testing::PumpPasses({&client}));
    EXPECT_EQ(events.events.size(), 1u) << "a pipe finishes once";
}

struct FailedOpenCase {
    const char* name;
    std::u16string host;
    std::int32_t error;
};

TEST(Session, OpenSessionThatCannotStartGivesNoPipeAndNoCallback) {
    // An unresolvable name fails with the resolver's error. The any-interface address, a
    // 257-character host and an empty host fail with kUnknownError. Each one returns handle 0.
    const FailedOpenCase cases[] = {
        {"unresolvable name", u"no-such-host.invalid", platform::kHostNotFound},
        {"every-interface address", u"0.0.0.0", kUnknownError},
        {"257 characters", std::u16string(257, u'a'), kUnknownError},
        {"empty host", u"", kUnknownError},
    };
    CMill client;
    EngineEvents events(client);
    for (const FailedOpenCase& c : cases) {
        EXPECT_EQ(client.OpenSession(c.host, 80, u"", u"", u""), 0u) << c.name;
        EXPECT_EQ(client.LastError(), c.error) << c.name;
    }
    // Failed opens leave no pipe, so later passes fire no callback.
    ASSERT_TRUE(testing::PumpPasses({&client}));
    EXPECT_TRUE(events.events.empty());
}

TEST(Session, ClientAddressThatIsNotLocalFailsOpenSessionWithTheBindError) {
    CMill client;
    client.Settings.ClientAddress = u"bogus";
    // A client address that is not a local one fails at the bind inside OpenSession, which returns
    // 0 with the bind error.
    EXPECT_EQ(client.OpenSession(u"127.0.0.1", 9, u"", u"", u""), 0u);
    EXPECT_EQ(client.LastError(), platform::kSocketAddressNotAvailable);
}

TEST(Session, QueriesOnUnknownHandlesGiveEmptyResultsAndInvalidHandle) {
    CMill mill;
    const std::uint32_t unknown = 4242;
    EXPECT_EQ(mill.GetMoniker(unknown), 0u);
    EXPECT_EQ(mill.LastError(), kInvalidHandle);
    // LastError is reset through the probe between checks, so each query is seen setting
    // kInvalidHandle by itself.
    TMillProbe::LastError(mill) = 0;
    EXPECT_FALSE(mill.SetMoniker(unknown, 7));
    EXPECT_EQ(mill.LastError(), kInvalidHandle);
    TMillProbe::LastError(mill) = 0;
    EXPECT_EQ(mill.GetUsername(unknown), u"");
    EXPECT_EQ(mill.LastError(), kInvalidHandle);
    TMillProbe::LastError(mill) = 0;
    EXPECT_EQ(mill.GetRemoteAddress(unknown), "");
    EXPECT_EQ(mill.LastError(), kInvalidHandle);
    TMillProbe::LastError(mill) = 0;
    EXPECT_EQ(mill.GetRemotePort(unknown), 0);
    EXPECT_EQ(mill.LastError(), kInvalidHandle);
    TMillProbe::LastError(mill) = 0;
    EXPECT_FALSE(mill.ServerConnection(unknown));
    EXPECT_EQ(mill.LastError(), kInvalidHandle);
    TMillProbe::LastError(mill) = 0;
    EXPECT_FALSE(mill.CloseSession(unknown));
    EXPECT_EQ(mill.LastError(), kInvalidHandle);
    // The listener's handle is not a session handle.
    ASSERT_TRUE(mill.StartListening(0));
    // CloseSession refuses the listener's handle even though the engine knows that handle.
    EXPECT_FALSE(mill.CloseSession(TMillProbe::Listener(mill)->GetHandle()));
}

TEST(Session, MonikerIsKeptPerPipe) {
    CMill server, client;
    std::int32_t port = ListenOnFreePort(server);
    // The monikers are set on pipes that have not finished connecting, and each handle keeps its
    // own value.
    std::uint32_t a = client.OpenSession(u"127.0.0.1", port, u"", u"", u"");
    std::uint32_t b = client.OpenSession(u"127.0.0.1", port, u"", u"", u"");
    ASSERT_NE(a, b);
    EXPECT_TRUE(client.SetMoniker(a, 11));
    EXPECT_TRUE(client.SetMoniker(b, 22));
    EXPECT_EQ(client.GetMoniker(a), 11u);
    EXPECT_EQ(client.GetMoniker(b), 22u);
    EXPECT_EQ(client.LastError(), 0);
}

TEST(Session, LocalIPListIsTheLocalAddressesAsCommaText) {
    CMill mill;
    std::string expected;
    // Each address must be a dotted quad. The expected text joins them with commas and no trailing
    // comma, so no addresses gives an empty string.
    for (const std::string& address : mill.LocalAddresses()) {
        EXPECT_TRUE(IsDottedQuad(address)) << address;
        expected += (expected.empty() ? "" : ",") + address;
    }
    EXPECT_EQ(mill.LocalIPList(), expected);
    EXPECT_TRUE(IsDottedQuad(mill.LoopbackAddress()));
}

TEST(Session, OneSourceAddressHoldsAtMostItsShareOfThePendingSlots) {
    CMill server;
    EngineEvents::AcceptAll(server);
    ASSERT_TRUE(server.StartListening(0));
    const std::uint32_t crowded = 0x7F000002, other = 0x7F000003;
    std::vector<std::unique_ptr<testing::SilentPeer>> peers;
    // In batches that fit the listen backlog of 5 (see above).
    while (peers.size() < kMaxPendingInboundPerSource + 2) {
        // Batches of at most 4 are opened until there are two more peers than the per-source cap.
        const std::size_t batch = std::min<std::size_t>(4, kMaxPendingInboundPerSource + 2 - peers.size());
        for (std::size_t i = 0; i < batch; ++i) {
            peers.push_back(std::make_unique<testing::SilentPeer>(server.ListeningPort(), crowded));
            ASSERT_TRUE(peers.back()->started()) << "cannot connect from 127.0.0.2";
        }
        // Pipes from one source stop growing at the cap, and connections beyond it are closed.
        const std::size_t accepted = std::min(peers.size(), kMaxPendingInboundPerSource);
        ASSERT_TRUE(PumpUntil([&] { return server.PipeCount() == accepted; }));
    }
    auto closed = [&] {
        std::size_t count = 0;
        for (auto& peer : peers) count += peer->closed() ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(PumpUntil([&] { return closed() == 2; })) << "the two over the cap are closed at once";
    EXPECT_EQ(server.PipeCount(), kMaxPendingInboundPerSource);

    // A different source is not held back by the crowded one.
    testing::SilentPeer elsewhere(server.ListeningPort(), other);
    ASSERT_TRUE(elsewhere.started());
    EXPECT_TRUE(PumpUntil([&] { return server.PipeCount() == kMaxPendingInboundPerSource + 1; }))
        << "another host still gets a slot";
    EXPECT_FALSE(elsewhere.closed());

    // A granted session frees its source's slot.
    TPipeProbe::State(*TMillProbe::Pipes(server).front()) = kPipeEstablished;
    testing::SilentPeer again(server.ListeningPort(), crowded);
    EXPECT_TRUE(PumpUntil([&] { return server.PipeCount() == kMaxPendingInboundPerSource + 2; }));
    EXPECT_FALSE(again.closed());
}

}  // namespace
}  // namespace corvex

namespace corvex {
namespace {

TEST(Session, InboundPipesNotYetGrantedAreBoundedAndTheRestWaitInTheBacklog) {
    CMill server;
    EngineEvents::AcceptAll(server);
    ASSERT_TRUE(server.StartListening(0));
    // Peers that never speak: their pipes stay in the handshake.
    std::vector<std::unique_ptr<testing::SilentPeer>> peers;
    // From as many loopback addresses as the per-source cap asks for.
    auto open = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto source = static_cast<std::uint32_t>(0x7F000010 + peers.size() / kMaxPendingInboundPerSource);
            peers.push_back(std::make_unique<testing::SilentPeer>(server.ListeningPort(), source));
            ASSERT_TRUE(peers.back()->started());
        }
    };
    // In batches that fit the listen backlog of 5, so no connect has to wait
    // for the system's SYN retry.
    while (server.PipeCount() < kMaxPendingInbound) {
        // Each batch adds up to 4 connections and stops at kMaxPendingInbound.
        std::size_t target = std::min(server.PipeCount() + 4, kMaxPendingInbound);
        open(target - server.PipeCount());
        ASSERT_TRUE(PumpUntil([&] { return server.PipeCount() == target; }));
    }
    // Two more beyond the overall cap: they are neither accepted nor closed, and they stay in the
    // backlog.
    open(2);
    ASSERT_TRUE(testing::PumpPasses({&server}));
    EXPECT_EQ(server.PipeCount(), kMaxPendingInbound) << "the two wait in the backlog";

    // A granted session frees a slot: the next connection is accepted.
    TPipeProbe::State(*TMillProbe::Pipes(server).front()) = kPipeEstablished;
    ASSERT_TRUE(PumpUntil([&] { return server.PipeCount() == kMaxPendingInbound + 1; }));
    ASSERT_TRUE(testing::PumpPasses({&server}));
    EXPECT_EQ(server.PipeCount(), kMaxPendingInbound + 1);
}

}  // namespace
}  // namespace corvex
