// Whole sessions between two facades over loopback on one thread: the events
// in their order with the state each handle reads inside them, packets and
// their fields, and the ways a session ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "library/sock_lib.h"
#include "support/facade_events.h"
#include "support/facade_pair.h"
#include "support/pump.h"

namespace corvex {
namespace {

using testing::FacadeEvent;
using testing::FacadePair;
using testing::PumpUntil;

// Collects the kind of each recorded event in the order the recorder saw them, so a whole sequence
// can be compared in one assertion.
std::vector<std::string> Kinds(const testing::FacadeEvents& recorder) {
    std::vector<std::string> kinds;
    for (const FacadeEvent& event : recorder.events) kinds.push_back(event.kind);
    return kinds;
}

// An open session in plain mode.
struct OpenPair : FacadePair {
    // Sets the password the server expects before opening, so the server accepts exactly the
    // credentials passed in; both default to empty. open stays false if WaitOpen gives up, and
    // each test asserts on it before going on.
    explicit OpenPair(const std::u16string& username = u"", const std::u16string& password = u"") {
        server_events.password = password;
        EXPECT_NE(Open(u"test", username, password), 0);
        open = WaitOpen();
        EXPECT_TRUE(open);
    }
    bool open = false;
};

// The server reads state 1 inside the request and 2 inside invoked, and the client reads 2 inside
// open. The username and protocol are captured inside the request, before the session is open.
TEST(FacadeSession, OpensWithEachEventSeeingItsState) {
    OpenPair pair(u"ann", u"pw");
    ASSERT_TRUE(pair.open);
    ASSERT_EQ(Kinds(pair.server_events), (std::vector<std::string>{"request", "invoked"}));
    EXPECT_EQ(pair.server_events.events[0].state, 1);
    EXPECT_EQ(pair.server_events.events[1].state, 2);
    EXPECT_EQ(pair.server_events.protocols[0], u"test");
    EXPECT_EQ(pair.server_events.usernames[0], u"ann");
    ASSERT_EQ(Kinds(pair.client_events), std::vector<std::string>{"open"});
    EXPECT_EQ(pair.client_events.events[0].handle, pair.opened);
    EXPECT_EQ(pair.client_events.events[0].state, 2);
    EXPECT_EQ(pair.server.GetUsername(pair.accepted), u"ann");
    EXPECT_TRUE(pair.server.ServerConnection(pair.accepted));
    EXPECT_FALSE(pair.client.ServerConnection(pair.opened));
    EXPECT_GT(pair.client.GetFreeRoom(pair.opened), 0);
}

// With accept false the server raises only request. The client gets rejected with kAccessDenied
// and state 0. The extra pump passes show that no late event arrives and that neither facade keeps
// a session.
TEST(FacadeSession, RefusedRequestRejects23AndLeavesNoFurtherEventOnTheAcceptingSide) {
    FacadePair pair;
    pair.server_events.accept = false;
    ASSERT_NE(pair.Open(), 0);
    ASSERT_TRUE(PumpUntil([&] { return pair.client_events.Count("rejected") == 1; }));
    EXPECT_EQ(pair.client_events.Last("rejected")->code, kAccessDenied);
    EXPECT_EQ(pair.client_events.Last("rejected")->state, 0);
    ASSERT_TRUE(pair.PumpPasses());
    EXPECT_EQ(Kinds(pair.server_events), std::vector<std::string>{"request"});
    EXPECT_TRUE(pair.server.Sessions().empty());
    EXPECT_TRUE(pair.client.Sessions().empty());
}

// The password check fails on the server after the request. The server therefore raises
// invocation-rejected instead of invoked, with the same code as the client's rejection.
TEST(FacadeSession, WrongPasswordRejects22OnBothSides) {
    FacadePair pair;
    pair.server_events.password = u"right";
    ASSERT_NE(pair.Open(u"test", u"ann", u"wrong"), 0);
    ASSERT_TRUE(PumpUntil([&] {
        return pair.client_events.Count("rejected") == 1 && pair.server_events.Count("invocation-rejected") == 1;
    }));
    EXPECT_EQ(pair.client_events.Last("rejected")->code, kWrongUserOrPassword);
    EXPECT_EQ(pair.server_events.Last("invocation-rejected")->code, kWrongUserOrPassword);
    EXPECT_EQ(pair.server_events.Last("invocation-rejected")->state, 0);
    EXPECT_EQ(pair.server_events.Count("invoked"), 0u);
}

// Closing from inside the request handler becomes invocation-rejected with kCancelledByUser on the
// server. The client sees a single rejected and never an open.
TEST(FacadeSession, CloseSessionInsideTheRequestEndsBothSidesOnce) {
    FacadePair pair;
    pair.server_events.onRequest = [](CSockLib& lib, TSessionHandle handle) { EXPECT_TRUE(lib.CloseSession(handle)); };
    ASSERT_NE(pair.Open(), 0);
    ASSERT_TRUE(PumpUntil([&] { return pair.client_events.Count("rejected") == 1; }));
    ASSERT_TRUE(pair.PumpPasses());
    EXPECT_EQ(Kinds(pair.server_events), (std::vector<std::string>{"request", "invocation-rejected"}));
    EXPECT_EQ(pair.server_events.Last("invocation-rejected")->code, kCancelledByUser);
    EXPECT_EQ(Kinds(pair.client_events), std::vector<std::string>{"rejected"});
    EXPECT_TRUE(pair.server.Sessions().empty());
    EXPECT_TRUE(pair.client.Sessions().empty());
}

// Each packet carries 13 bytes: a 4-byte length (4, the two UTF-16 units of "hi"), the bytes 68 00
// 69 00, the 4-byte integer 5 and one boolean byte. The first packet is read in order, and a read
// past the end yields 0. The second is misread: the integer read takes the length 4, and the text
// read then finds a length of 0x00690068. That is far beyond the bytes left, so it returns empty
// without consuming anything, and the later integer read still sees 0x00690068.
TEST(FacadeSession, ThirteenBytePayloadReadsBackAndMisreadingLeavesTheFieldsUnconsumed) {
    OpenPair pair;
    ASSERT_TRUE(pair.open);
    struct Read {
        std::u16string text, misreadText;
        std::int32_t integer = -1, misreadInteger = -1, after = -1;
        bool boolean = false;
    } first, second;
    int packets = 0;
    // Runs inside each received event, while that packet is still in the server's inbox.
    pair.server_events.hook = [&](CSockLib& lib, const FacadeEvent& event) {
        if (event.kind != "received") return;
        const TSessionHandle h = event.handle;
        if (++packets == 1) {
            first.text = lib.TextFromBuffer(h);
            first.integer = lib.IntegerFromBuffer(h);
            first.boolean = lib.BooleanFromBuffer(h);
            first.after = lib.IntegerFromBuffer(h);
        } else {
            second.misreadInteger = lib.IntegerFromBuffer(h);
            second.misreadText = lib.TextFromBuffer(h);
            second.text = lib.TextFromBuffer(h);  // still 68 00 69 00 at the front
        }
    };
    // Both packets are queued before any pumping, and each SendPacket takes the fields written
    // since the previous one.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pair.client.TextToBuffer(pair.opened, u"hi"));
        ASSERT_TRUE(pair.client.IntegerToBuffer(pair.opened, 5));
        ASSERT_TRUE(pair.client.BooleanToBuffer(pair.opened, true));
        ASSERT_TRUE(pair.client.SendPacket(pair.opened, 20, false));
    }
    ASSERT_TRUE(PumpUntil([&] { return packets == 2; }));
    EXPECT_EQ(first.text, u"hi");
    EXPECT_EQ(first.integer, 5);
    EXPECT_TRUE(first.boolean);
    EXPECT_EQ(first.after, 0);
    EXPECT_EQ(second.misreadInteger, 4);
    EXPECT_EQ(second.misreadText, u"");
    EXPECT_EQ(second.text, u"") << "a length of 0x00690068 is not there either";
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 0x00690068) << "nothing was consumed";
    EXPECT_EQ(pair.server_events.Last("received")->code, 20);
}

