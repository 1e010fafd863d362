// The facade's steps for each engine callback. Each engine's pipe is linked
// to a silent peer over loopback, and the callbacks of the session handshake
// are raised here by hand, as the engine raises them, so that each step's
// record keeping, event order and state can be checked in isolation (whole
// sessions: session_test.cpp).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engine/mill.h"
#include "foundation/errors.h"
#include "library/sock_lib.h"
#include "support/engine_passes.h"
#include "support/facade_events.h"
#include "support/facade_silent_peer.h"
#include "support/mill_probe.h"
#include "support/pump.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::FacadeEvent;
using testing::PumpUntil;

// A client whose session runs to a silent listener, and a server with an
// accepted connection from a silent peer: both engine pipes sit in the
// handshake state, and the test raises the handshake's callbacks by hand.
struct HandPair {
    // Tests how the facade handles each engine callback by raising the callbacks directly on a
    // client and a server. Silent peers hold both sides' pipes in the handshake state. The
    // HandPair constructor builds that state, Request raises the server's session request, Grant
    // forces both pipes to established and raises the grant callbacks, and Receive feeds a payload
    // as a received packet. Tests call these in that order and check the FacadeEvents records of
    // kind, handle, code and state. The packet tests then read the server's inbox field by field
    // to check what each reader consumes.
    HandPair() : server_events(server), client_events(client), silent_server(), silent_client(ListenPort()) {
        // The client opens toward the silent listener, so its pipe reaches the handshake and stays
        // there; a nonzero result means a record was made.
        opened = client.OpenSession(u"127.0.0.1", silent_server.port(), u"chat", u"ann", u"pw");
        EXPECT_NE(opened, 0);
        // Pumps until the last listed pipe of each engine is in the handshake state. For the
        // client that is its outgoing pipe; for the server it is the pipe accepted from
        // silent_client.
        EXPECT_TRUE(PumpUntil([&] {
            CMill& near = client.Engine();
            CMill& far = server.Engine();
            return near.PipeCount() != 0 && TMillProbe::Pipes(near).back()->GetState() == kPipeHandshake &&
                   far.PipeCount() != 0 && TMillProbe::Pipes(far).back()->GetState() == kPipeHandshake;
        }));
        // A handle stays 0 if no pipe appeared, which the failed PumpUntil expectation has already
        // reported.
        if (client.Engine().PipeCount() != 0) client_pipe = TMillProbe::Pipes(client.Engine()).back()->GetHandle();
        if (server.Engine().PipeCount() != 0) server_pipe = TMillProbe::Pipes(server.Engine()).back()->GetHandle();
    }

    // Members are constructed in declaration order, so server already exists when silent_client's
    // initializer calls this. Moving silent_client above server would call into an unbuilt object.
    std::uint16_t ListenPort() {
        // Port 0 lets the server take any free port, which ListeningPort then reports to
        // silent_client.
        EXPECT_TRUE(server.StartListening(0));
        return static_cast<std::uint16_t>(server.ListeningPort());
    }

    // The engine's session request on the accepting side; gives accept.
    bool Request(std::u16string& password) {
        // accept starts false and is only set through the facade's request handling, so a missing
        // or refusing handler returns false.
        bool accept = false;
        CMill& engine = server.Engine();
        engine.Events.OnSessionRequest(engine, server_pipe, u"chat", u"ann", password, accept);
        // Last gives null when no request event was recorded, leaving accepted at 0. Otherwise the
        // later calls name the server's record through accepted.
        if (const FacadeEvent* request = server_events.Last("request")) accepted = request->handle;
        return accept;
    }

    // Both pipes established, and the grant callbacks raised on both sides.
    void Grant() {
        // The silent peers never finish the handshake, so the established state is written through
        // the probe before the grant callbacks are raised.
        TPipeProbe::State(*client.Engine().GetPipe(client_pipe)) = kPipeEstablished;
        TPipeProbe::State(*server.Engine().GetPipe(server_pipe)) = kPipeEstablished;
        // The server receives OnSessionInvoked and the client OnSessionOpen; the tests below
        // expect each to move its side's record to state 2.
        server.Engine().Events.OnSessionInvoked(server.Engine(), server_pipe);
        client.Engine().Events.OnSessionOpen(client.Engine(), client_pipe);
    }

