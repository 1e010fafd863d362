// How events reach sinks: every connected sink in slot order, nested raising,
// a sink that fails, a sink that closes or releases from inside an event.
#include <gtest/gtest.h>

#include "late_bound.h"
#include "session_pair.h"

namespace host {
namespace {

// Puts the text in the session's outgoing buffer, then sends it as one packet with the given code;
// needOkay asks for the packet to be acknowledged. Both results are ignored.
void SendText(Library& library, LONG handle, LONG code, std::u16string_view text, bool needOkay = false) {
    Bstr value(text);
    VARIANT_BOOL ok = 0;
    library->TextToBuffer(handle, value.get(), &ok);
    library->SendPacket(handle, code, needOkay ? VARIANT_TRUE : VARIANT_FALSE, &ok);
}

TEST(Events, EverySinkReceivesEachEventOnceInSlotOrderAndAFreedSlotIsTakenAgain) {
    Sink second, third;  // outlive the object, which holds them while connected
    Pair pair;
    std::vector<int> order;
    // Each sink records its own tag, so the vector shows the order in which the sinks ran for an
    // event.
    pair.b.sink().onEvent = [&](const Event&) { return order.push_back(1), S_OK; };
    second.onEvent = [&](const Event&) { return order.push_back(2), S_OK; };
    third.onEvent = [&](const Event&) { return order.push_back(3), S_OK; };
    const DWORD secondCookie = pair.b.Connect(second);
    const LONG handle = pair.Connect();
    // Connecting raises events of its own, so the list is cleared and only the packet's delivery
    // is compared.
    order.clear();
    SendText(pair.a, handle, 1, u"x");
    // The wait is on the second sink because it runs after the first, so once it has run, both
    // have.
    ASSERT_TRUE(PumpUntil([&] { return second.Count(DISPID_OnPacketReceived) == 1; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    // The second sink leaves; a third takes its free slot, so it comes
    // second again, before any sink that connects later.
    pair.b.Disconnect(secondCookie);
    // Connect hands back the freed cookie, which shows that the slot was reused.
    EXPECT_EQ(pair.b.Connect(third), secondCookie);
    order.clear();
    SendText(pair.a, handle, 2, u"y");
    ASSERT_TRUE(PumpUntil([&] { return third.Count(DISPID_OnPacketReceived) == 1; }));
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
    // The disconnected sink received nothing further.
    EXPECT_EQ(second.Count(DISPID_OnPacketReceived), 1u);
    // The third sink now holds the reused cookie, so this call disconnects it.
    pair.b.Disconnect(secondCookie);
}

TEST(Events, ASinkThatClosesInsidePacketReceivedHearsTheCloseBeforeItsCallReturns) {
    Pair pair;
    const LONG handle = pair.Connect();
    std::vector<DISPID> seenDuringClose;
    // Events recorded between the start of CloseSession and its return are the ones it raised
    // synchronously.
    pair.b.sink().onEvent = [&](const Event& event) {
        if (event.id == DISPID_OnPacketReceived) {
            const std::size_t before = pair.b.sink().events.size();
            VARIANT_BOOL closed = 0;
            pair.b->CloseSession(event.handle, &closed);
            EXPECT_EQ(closed, VARIANT_TRUE);
            for (std::size_t i = before; i < pair.b.sink().events.size(); ++i)
                seenDuringClose.push_back(pair.b.sink().events[i].id);
        }
        return S_OK;
    };
    SendText(pair.a, handle, 1, u"close me");
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnSessionClosed) == 1; }));
    // Exactly one nested event, OnSessionClosed, arrived before CloseSession returned.
    EXPECT_EQ(seenDuringClose, std::vector<DISPID>{DISPID_OnSessionClosed});
    // The close requested from inside the event carries code 1.
    EXPECT_EQ(pair.b.sink().Last(DISPID_OnSessionClosed)->code, 1);
    EXPECT_EQ(pair.b.sink().Count(DISPID_OnPacketReceived), 1u);
}

TEST(Events, AnEventRaisedInsideAnotherReachesAllSinksBeforeTheOuterOneGoesOn) {
    Sink second;  // outlives the object, which holds it while connected
    Pair pair;
    const LONG handle = pair.Connect();
    pair.b.Connect(second);
    std::vector<std::string> order;
    pair.b.sink().onEvent = [&](const Event& event) {
        order.push_back("first:" + std::to_string(event.id));
        VARIANT_BOOL closed = 0;
        if (event.id == DISPID_OnPacketReceived) pair.b->CloseSession(event.handle, &closed);
        return S_OK;
    };
    second.onEvent = [&](const Event& event) {
        order.push_back("second:" + std::to_string(event.id));
        return S_OK;
    };
    SendText(pair.a, handle, 1, u"x");
    ASSERT_TRUE(PumpUntil([&] { return second.Count(DISPID_OnPacketReceived) == 1; }));
    // 206 is the packet event and 204 the close. The first sink gets 206 and closes, the nested
    // 204 reaches both sinks, and only then does the second sink see 206.
    const std::vector<std::string> expected{"first:206", "first:204", "second:204", "second:206"};
    EXPECT_EQ(order, expected);
}

TEST(Events, ASinkThatFailsStopsThatEventForLaterSinksAndTheSessionGoesOn) {
    Sink second;  // outlives the object, which holds it while connected
    Pair pair;
    const LONG handle = pair.Connect();
    pair.b.Connect(second);
    // The first sink fails every packet event, so the second sink must miss all of them.
    pair.b.sink().onEvent = [](const Event& event) {
        return event.id == DISPID_OnPacketReceived ? E_FAIL : S_OK;
    };
    SendText(pair.a, handle, 1, u"one", true);
    ASSERT_TRUE(PumpUntil([&] { return pair.b.sink().Count(DISPID_OnPacketReceived) == 1; }));
    SendText(pair.a, handle, 2, u"two", true);
    ASSERT_TRUE(PumpUntil([&] { return pair.b.sink().Count(DISPID_OnPacketReceived) == 2; }));
    // Extra pumping gives any late delivery to the second sink time to show up.
    PumpFor(50);
    EXPECT_EQ(second.Count(DISPID_OnPacketReceived), 0u) << "sinks after a failing one miss that event";
    // The session's state must still read 2 after the failing events.
    EXPECT_EQ(pair.b.State(pair.bHandle), 2);
    // The packets reached the host, so both were acknowledged.
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnPacketSent) == 2; }));
}