// Both packets arrive before the test reads, and the second replaces the first in the inbox. Reads
// give 222, 223, then 0 once the fields are used up, and nothing of 111 or 112 remains.
TEST(FacadeSession, InboxHoldsOnlyTheLastPacket) {
    OpenPair pair;
    ASSERT_TRUE(pair.open);
    for (std::int32_t value : {111, 222}) {
        ASSERT_TRUE(pair.client.IntegerToBuffer(pair.opened, value));
        ASSERT_TRUE(pair.client.IntegerToBuffer(pair.opened, value + 1));
        ASSERT_TRUE(pair.client.SendPacket(pair.opened, 7, false));
    }
    ASSERT_TRUE(PumpUntil([&] { return pair.server_events.Count("received") == 2; }));
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 222);
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 223);
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 0);
}

// Sending with an okay requested keeps the packet counted under code 32 until the peer's okay
// arrives and raises sent. The size 9 is the five bytes of "piece" plus a 4-byte length.
TEST(FacadeSession, OkayedPacketRaisesPacketSentWithItsCode) {
    OpenPair pair;
    ASSERT_TRUE(pair.open);
    ASSERT_TRUE(pair.client.BytesToBuffer(pair.opened, TJar(std::string_view("piece"))));
    ASSERT_TRUE(pair.client.SendPacket(pair.opened, 32, true));
    EXPECT_EQ(pair.client.GetOkayCount(pair.opened, 32), 1);
    EXPECT_EQ(pair.client.GetOkaySize(pair.opened, 0), 9);
    ASSERT_TRUE(PumpUntil([&] { return pair.client_events.Count("sent") == 1; }));
    EXPECT_EQ(pair.client_events.Last("sent")->code, 32);
    EXPECT_EQ(pair.client.GetOkayCount(pair.opened, 0), 0);
    std::optional<TJar> piece = pair.server.BytesFromBuffer(pair.accepted);
    ASSERT_TRUE(piece.has_value());
    EXPECT_EQ(piece->view(), "piece");
}