    void Receive(CSockLib& side, std::uint32_t pipe, const TJar& payload, std::int32_t code) {
        // Raises the engine's packet callback on the given side, as if payload had arrived on pipe
        // with code.
        side.Engine().Events.OnPacketReceived(side.Engine(), pipe, payload, code);
    }

    CSockLib server, client;
    testing::FacadeEvents server_events, client_events;
    testing::SilentPeer silent_server, silent_client;
    TSessionHandle opened = 0, accepted = 0;
    std::uint32_t client_pipe = 0, server_pipe = 0;
};

// Copies the listed bytes, in order, into a TJar.
TJar Bytes(std::initializer_list<std::uint8_t> bytes) { return TJar(std::data(bytes), bytes.size()); }

// "hi", 5, true as the sending host writes them.
const TJar kHiFiveTrue = Bytes({0x04, 0x00, 0x00, 0x00, 0x68, 0x00, 0x69, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01});

TEST(FacadeEvents, AcceptedRequestIsPendingThenOpenOnBothSides) {
    HandPair pair;
    pair.server_events.password = u"secret";
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    EXPECT_EQ(password, u"secret") << "the handler writes the engine's password";
    ASSERT_EQ(pair.server_events.events.size(), 1u);
    // State 1 means pending: during the request the record exists, but the session is not yet
    // open.
    EXPECT_EQ(pair.server_events.events[0].state, 1);
    EXPECT_EQ(pair.server_events.protocols[0], u"chat");
    EXPECT_EQ(pair.server_events.usernames[0], u"ann");
    // The accepted record is marked as a server-side connection.
    EXPECT_TRUE(pair.server.ServerConnection(pair.accepted));

    pair.Grant();
    // After Grant, each side has exactly one new event, and both events report state 2.
    ASSERT_EQ(pair.server_events.events.size(), 2u);
    EXPECT_EQ(pair.server_events.events[1].kind, "invoked");
    EXPECT_EQ(pair.server_events.events[1].state, 2);
    ASSERT_EQ(pair.client_events.events.size(), 1u);
    EXPECT_EQ(pair.client_events.events[0].kind, "open");
    EXPECT_EQ(pair.client_events.events[0].handle, pair.opened);
    EXPECT_EQ(pair.client_events.events[0].state, 2);
    EXPECT_EQ(pair.client.GetPeerState(pair.opened), 2);
}

TEST(FacadeEvents, RefusedRequestLeavesNoRecordAndNoFurtherEvent) {
    HandPair pair;
    // Refusing through the handler still leaves the request event at state 1. The record is
    // dropped afterwards, so accepted names nothing and reads state 0.
    pair.server_events.accept = false;
    std::u16string password;
    EXPECT_FALSE(pair.Request(password));
    ASSERT_EQ(pair.server_events.events.size(), 1u);
    EXPECT_EQ(pair.server_events.events[0].state, 1) << "pending inside the request";
    EXPECT_EQ(pair.server.GetPeerState(pair.accepted), 0);
    EXPECT_TRUE(pair.server.Sessions().empty());
    // The engine then ends the pipe: no event names the dropped handle.
    pair.server.Engine().CloseSession(pair.server_pipe);
    // The server engine is let process the close. The count staying at 1 shows that no closed or
    // rejected event is raised for the dropped record.
    ASSERT_TRUE(testing::PumpPasses({&pair.server.Engine()}));
    EXPECT_EQ(pair.server_events.events.size(), 1u);
}

TEST(FacadeEvents, RequestWithoutHandlerStaysRefused) {
    HandPair pair;
    // With no request handler, the request is refused and no record is kept.
    pair.server.OnSessionRequest = nullptr;
    std::u16string password;
    EXPECT_FALSE(pair.Request(password));
    EXPECT_TRUE(pair.server.Sessions().empty());
}

TEST(FacadeEvents, CloseSessionInsideTheRequestEndsItOnce) {
    HandPair pair;
    // Closing from inside the request handler must produce exactly one invocation-rejected event,
    // with kCancelledByUser, and leave no record.
    pair.server_events.onRequest = [](CSockLib& lib, TSessionHandle handle) { EXPECT_TRUE(lib.CloseSession(handle)); };
    std::u16string password;
    pair.Request(password);
    ASSERT_EQ(pair.server_events.events.size(), 2u);
    EXPECT_EQ(pair.server_events.events[1].kind, "invocation-rejected");
    EXPECT_EQ(pair.server_events.events[1].code, kCancelledByUser);
    EXPECT_TRUE(pair.server.Sessions().empty());
}

