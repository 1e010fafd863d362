// Sessions between two objects through the automation interface: the three
// security modes, sign-in, packets of every field kind, acknowledgements, a
// file moved in paced pieces, and the ways a session ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "late_bound.h"
#include "session_pair.h"

namespace host {
namespace {

// Each test of this suite runs once per Mode, through the instantiation below.
class Sessions : public ::testing::TestWithParam<Mode> {};

// Deterministic content from a fixed seed, so every call gives the same bytes. The 32-bit state
// wraps modulo 2^32, and each byte is its top 8 bits.
std::vector<unsigned char> FileBytes(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::uint32_t state = 12345;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 24);
    }
    return bytes;
}

// Opens without Connect so that the state can be checked at each step: 1 right after OpenSession,
// 2 once both sides have their events.
TEST_P(Sessions, OpenExchangeFieldsAndAFileThenClose) {
    Pair pair(GetParam());
    const LONG handle = pair.a.Open(pair.port, u"ann", u"pw");
    EXPECT_EQ(pair.a.State(handle), 1) << "pending right after OpenSession";
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnSessionOpen) == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return pair.b.sink().Count(DISPID_OnSessionInvoked) == 1; }));
    const LONG bHandle = pair.b.sink().Last(DISPID_OnSessionInvoked)->handle;
    EXPECT_EQ(pair.a.State(handle), 2);
    EXPECT_EQ(pair.b.State(bHandle), 2);
    Bstr user;
    // B reads the user name A signed in with from its own handle.
    pair.b->GetUsername(bHandle, user.out());
    EXPECT_EQ(user.str(), u"ann");

    // Fields of every kind, then read back in order inside the event.
    Bstr hi(u"hi");
    VARIANT_BOOL ok = 0;
    // Each ToBuffer call appends a field to A's pending packet, and SendPacket with code 7 sends
    // them together.
    pair.a->TextToBuffer(handle, hi.get(), &ok);
    pair.a->IntegerToBuffer(handle, 5, &ok);
    pair.a->BooleanToBuffer(handle, VARIANT_TRUE, &ok);
    pair.a->Int64ToBuffer(handle, -2, &ok);
    Variant block = Variant::Bytes({1, 2, 3});
    pair.a->BytesToBuffer(handle, block.get(), &ok);
    ASSERT_EQ(pair.a->SendPacket(handle, 7, VARIANT_TRUE, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    std::u16string text;
    LONG integer = 0;
    VARIANT_BOOL flag = 0;
    LONGLONG wide = 0;
    std::vector<unsigned char> bytes;
    // The handler is installed after SendPacket but before any pumping; in this single thread,
    // events are dispatched only while pumping. The reads must follow the order the fields were
    // written.
    pair.b.sink().onEvent = [&](const Event& event) {
        // Any other event is answered S_OK, so it is handled as usual.
        if (event.id != DISPID_OnPacketReceived || event.code != 7) return S_OK;
        Bstr t;
        pair.b->TextFromBuffer(event.handle, t.out());
        text = t.str();
        pair.b->IntegerFromBuffer(event.handle, &integer);
        pair.b->BooleanFromBuffer(event.handle, &flag);
        pair.b->Int64FromBuffer(event.handle, &wide);
        Variant v;
        pair.b->BytesFromBuffer(event.handle, v.get());
        bytes = v.bytes();
        return S_OK;
    };
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnPacketSent) == 1; }));
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnPacketSent)->code, 7);
    EXPECT_EQ(text, u"hi");
    EXPECT_EQ(integer, 5);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(wide, -2);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 3}));

    // 1 << 20 is 1,048,576 bytes, which needs at least 16 pieces of 64 KiB.
    const std::vector<unsigned char> file = FileBytes(1 << 20);
    std::vector<unsigned char> received;
    // The handler is replaced: pieces with code 31 are appended in the order they arrive.
    pair.b.sink().onEvent = [&](const Event& event) {
        if (event.id != DISPID_OnPacketReceived || event.code != 31) return S_OK;
        Variant piece;
        pair.b->BytesFromBuffer(event.handle, piece.get());
        const std::vector<unsigned char> got = piece.bytes();
        received.insert(received.end(), got.begin(), got.end());
        return S_OK;
    };
    // A file of 1 MiB, cut as the free room allows and paced by the okays.
    constexpr LONG kMaxPiece = 64 * 1024;
    std::size_t sent = 0;
    // Sends at most one piece per pump round. Nothing is sent while 4 or more okays for code 31
    // are awaited, while the free room is 0 or less, or once all bytes are out. The piece is the
    // smallest of what remains, the room and 64 KiB. For example, with 48,576 bytes left, room
    // 100,000 and a 65,536 cap, the piece is 48,576.
    auto sendWhatFits = [&] {
        LONG waiting = 0, room = 0;
        pair.a->GetOkayCount(handle, 31, &waiting);
        pair.a->GetFreeRoom(handle, &room);
        if (waiting >= 4 || room <= 0 || sent == file.size()) return;
        const std::size_t piece = std::min<std::size_t>({file.size() - sent, static_cast<std::size_t>(room),
                                                          static_cast<std::size_t>(kMaxPiece)});
        Variant bytes = Variant::Bytes({file.begin() + static_cast<long>(sent),
                                        file.begin() + static_cast<long>(sent + piece)});
        pair.a->BytesToBuffer(handle, bytes.get(), &ok);
        pair.a->SendPacket(handle, 31, VARIANT_TRUE, &ok);
        sent += piece;
    };
    // A generous 60-second limit, since the transfer is paced by okays across many rounds.
    ASSERT_TRUE(PumpUntil([&] {
        sendWhatFits();
        return sent == file.size();
    }, 60000));
    // Waiting for at least the file's size keeps surplus data from hanging the wait; the
    // comparison below then checks exact equality.
    ASSERT_TRUE(PumpUntil([&] { return received.size() >= file.size(); }));
    EXPECT_TRUE(received == file);
    ASSERT_TRUE(PumpUntil([&] {
        // Starts at -1 so that a call which leaves the value untouched cannot pass as 0.
        LONG waiting = -1;
        pair.a->GetOkayCount(handle, 0, &waiting);
        return waiting == 0;
    }));

    // The closing event arrives before CloseSession returns; the far end
    // hears that the other side closed (code 0).
    pair.a.sink().onEvent = nullptr;
    // No pumping is needed before these checks, because the closing event has already been
    // recorded when CloseSession returns.
    ASSERT_EQ(pair.a->CloseSession(handle, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    ASSERT_NE(pair.a.sink().Last(DISPID_OnSessionClosed), nullptr);
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionClosed)->code, 1);
    EXPECT_EQ(pair.a.State(handle), 0);
    // Only B's side needs pumping to hear of the close.
    ASSERT_TRUE(PumpUntil([&] { return pair.b.sink().Count(DISPID_OnSessionClosed) == 1; }));
    EXPECT_EQ(pair.b.sink().Last(DISPID_OnSessionClosed)->code, 0);
}

