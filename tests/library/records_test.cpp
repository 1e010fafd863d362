// Session records and handles: invalid handles, OpenSession failures, and the
// closing events that drop a record, over loopback without a granted session.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/mill.h"
#include "foundation/errors.h"
#include "library/sock_lib.h"
#include "platform/socket.h"
#include "support/engine_passes.h"
#include "support/closed_port.h"
#include "support/facade_events.h"
#include "support/facade_pair.h"
#include "support/facade_silent_peer.h"
#include "support/mill_probe.h"
#include "support/pump.h"

namespace corvex {
namespace {

using testing::FacadeEvents;
using testing::FacadePair;
using testing::PumpUntil;

// Every per-session operation with a handle that names no record: its empty
// result, and LastError untouched (BytesToBuffer, which writes LastError
// before it looks at the handle, is in its own test).
void ExpectInvalidHandleResults(CSockLib& lib, TSessionHandle handle) {
    // Covers the facade's session records without any granted session. It tests calls with handles
    // that name no record, OpenSession failures that make no record, and closing paths that raise
    // one rejected event and drop the record. FacadePair provides a client opening to a server,
    // and FacadeEvents records each event. ClosedPort gives a refused connect, and SilentPeer a
    // handshake that never progresses. Several tests rely on the facade numbering its records
    // separately from the engine's pipe handles, and on handles never being reused.
    const std::int32_t before = lib.LastError();
    EXPECT_FALSE(lib.CloseSession(handle));
    EXPECT_EQ(lib.GetPeerState(handle), 0);
    EXPECT_FALSE(lib.SendPacket(handle, 20, true));
    EXPECT_EQ(lib.GetMoniker(handle), 0);
    EXPECT_FALSE(lib.SetMoniker(handle, 5));
    EXPECT_EQ(lib.GetUsername(handle), u"");
    EXPECT_EQ(lib.GetRemoteAddress(handle), u"");
    EXPECT_EQ(lib.GetRemotePort(handle), 0);
    EXPECT_FALSE(lib.ServerConnection(handle));
    EXPECT_EQ(lib.GetFreeRoom(handle), 0);
    EXPECT_EQ(lib.GetOkayCount(handle, 0), 0);
    EXPECT_EQ(lib.GetOkaySize(handle, 0), 0);
    EXPECT_FALSE(lib.TextToBuffer(handle, u"x"));
    EXPECT_FALSE(lib.IntegerToBuffer(handle, 1));
    EXPECT_FALSE(lib.Int64ToBuffer(handle, 1));
    EXPECT_FALSE(lib.BooleanToBuffer(handle, true));
    EXPECT_EQ(lib.TextFromBuffer(handle), u"");
    EXPECT_EQ(lib.IntegerFromBuffer(handle), 0);
    EXPECT_EQ(lib.Int64FromBuffer(handle), 0);
    EXPECT_FALSE(lib.BooleanFromBuffer(handle));
    EXPECT_FALSE(lib.BytesFromBuffer(handle).has_value()) << "not an empty block";
    // LastError is compared with its value on entry, so none of the calls above may change it.
    EXPECT_EQ(lib.LastError(), before);
}

TEST(FacadeRecords, HandlesThatNameNoRecordGiveEmptyResultsAndKeepLastError) {
    CSockLib lib;
    // With no event handlers, OpenSession fails before connecting and leaves kNoEventHandler in
    // LastError, which the checks below must preserve.
    ASSERT_EQ(lib.OpenSession(u"127.0.0.1", 9, u"", u"", u""), 0);
    ASSERT_EQ(lib.LastError(), kNoEventHandler);
    ExpectInvalidHandleResults(lib, 0);
    ExpectInvalidHandleResults(lib, 1);
    // 0, 1 and -1 each name no record in a facade that has never opened a session.
    ExpectInvalidHandleResults(lib, -1);
}

TEST(FacadeRecords, EnginePipeHandlesAreNotSessionHandles) {
    FacadePair pair;
    // A failed open uses up an engine pipe but makes no record, so from here on
    // the engine's pipe handles and the session handles differ.
    ASSERT_EQ(pair.client.OpenSession(u"no-such-host.invalid", 1, u"", u"", u""), 0);
    const TSessionHandle handle = pair.Open();
    ASSERT_NE(handle, 0);
    CMill& engine = pair.client.Engine();
    ASSERT_FALSE(engine.PipeCount() == 0);
    const std::uint32_t pipe = TMillProbe::Pipes(engine).back()->GetHandle();
    // The failed open used up a pipe handle but made no record, so the new record's handle differs
    // from its pipe's handle. Using the pipe handle with the facade therefore finds nothing.
    ASSERT_NE(static_cast<std::uint32_t>(handle), pipe);
    EXPECT_EQ(pair.client.GetPeerState(static_cast<TSessionHandle>(pipe)), 0);
    EXPECT_FALSE(pair.client.CloseSession(static_cast<TSessionHandle>(pipe)));
    EXPECT_EQ(pair.client.GetPeerState(handle), 1);
    // The engine's moniker on the pipe holds the session handle, which links the pipe back to its
    // record.
    EXPECT_EQ(engine.GetMoniker(pipe), static_cast<std::uint32_t>(handle)) << "the pipe's moniker names the record";
}

TEST(FacadeRecords, OpenSessionWithoutOpenOrRejectedHandlerGivesCode5) {
    using Setup = std::function<void(CSockLib&)>;
    struct Case {
        const char* name;
        Setup setup;
    };
    // OpenSession needs both OnSessionOpen and OnSessionRejected. If either is missing it gives 0
    // and kNoEventHandler before the engine makes any pipe.
    const Case cases[] = {
        {"no handlers", [](CSockLib&) {}},
        {"only OnSessionOpen", [](CSockLib& lib) { lib.OnSessionOpen = [](CSockLib&, TSessionHandle) {}; }},
        {"only OnSessionRejected",
         [](CSockLib& lib) { lib.OnSessionRejected = [](CSockLib&, TSessionHandle, std::int32_t) {}; }},
    };
    for (const Case& c : cases) {
        CSockLib lib;
        c.setup(lib);
        EXPECT_EQ(lib.OpenSession(u"127.0.0.1", 9, u"", u"", u""), 0) << c.name;
        EXPECT_EQ(lib.LastError(), kNoEventHandler) << c.name;
        EXPECT_TRUE(lib.Engine().PipeCount() == 0) << c.name << ": the engine was not asked";
    }
}

TEST(FacadeRecords, OpenSessionThatCannotStartGivesTheEngineCodeAndNoEvent) {
    struct Case {
        const char* name;
        std::u16string host;
        std::int32_t error;
    };
    const Case cases[] = {
        {"name that does not resolve", u"no-such-host.invalid", platform::kHostNotFound},
        {"every-interface address", u"0.0.0.0", kUnknownError},
    };
    CSockLib lib;
    FacadeEvents events(lib);
    // Both failures happen inside OpenSession, so LastError is already set when it returns 0.
    for (const Case& c : cases) {
        EXPECT_EQ(lib.OpenSession(c.host, 80, u"", u"", u""), 0) << c.name;
        EXPECT_EQ(lib.LastError(), c.error) << c.name;
    }
    // With a SOCKS server that does not resolve, even a loopback target fails, with kSocksFailure.
    lib.SetSocksServer(u"no-such-proxy.invalid");
    lib.SetSocksPort(1080);
    EXPECT_EQ(lib.OpenSession(u"127.0.0.1", 80, u"", u"", u""), 0);
    EXPECT_EQ(lib.LastError(), kSocksFailure);
    // After the engine has run, no event has come and no record exists, so a failed OpenSession
    // raises nothing later.
    ASSERT_TRUE(testing::PumpPasses({&lib.Engine()}));
    EXPECT_TRUE(events.events.empty());
    EXPECT_TRUE(lib.Sessions().empty());
}

TEST(FacadeRecords, SuccessfulOpenSessionLeavesLastErrorAndReadsPending) {
    FacadePair pair;
    ASSERT_EQ(pair.client.OpenSession(u"no-such-host.invalid", 1, u"", u"", u""), 0);
    ASSERT_EQ(pair.client.LastError(), platform::kHostNotFound);
    const TSessionHandle handle = pair.Open(u"chat", u"ann", u"pw");
    ASSERT_GT(handle, 0);
    // A successful OpenSession leaves the earlier kHostNotFound in LastError rather than clearing
    // it.
    EXPECT_EQ(pair.client.LastError(), platform::kHostNotFound);
    // A fresh record reads state 1 and already answers with the name, port and address it was
    // opened with.
    EXPECT_EQ(pair.client.GetPeerState(handle), 1);
    EXPECT_EQ(pair.client.GetUsername(handle), u"ann");
    EXPECT_EQ(pair.client.GetRemotePort(handle), pair.port);
    EXPECT_EQ(pair.client.GetRemoteAddress(handle), u"127.0.0.1");
    EXPECT_FALSE(pair.client.ServerConnection(handle));
    EXPECT_EQ(pair.client.Sessions(), std::vector<TSessionHandle>{handle});
}

TEST(FacadeRecords, MonikerIsTheHostsOwnAndNotThePipes) {
    FacadePair pair;
    const TSessionHandle handle = pair.Open();
    ASSERT_NE(handle, 0);
    EXPECT_EQ(pair.client.GetMoniker(handle), 0);
    // The moniker is a plain value kept on the record, negative values included. The engine's
    // moniker on the pipe still holds the session handle.
    EXPECT_TRUE(pair.client.SetMoniker(handle, -77));
    EXPECT_EQ(pair.client.GetMoniker(handle), -77);
    EXPECT_EQ(pair.client.Engine().GetMoniker(TMillProbe::Pipes(pair.client.Engine()).back()->GetHandle()),
              static_cast<std::uint32_t>(handle));
}

TEST(FacadeRecords, RefusedConnectRaisesRejected11ThenTheHandleIsGone) {
    testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    CSockLib lib;
    FacadeEvents events(lib);
    const TSessionHandle handle = lib.OpenSession(u"127.0.0.1", closed.port(), u"", u"", u"");
    ASSERT_NE(handle, 0);
    std::u16string addressInside;
    events.hook = [&](CSockLib& sender, const testing::FacadeEvent& event) {
        addressInside = sender.GetRemoteAddress(event.handle);
    };
    // Waits for the first event, then lets the engine finish its passes, so any second event would
    // be counted before the size check.
    ASSERT_TRUE(PumpUntil([&] { return !events.events.empty(); }));
    ASSERT_TRUE(testing::PumpPasses({&lib.Engine()}));
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].kind, "rejected");
    EXPECT_EQ(events.events[0].handle, handle);
    EXPECT_EQ(events.events[0].code, kConnectionRefused);
    EXPECT_EQ(events.events[0].state, 0) << "state 0 inside the closing event";
    EXPECT_EQ(addressInside, u"127.0.0.1") << "queries still answer inside the closing event";
    EXPECT_EQ(lib.GetPeerState(handle), 0);
    EXPECT_FALSE(lib.CloseSession(handle));
    EXPECT_TRUE(lib.Sessions().empty());
}