TEST(Events, ReleasingTheObjectWithSessionsOpenRaisesNothingAndTheFarEndSeesTheClose) {
    Pair pair;
    pair.Connect();
    const std::size_t eventsBefore = pair.b.sink().events.size();
    Sink& bSink = pair.b.sink();
    pair.b.Release();  // the sink stays connected: the object lets it go itself
    // No events are raised during the release, even though a session was open.
    EXPECT_EQ(bSink.events.size(), eventsBefore);
    EXPECT_EQ(bSink.references(), 1u) << "the object released its sink";
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnSessionClosed) == 1; }));
    // The far end sees code 0 here, unlike the code 1 of a close requested through CloseSession.
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionClosed)->code, 0);
}

TEST(Events, ReleasingTheLastReferenceInsideAnEventFreesTheObjectOnlyAfterTheEvent) {
    Pair pair;
    const LONG handle = pair.Connect();
    Sink& bSink = pair.b.sink();
    bool released = false;
    // Releases only on the first packet event; the flag stops a second release.
    bSink.onEvent = [&](const Event& event) {
        if (event.id == DISPID_OnPacketReceived && !released) {
            released = true;
            pair.b.Release();
        }
        return S_OK;
    };
    SendText(pair.a, handle, 1, u"first", true);
    // A second packet is sent so that there is a later event, which must not arrive once the
    // object is gone.
    SendText(pair.a, handle, 2, u"second", true);
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnSessionClosed) == 1; }));
    EXPECT_TRUE(released);
    EXPECT_EQ(bSink.Count(DISPID_OnPacketReceived), 1u) << "no event after the last reference went";
    // Only the test's own reference to the sink remains.
    EXPECT_EQ(bSink.references(), 1u);
}

TEST(Events, CloseSessionWhileOpeningRejectsWithCode1BeforeItReturns) {
    Pair pair;
    // The session is still opening, so the close below hits that state.
    const LONG handle = pair.a.Open(pair.port);
    VARIANT_BOOL closed = 0;
    pair.a->CloseSession(handle, &closed);
    EXPECT_EQ(closed, VARIANT_TRUE);
    // The rejection is already recorded when CloseSession returns, with no pumping needed.
    ASSERT_NE(pair.a.sink().Last(DISPID_OnSessionRejected), nullptr);
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionRejected)->code, 1);
    // A second close on the same handle reports false because the session is gone.
    pair.a->CloseSession(handle, &closed);
    EXPECT_EQ(closed, VARIANT_FALSE);
}

}  // namespace
}  // namespace host