// Indexed by the enum's value, so the names must follow Mode's order 0, 1, 2.
std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
    const char* names[] = {"Plain", "SharedSecret", "PublicKeys"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(AllModes, Sessions, ::testing::Values(Mode::Plain, Mode::SharedSecret, Mode::PublicKeys),
                         ModeName);

// A wrong password must be reported on both sides with the same code.
TEST(SessionRequests, AWrongPasswordIsRejectedOnBothSidesWith22) {
    Pair pair;
    const LONG handle = pair.a.Open(pair.port, u"ann", u"not the password");
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnSessionRejected) == 1; }));
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionRejected)->handle, handle);
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionRejected)->code, 22);
    ASSERT_TRUE(PumpUntil([&] { return pair.b.sink().Count(DISPID_OnInvocationRejected) == 1; }));
    EXPECT_EQ(pair.b.sink().Last(DISPID_OnInvocationRejected)->code, 22);
}

// The handler leaves accept as it entered, false, so the request is refused.
TEST(SessionRequests, ARequestLeftUnacceptedIsRefusedWith23AndNamedNoMoreOnTheAcceptingSide) {
    Pair pair;
    LONG requested = 0;
    std::u16string protocol, username;
    // The fourth parameter is left untouched here.
    pair.b.sink().onRequest = [&](LONG handle, const std::u16string& p, const std::u16string& u, std::u16string&,
                                  bool& accept) {
        requested = handle;
        protocol = p;
        username = u;
        EXPECT_FALSE(accept) << "aAccept enters false";
    };
    pair.a.Open(pair.port, u"ann", u"pw");
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnSessionRejected) == 1; }));
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionRejected)->code, 23);
    EXPECT_EQ(protocol, u"test");
    EXPECT_EQ(username, u"ann");
    // Gives B 100 ms to raise any late event before the check that no event after the request
    // names the refused handle.
    PumpFor(100);
    for (const Event& event : pair.b.sink().events)
        EXPECT_TRUE(event.id == DISPID_OnSessionRequest || event.handle != requested) << event.id;
    EXPECT_EQ(pair.b.State(requested), 0);
}

// A sink that fails the request event counts as a refusal and gives the same code as leaving it
// unaccepted.
TEST(SessionRequests, AFailingSinkRefusesTheRequest) {
    Pair pair;
    pair.b.sink().onEvent = [](const Event& event) { return event.id == DISPID_OnSessionRequest ? E_FAIL : S_OK; };
    pair.a.Open(pair.port, u"ann", u"pw");
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnSessionRejected) == 1; }));
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionRejected)->code, 23);
    EXPECT_EQ(pair.b.sink().Count(DISPID_OnSessionInvoked), 0u);
}

// Records the order of every event on B, to show the grant is raised before anything else that
// follows the request.
TEST(SessionRequests, AnEmptyUserNameIsGrantedInsideTheRequestsDelivery) {
    Pair pair;
    std::vector<DISPID> order;
    pair.b.sink().onEvent = [&](const Event& event) {
        order.push_back(event.id);
        return S_OK;
    };
    pair.Connect(u"", u"");
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], DISPID_OnSessionRequest);
    EXPECT_EQ(order[1], DISPID_OnSessionInvoked);
}

// Listening is stopped first, yet Open still gives a handle, and the rejection names that handle.
TEST(SessionEnds, OpeningAClosedPortIsRejectedWith11) {
    Pair pair;
    pair.b->StopListening();
    const LONG handle = pair.a.Open(pair.port);
    ASSERT_TRUE(PumpUntil([&] { return pair.a.sink().Count(DISPID_OnSessionRejected) == 1; }));
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionRejected)->handle, handle);
    EXPECT_EQ(pair.a.sink().Last(DISPID_OnSessionRejected)->code, 11);
}

}  // namespace
}  // namespace host