TEST(FacadeRecords, CloseSessionWhileOpeningRaisesRejected1BeforeItReturns) {
    FacadePair pair;
    const TSessionHandle handle = pair.Open();
    ASSERT_NE(handle, 0);
    // Closing a pending session raises rejected with kCancelledByUser before CloseSession returns,
    // and the record already reads state 0 inside that event.
    EXPECT_TRUE(pair.client.CloseSession(handle));
    ASSERT_EQ(pair.client_events.events.size(), 1u);
    EXPECT_EQ(pair.client_events.events[0].kind, "rejected");
    EXPECT_EQ(pair.client_events.events[0].code, kCancelledByUser);
    EXPECT_EQ(pair.client_events.events[0].state, 0);
    EXPECT_EQ(pair.client.GetPeerState(handle), 0);
    EXPECT_FALSE(pair.client.CloseSession(handle)) << "a second close names nothing";
    // Pumping afterwards shows that the engine's own ending of the pipe raises no second event.
    ASSERT_TRUE(pair.PumpPasses());
    EXPECT_EQ(pair.client_events.events.size(), 1u) << "a session ends once";
}

TEST(FacadeRecords, CloseSessionAfterTheLinkIsUpStillRejectsWith1) {
    testing::SilentPeer silent;  // completes the connect, never answers the handshake
    CSockLib lib;
    FacadeEvents events(lib);
    const TSessionHandle handle = lib.OpenSession(u"127.0.0.1", silent.port(), u"", u"", u"");
    ASSERT_NE(handle, 0);
    // A pipe in the handshake state means the connect to the silent peer has completed.
    ASSERT_TRUE(PumpUntil([&] { return TMillProbe::Pipes(lib.Engine()).back()->GetState() == kPipeHandshake; }));
    EXPECT_TRUE(lib.HoldsConnections());
    // A close after the link is up but before the grant is still reported as rejected rather than
    // closed.
    EXPECT_TRUE(lib.CloseSession(handle));
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0].kind, "rejected");
    EXPECT_EQ(events.events[0].code, kCancelledByUser);
    EXPECT_EQ(lib.GetPeerState(handle), 0);
    // HoldsConnections turns false once the engine has processed the close.
    EXPECT_TRUE(PumpUntil([&] { return !lib.HoldsConnections(); })) << "the closed connection leaves the engine";
}