TEST(FacadeEvents, CloseSessionOnAnOpenSessionRaisesClosed1BeforeItReturns) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    pair.Grant();
    std::u16string nameInside;
    // The hook runs inside the closed handler. The username it reads shows that the record still
    // answers queries during its own closing event.
    pair.client_events.hook = [&](CSockLib& lib, const FacadeEvent& event) {
        if (event.kind == "closed") nameInside = lib.GetUsername(event.handle);
    };
    EXPECT_TRUE(pair.client.CloseSession(pair.opened));
    const FacadeEvent* closed = pair.client_events.Last("closed");
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->code, kCancelledByUser);
    EXPECT_EQ(closed->state, 0);
    EXPECT_EQ(nameInside, u"ann");
    // Once CloseSession has returned, the record is gone: it reads state 0, and a second close
    // gives false.
    EXPECT_EQ(pair.client.GetPeerState(pair.opened), 0);
    EXPECT_FALSE(pair.client.CloseSession(pair.opened));
}

TEST(FacadeEvents, FailingCloseHandlerStillDropsTheRecord) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    pair.Grant();
    // Throwing from the closed handler must not stop CloseSession. It still returns true, the
    // event came once, and the record list ends up empty.
    pair.client_events.hook = [](CSockLib&, const FacadeEvent& event) {
        if (event.kind == "closed") throw std::runtime_error("host failure");
    };
    // The engine catches what a closing callback throws; the record goes all the same.
    EXPECT_TRUE(pair.client.CloseSession(pair.opened));
    EXPECT_EQ(pair.client_events.Count("closed"), 1u);
    EXPECT_EQ(pair.client.GetPeerState(pair.opened), 0);
    EXPECT_TRUE(pair.client.Sessions().empty());
}

TEST(FacadeEvents, PacketFieldsReadInOrderAndNothingBeyond) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    pair.Grant();
    // The code passed with the packet, 20, appears unchanged on the received event.
    pair.Receive(pair.server, pair.server_pipe, kHiFiveTrue, 20);
    const FacadeEvent* received = pair.server_events.Last("received");
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->code, 20);
    EXPECT_EQ(received->state, 2);
    EXPECT_EQ(pair.server.TextFromBuffer(pair.accepted), u"hi");
    // Read in the order written, the text, 5 and true consume the whole payload. After that,
    // IntegerFromBuffer gives 0 and BytesFromBuffer gives an empty block rather than no value.
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 5);
    EXPECT_TRUE(pair.server.BooleanFromBuffer(pair.accepted));
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 0);
    std::optional<TJar> rest = pair.server.BytesFromBuffer(pair.accepted);
    ASSERT_TRUE(rest.has_value());
    EXPECT_TRUE(rest->empty()) << "a valid handle with nothing left gives an empty block";
}

TEST(FacadeEvents, MisreadPacketShiftsTheFieldsAndAnIncompleteFieldConsumesNothing) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    pair.Grant();
    pair.Receive(pair.server, pair.server_pipe, kHiFiveTrue, 20);
    // Reading an integer first takes the four bytes that hold the text's length, 4, and this
    // shifts every later field.
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 4) << "the text's length field";
    // 68 00 69 00 as a length is far beyond the 9 bytes left.
    EXPECT_EQ(pair.server.TextFromBuffer(pair.accepted), u"");
    // The refused text read consumed nothing. The next eight bytes, 68 00 69 00 05 00 00 00, read
    // little-endian as 0x0000000500690068, which leaves the final byte 01 for the boolean.
    EXPECT_EQ(pair.server.Int64FromBuffer(pair.accepted), 0x0000000500690068) << "nothing was consumed";
    EXPECT_TRUE(pair.server.BooleanFromBuffer(pair.accepted));
}