// SendPacket reports true while the session is still pending, but no packet leaves. The integer 9
// stays in the outgoing fields, so the first packet after the session opens carries 9 followed by
// 10.
TEST(FacadeSession, SendPacketOnAPendingSessionSendsNothingAndKeepsTheFields) {
    FacadePair pair;
    ASSERT_NE(pair.Open(), 0);
    ASSERT_TRUE(pair.client.IntegerToBuffer(pair.opened, 9));
    EXPECT_TRUE(pair.client.SendPacket(pair.opened, 20, false));
    ASSERT_TRUE(pair.WaitOpen());
    ASSERT_TRUE(pair.PumpPasses());
    EXPECT_EQ(pair.server_events.Count("received"), 0u);
    // The kept field leaves with the next packet.
    ASSERT_TRUE(pair.client.IntegerToBuffer(pair.opened, 10));
    ASSERT_TRUE(pair.client.SendPacket(pair.opened, 20, false));
    ASSERT_TRUE(PumpUntil([&] { return pair.server_events.Count("received") == 1; }));
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 9);
    EXPECT_EQ(pair.server.IntegerFromBuffer(pair.accepted), 10);
}

// CloseSession inside received raises the server's closed before it returns, which the captured
// count of 4 events shows. The client's closed follows over the connection, and further pumping
// shows that neither side raises closed twice.
TEST(FacadeSession, CloseSessionInsidePacketReceivedClosesBothSidesOnce) {
    OpenPair pair;
    ASSERT_TRUE(pair.open);
    std::size_t eventsWhenCloseReturned = 0;
    pair.server_events.hook = [&](CSockLib& lib, const FacadeEvent& event) {
        if (event.kind != "received") return;
        EXPECT_TRUE(lib.CloseSession(event.handle));
        eventsWhenCloseReturned = pair.server_events.events.size();
    };
    ASSERT_TRUE(pair.client.IntegerToBuffer(pair.opened, 1));
    ASSERT_TRUE(pair.client.SendPacket(pair.opened, 20, false));
    ASSERT_TRUE(PumpUntil([&] { return pair.client_events.Count("closed") == 1; }));
    EXPECT_EQ(Kinds(pair.server_events), (std::vector<std::string>{"request", "invoked", "received", "closed"}));
    EXPECT_EQ(pair.server_events.Last("closed")->code, kCancelledByUser);
    EXPECT_EQ(pair.server_events.Last("closed")->state, 0);
    EXPECT_EQ(eventsWhenCloseReturned, 4u) << "closed arrived before CloseSession returned";
    EXPECT_EQ(pair.client_events.Last("closed")->state, 0);
    ASSERT_TRUE(pair.PumpPasses());
    EXPECT_EQ(pair.client_events.Count("closed"), 1u);
    EXPECT_EQ(pair.server_events.Count("closed"), 1u);
    EXPECT_TRUE(pair.server.Sessions().empty());
    EXPECT_TRUE(pair.client.Sessions().empty());
}