TEST(FacadeRecords, HandlesAreNotReusedForLaterSessions) {
    FacadePair pair;
    const TSessionHandle first = pair.Open();
    ASSERT_NE(first, 0);
    ASSERT_TRUE(pair.client.CloseSession(first));
    const TSessionHandle second = pair.Open();
    ASSERT_NE(second, 0);
    // A later OpenSession gets a new handle even after the first record was dropped, so a stale
    // handle cannot name a newer session.
    EXPECT_NE(second, first);
    EXPECT_EQ(pair.client.GetPeerState(first), 0);
    EXPECT_EQ(pair.client.GetPeerState(second), 1);
}

TEST(FacadeRecords, ListeningGoesToTheEngine) {
    CSockLib lib;
    EXPECT_FALSE(lib.IsListening());
    EXPECT_EQ(lib.ListeningPort(), 0);
    ASSERT_TRUE(lib.StartListening(0));
    EXPECT_TRUE(lib.IsListening());
    EXPECT_GT(lib.ListeningPort(), 0);
    EXPECT_EQ(lib.ListenError(), 0);
    CSockLib other;
    // A second facade cannot listen on a port already in use, and the reason goes to ListenError
    // rather than LastError.
    EXPECT_FALSE(other.StartListening(lib.ListeningPort()));
    EXPECT_FALSE(other.IsListening());
    EXPECT_EQ(other.ListenError(), platform::kSocketAddressInUse) << "the host can say why";
    EXPECT_EQ(other.LastError(), 0) << "listening leaves LastError alone";
    lib.StopListening();
    EXPECT_FALSE(lib.IsListening());
    // After StopListening frees lib's listener, other can listen on any free port.
    EXPECT_TRUE(other.StartListening(0));
    EXPECT_EQ(other.ListenError(), 0) << "a success clears the reason";
}

}  // namespace
}  // namespace corvex