TEST(FacadeEvents, OddTextLengthAndOtherBooleanBytesReadAsEmpty) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    pair.Grant();
    // The text length here is 3 bytes, an odd count that cannot hold whole UTF-16 characters. The
    // four bytes after the length then serve, in turn, as a block length, an int64 attempt and an
    // integer, showing that each refused read leaves them in place.
    pair.Receive(pair.server, pair.server_pipe, Bytes({0x03, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x02}), 1);
    EXPECT_EQ(pair.server.TextFromBuffer(pair.accepted), u"") << "odd length";
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 3) << "and nothing consumed";
    std::optional<TJar> block = pair.server.BytesFromBuffer(pair.accepted);
    ASSERT_TRUE(block.has_value());
    EXPECT_TRUE(block->empty()) << "length 0x02620061 is not there";
    EXPECT_EQ(pair.server.Int64FromBuffer(pair.accepted), 0) << "8 bytes are not there";
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 0x02620061) << "and nothing consumed";

    // The new packet replaces the inbox. A boolean byte of 02 reads false but is still consumed,
    // so the following 01 reads true.
    pair.Receive(pair.server, pair.server_pipe, Bytes({0x02, 0x01}), 1);
    EXPECT_FALSE(pair.server.BooleanFromBuffer(pair.accepted)) << "byte 2 is not true";
    EXPECT_TRUE(pair.server.BooleanFromBuffer(pair.accepted)) << "but it was consumed";
}

TEST(FacadeEvents, SecondPacketReplacesTheUnreadFirst) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    pair.Grant();
    pair.Receive(pair.server, pair.server_pipe, kHiFiveTrue, 20);
    // The second packet, holding only the integer 42, replaces the first packet's unread fields
    // entirely, so after 42 nothing is left.
    pair.Receive(pair.server, pair.server_pipe, Bytes({0x2a, 0x00, 0x00, 0x00}), 21);
    EXPECT_EQ(pair.server_events.Count("received"), 2u);
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 42);
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 0);
}

TEST(FacadeEvents, PacketsReachOnlyOpenSessions) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    // Before Grant the record is still pending. Neither the received nor the sent callback raises
    // an event, and the inbox is not filled.
    pair.Receive(pair.server, pair.server_pipe, kHiFiveTrue, 20);
    pair.server.Engine().Events.OnPacketSent(pair.server.Engine(), pair.server_pipe, 20);
    EXPECT_EQ(pair.server_events.Count("received"), 0u);
    EXPECT_EQ(pair.server_events.Count("sent"), 0u);
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 0) << "the inbox stays empty";
    pair.Grant();
    // Once the session is open, the sent event carries the engine's code, 33.
    pair.server.Engine().Events.OnPacketSent(pair.server.Engine(), pair.server_pipe, 33);
    ASSERT_EQ(pair.server_events.Count("sent"), 1u);
    EXPECT_EQ(pair.server_events.Last("sent")->code, 33);
}

TEST(FacadeEvents, CloseSessionInsidePacketReceivedClosesBeforeItReturnsAndTheEventCameOnce) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    pair.Grant();
    std::size_t eventsWhenCloseReturned = 0;
    // The hook closes the session from inside the received handler and notes the event count at
    // that moment. If that count equals the final count, closed was raised before CloseSession
    // returned and nothing came after it.
    pair.server_events.hook = [&](CSockLib& lib, const FacadeEvent& event) {
        if (event.kind != "received") return;
        EXPECT_TRUE(lib.CloseSession(event.handle));
        eventsWhenCloseReturned = pair.server_events.events.size();
        EXPECT_EQ(lib.IntegerFromBuffer(event.handle), 0) << "the handle names nothing any more";
    };
    pair.Receive(pair.server, pair.server_pipe, kHiFiveTrue, 20);
    EXPECT_EQ(pair.server_events.Count("received"), 1u);
    ASSERT_EQ(pair.server_events.Count("closed"), 1u);
    EXPECT_EQ(pair.server_events.Last("closed")->code, kCancelledByUser);
    EXPECT_EQ(eventsWhenCloseReturned, pair.server_events.events.size()) << "closed arrived inside CloseSession";
    // A late packet for the pipe finds no record.
    pair.Receive(pair.server, pair.server_pipe, kHiFiveTrue, 20);
    EXPECT_EQ(pair.server_events.Count("received"), 1u);
}

TEST(FacadeEvents, ClosedIsRaisedOnlyOnceForARecord) {
    HandPair pair;
    std::u16string password;
    ASSERT_TRUE(pair.Request(password));
    pair.Grant();
    CMill& engine = pair.client.Engine();
    // Two closing callbacks for one pipe produce a single closed event, because the first drops
    // the record the second would name.
    engine.Events.OnSessionClosed(engine, pair.client_pipe, 0);
    engine.Events.OnSessionClosed(engine, pair.client_pipe, 0);
    EXPECT_EQ(pair.client_events.Count("closed"), 1u);
}

}  // namespace
}  // namespace corvex