// The engine catches what a handler throws; the facade's record keeping
// around the event must hold all the same, and both sides go on working.
TEST(FacadeSession, ThrowingHandlerLeavesTheRecordsRightAndNothingEscapes) {
    // Each row names the server event whose handler throws and the client steps that make that
    // event fire.
    struct Row {
        const char* name;
        const char* throwing_event;  // on the server
        std::function<void(OpenPair&)> run;
    };
    const Row rows[] = {
        {"received, the packet still counts", "received",
         [](OpenPair& pair) {
             ASSERT_TRUE(pair.client.TextToBuffer(pair.opened, u"kept"));
             ASSERT_TRUE(pair.client.SendPacket(pair.opened, 20, true));
             bool sent = false;
             // Wrapping the pump shows that the exception thrown in the server's handler is caught
             // before it reaches the dispatch loop.
             EXPECT_NO_THROW(sent = PumpUntil([&] { return pair.client_events.Count("sent") == 1; }));
             EXPECT_TRUE(sent) << "the okay still came back";
             // State 2 is the open state seen in OpensWithEachEventSeeingItsState, so the throw
             // did not end the session.
             EXPECT_EQ(pair.server.GetPeerState(pair.accepted), 2);
             EXPECT_EQ(pair.server.TextFromBuffer(pair.accepted), u"kept") << "the fields stayed in the inbox";
         }},
        {"closed by the peer, the record still goes", "closed",
         [](OpenPair& pair) {
             ASSERT_TRUE(pair.client.CloseSession(pair.opened));
             bool closed = false;
             EXPECT_NO_THROW(closed = PumpUntil([&] { return pair.server_events.Count("closed") == 1; }));
             EXPECT_TRUE(closed);
             // The record is removed even though the closed handler threw: the state reads 0 and
             // no session remains.
             EXPECT_EQ(pair.server.GetPeerState(pair.accepted), 0);
             EXPECT_TRUE(pair.server.Sessions().empty());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenPair pair;
        ASSERT_TRUE(pair.open);
        // row refers to an element of rows, which lives for the whole test, so the captured
        // reference stays valid while the hook is set.
        pair.server_events.hook = [&row](CSockLib&, const FacadeEvent& event) {
            if (event.kind == row.throwing_event) throw std::runtime_error("sink failed");
        };
        row.run(pair);
        EXPECT_EQ(pair.server_events.Count(row.throwing_event), 1u);
        // Settled must still read true after the throwing event has run.
        EXPECT_TRUE(pair.server.Settled());

        // A later packet still arrives, on a fresh session.
        pair.server_events.hook = nullptr;
        // A second session between the same facades shows that both still open sessions and
        // deliver packets after the throw. Code 21 tells this arrival apart from the first row's
        // code 20.
        const TSessionHandle again = pair.Open();
        ASSERT_NE(again, 0);
        ASSERT_TRUE(PumpUntil([&] { return pair.client.GetPeerState(again) == 2; }));
        ASSERT_TRUE(pair.client.IntegerToBuffer(again, 3));
        ASSERT_TRUE(pair.client.SendPacket(again, 21, false));
        ASSERT_TRUE(PumpUntil([&] {
            const FacadeEvent* received = pair.server_events.Last("received");
            return received != nullptr && received->code == 21;
        }));
    }
}

// Destroying the server raises no event on its own side. The client learns of the closed
// connection with code 0 and drops its session.
TEST(FacadeSession, DestroyingAFacadeRaisesNoEventAndThePeerSeesTheSessionClose) {
    auto server = std::make_unique<CSockLib>();
    testing::FacadeEvents server_events(*server);  // outlives the server
    ASSERT_TRUE(server->StartListening(0));
    CSockLib client;
    testing::FacadeEvents client_events(client);
    ASSERT_NE(client.OpenSession(u"127.0.0.1", server->ListeningPort(), u"test", u"", u""), 0);
    ASSERT_TRUE(PumpUntil([&] { return client_events.Count("open") == 1; }));
    const std::size_t serverEvents = server_events.events.size();
    server.reset();
    EXPECT_EQ(server_events.events.size(), serverEvents);
    ASSERT_TRUE(PumpUntil([&] { return client_events.Count("closed") == 1; }));
    EXPECT_EQ(client_events.Last("closed")->code, 0) << "the other side closed the connection";
    EXPECT_TRUE(client.Sessions().empty());
}

}  // namespace
}  // namespace corvex

namespace corvex::testing {
namespace {

// A host may queue many packets of one code before the message loop runs
// again; they wait chained behind each other, and destroying the facade with
// all of them queued must not recurse once per packet (a stack overflow).
TEST(FacadeSession, DestroyingAFacadeWithAMillionQueuedPacketsDoesNotOverflowTheStack) {
    // One million packets of code 5 queue behind each other because nothing pumps between sends.
    // Resetting the pair destroys both facades with all of them pending, and the test passes if
    // that returns without overflowing the stack.
    auto pair = std::make_unique<OpenPair>();
    ASSERT_TRUE(pair->open);
    for (int i = 0; i < 1000000; ++i) ASSERT_TRUE(pair->client.SendPacket(pair->opened, 5, false));
    pair.reset();
}

}  // namespace
}  // namespace corvex::testing
