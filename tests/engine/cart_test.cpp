// Carts and sacks on pipes without sockets: what LoadCart cuts, byte for byte,
// and what SplitCarts and PullSack make of bytes given to the cart reader. Deliveries
// run through the engine's own queue and message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/caes.h"
#include "engine/cart.h"
#include "engine/limits.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "platform/message_queue.h"
#include "raw_peer.h"
#include "support/engine_events.h"
#include "support/mill_probe.h"
#include "support/pump.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::EngineEvents;
using testing::PumpUntil;
using testing::RawCart;
using testing::RawCartBytes;

TJar Bytes(std::initializer_list<std::uint8_t> bytes) { return TJar(std::data(bytes), bytes.size()); }

// Byte i is i * 7 + 3, wrapping at 256 (3, 10, 17, ...), so misplaced or lost bytes show in
// comparisons.
TJar Filled(std::size_t count) {
    TJar jar;
    for (std::size_t i = 0; i < count; ++i) jar.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return jar;
}

// Splits a stream of whole carts.
std::vector<RawCart> Carts(TJar stream) {
    std::vector<RawCart> carts;
    // Flags sit at offset 4, the length at 5 and the code at 9, with 13 bytes before the chunk.
    // The length counts code and chunk, so the chunk is length - 4 and the cart takes 9 + length
    // bytes.
    while (stream.size() >= 13) {
        RawCart cart;
        const std::uint32_t length = LoadLe32(stream.data() + 5);
        cart.flags = stream[4];
        cart.code = static_cast<std::int32_t>(LoadLe32(stream.data() + 9));
        cart.chunk = TJar(stream.data() + 13, length - 4);
        stream.drop_front(9 + length);
        carts.push_back(std::move(cart));
    }
    // Anything left over would be a partial cart, which this splitter never expects.
    EXPECT_TRUE(stream.empty());
    return carts;
}

struct CartTest : ::testing::Test {
    // No passes: these pipes have no sockets, and the tests look at exactly
    // what the steps under test queue (a pass would add flow-control reports
    // and time the pipes out). Deliveries still run from the message loop.
    CartTest() : events(mill) {
        TMillProbe::StopTicker(mill);
        platform::DispatchPending();  // a pass already asked for runs now, before any pipe exists
    }

    CPipe& Pipe(std::uint8_t state = kPipeEstablished) {
        CPipe& pipe = TMillProbe::AddPipe(mill);
        // The state is written directly, so a pipe can start in handshake or established without
        // any exchange.
        TPipeProbe::State(pipe) = state;
        return pipe;
    }
    // Everything LoadCart cuts now.
    TJar Load(CPipe& pipe) {
        pipe.LoadCart();
        return TakeJar(TPipeProbe::OutBytes(pipe));
    }
    // Frames the bytes on the pipe and runs the deliveries they completed.
    void Receive(CPipe& pipe, const TJar& bytes) {
        TPipeProbe::CartReader(pipe).Append(bytes.data(), bytes.size());
        pipe.SplitCarts();
        // SplitCarts only queues deliveries. Pumping until the queue is empty runs them, so the
        // events are complete when Receive returns.
        PumpUntil([&] { return TMillProbe::Deliveries(mill).empty(); }, 1000);
    }

    // mill is declared before events, which is built from it.
    CMill mill;
    EngineEvents events;
};

TEST_F(CartTest, PacketOfOneIntegerIsTheSeventeenByteCart) {
    CPipe& pipe = Pipe();
    // Code 7 goes out as 1007 (0x03EF), so the wire code is the packet code plus 1000. The flags
    // are 6, and the length 8 covers the code and the 4-byte integer. The 13 head bytes plus 4
    // give the 17 bytes counted in flight.
    ASSERT_TRUE(mill.IntegerToBuffer(pipe.GetHandle(), 1));
    ASSERT_NE(mill.SendSack(pipe.GetHandle(), 7, false), nullptr);
    // SendSack has taken the fields out of the build buffer.
    EXPECT_TRUE(TPipeProbe::BuildBuffer(pipe).empty());
    EXPECT_EQ(Load(pipe), Bytes({0x49, 0x54, 0x52, 0x45, 0x06, 0x08, 0, 0, 0, 0xEF, 0x03, 0, 0, 0x01, 0, 0, 0}));
    EXPECT_TRUE(TPipeProbe::CartWriter(pipe).Queued().empty());
    EXPECT_EQ(TPipeProbe::Flow(pipe).InFlight(), 17);
}

TEST_F(CartTest, EmptyPacketWithOkayIsOneThirteenByteCartWithFlags7) {
    CPipe& pipe = Pipe();
    TSack* sack = mill.SendSack(pipe.GetHandle(), 42, true);
    ASSERT_NE(sack, nullptr);
    EXPECT_TRUE(sack->NeedOkay);
    // Length 4 is the code alone, here 1042 (0x0412); the okay request raises the flags from 6 to
    // 7.
    EXPECT_EQ(Load(pipe), Bytes({0x49, 0x54, 0x52, 0x45, 0x07, 0x04, 0, 0, 0, 0x12, 0x04, 0, 0}));
}

TEST_F(CartTest, ThreeThousandBytesAreCutByTheRoomAndReassembledOnce) {
    CPipe& sender = Pipe();
    CPipe& receiver = Pipe();
    const TJar payload = Filled(2996);  // one 3000-byte byte block field
    ASSERT_TRUE(mill.BytesToBuffer(sender.GetHandle(), payload));
    // The fields hold 2996 bytes plus their 4-byte length, 3000 in all.
    ASSERT_NE(mill.SendSack(sender.GetHandle(), 9, false), nullptr);

    std::vector<RawCart> cut;
    TJar stream;
    while (!TPipeProbe::CartWriter(sender).Queued().empty()) {
        TJar carts = Load(sender);
        for (RawCart& cart : Carts(carts)) cut.push_back(std::move(cart));
        stream.append(carts.data(), carts.size());
        // Reporting everything in flight as done after each load lets every cut start from a full
        // room.
        TPipeProbe::Flow(sender).PeerDoneBulk(static_cast<std::int32_t>(TPipeProbe::Flow(sender).InFlight()));  // the receiver reported all done
    }
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0].flags, kCartFirst);
    EXPECT_EQ(cut[0].chunk.size(), 1024u) << "room = (2 x 1024 - 0) / 2";
    EXPECT_EQ(cut[1].flags, 0);
    EXPECT_EQ(cut[2].flags, kCartLast);
    // 1024 + 1024 + 952 = 3000.
    EXPECT_EQ(cut[2].chunk.size(), 3000u - 2048u);

    Receive(receiver, stream);
    ASSERT_EQ(events.Count("packet"), 1u);
    EXPECT_EQ(events.events[0].code, 9);
    TJar fields = events.payloads[0];
    EXPECT_EQ(JarTakeBlock(fields), payload);
}

TEST_F(CartTest, RoomFollowsInFlightAndEverySackStillMovesFourBytes) {
    CPipe& pipe = Pipe();
    ASSERT_TRUE(mill.BytesToBuffer(pipe.GetHandle(), Filled(3000)));
    ASSERT_NE(mill.SendSack(pipe.GetHandle(), 1, false), nullptr);
    EXPECT_EQ(Carts(Load(pipe))[0].chunk.size(), 1024u);
    // 1037 bytes in flight: room (2048 - 1037) / 2 = 505.
    EXPECT_EQ(Carts(Load(pipe))[0].chunk.size(), 505u);
    TPipeProbe::Flow(pipe).Cut(1'000'000);
    // Cut pushes in flight far past the room, yet the sack still moves 4 bytes per call.
    EXPECT_EQ(Carts(Load(pipe))[0].chunk.size(), 4u);
    // A window from a peer far beyond any real one: the arithmetic neither
    // overflows nor cuts a cart the receiver would refuse.
    TPipeProbe::Flow(pipe).SetSendWindow(0x7FFFFFFF);
    for (int report = 0; report < 1024; ++report) TPipeProbe::Flow(pipe).PeerDoneBulk(0x7FFFFFFF);
    ASSERT_TRUE(mill.BytesToBuffer(pipe.GetHandle(), Filled(kMaxCartChunk + 100)));
    ASSERT_NE(mill.SendSack(pipe.GetHandle(), 2, false), nullptr);
    for (const RawCart& cart : Carts(Load(pipe))) EXPECT_LE(cart.chunk.size(), kMaxCartChunk);
}

TEST_F(CartTest, SameCodeSacksAreCutOneAfterAnother) {
    CPipe& pipe = Pipe();
    TPipeProbe::Flow(pipe).Cut(1'000'000);  // 4 bytes per sack and call
    ASSERT_TRUE(mill.IntegerToBuffer(pipe.GetHandle(), 11));
    ASSERT_TRUE(mill.IntegerToBuffer(pipe.GetHandle(), 12));
    ASSERT_NE(mill.SendSack(pipe.GetHandle(), 5, false), nullptr);
    ASSERT_TRUE(mill.IntegerToBuffer(pipe.GetHandle(), 21));
    ASSERT_NE(mill.SendSack(pipe.GetHandle(), 5, false), nullptr);
    EXPECT_EQ(TPipeProbe::CartWriter(pipe).Queued().size(), 1u) << "the second is chained behind the first";

    std::vector<RawCart> carts;
    // At four bytes a call, the first sack's eight bytes need two carts and the second sack's four
    // bytes need one, so four calls are more than enough.
    for (int call = 0; call < 4 && !TPipeProbe::CartWriter(pipe).Queued().empty(); ++call)
        for (RawCart& cart : Carts(Load(pipe))) carts.push_back(std::move(cart));
    ASSERT_EQ(carts.size(), 3u);
    EXPECT_EQ(carts[0].flags, kCartFirst);
    EXPECT_EQ(carts[1].flags, kCartLast);
    EXPECT_EQ(carts[2].flags, kCartFirst | kCartLast);
    EXPECT_EQ(LoadLe32(carts[2].chunk.data()), 21u);
}

TEST_F(CartTest, DifferentCodesAlternateNewestFirstAndArriveWhole) {
    CPipe& sender = Pipe();
    CPipe& receiver = Pipe();
    TPipeProbe::Flow(sender).Cut(1'000'000);
    ASSERT_TRUE(mill.BytesToBuffer(sender.GetHandle(), Filled(6)));  // 10 bytes
    ASSERT_NE(mill.SendSack(sender.GetHandle(), 5, false), nullptr);
    ASSERT_TRUE(mill.BytesToBuffer(sender.GetHandle(), Filled(6)));
    ASSERT_NE(mill.SendSack(sender.GetHandle(), 6, false), nullptr);
    TJar stream;
    std::vector<std::int32_t> codes;
    // At four bytes a call, each 10-byte sack is cut into carts of 4, 4 and 2, and each round
    // takes the newer code 1006 first.
    while (!TPipeProbe::CartWriter(sender).Queued().empty()) {
        TJar carts = Load(sender);
        for (const RawCart& cart : Carts(carts)) codes.push_back(cart.code);
        stream.append(carts.data(), carts.size());
    }
    EXPECT_EQ(codes, (std::vector<std::int32_t>{1006, 1005, 1006, 1005, 1006, 1005}));
    Receive(receiver, stream);
    ASSERT_EQ(events.Count("packet"), 2u);
    EXPECT_EQ(events.events[0].code, 6) << "packets of different codes arrive newest first";
    EXPECT_EQ(events.events[1].code, 5);
}

TEST_F(CartTest, GarbageBeforeAMarkerIsDroppedAndASplitCartIsJoined) {
    CPipe& receiver = Pipe();
    TJar fields;
    JarPutInteger(fields, 77);
    // Noise and cart, 17 bytes each, are fed one byte per receive across all 34 bytes. The noise
    // is dropped without ending the pipe.
    TJar stream(std::string_view("noise ITR garbage"));
    TJar cart = RawCartBytes(kCartFirst | kCartLast, 1003, fields);
    stream.append(cart.data(), cart.size());
    for (std::size_t i = 0; i < stream.size(); ++i) Receive(receiver, TJar(stream.data() + i, 1));
    ASSERT_EQ(events.Count("packet"), 1u);
    // Wire code 1003 arrives as packet code 3.
    EXPECT_EQ(events.events[0].code, 3);
    TJar payload = events.payloads[0];
    EXPECT_EQ(JarTakeInteger(payload), 77);
    EXPECT_EQ(TPipeProbe::CartReader(receiver).HeldBytes(), 0u);
    EXPECT_EQ(receiver.GetState(), kPipeEstablished);
}

TEST_F(CartTest, ContinuationWithoutAPartialSackIsDroppedWithoutError) {
    CPipe& receiver = Pipe();
    // A last piece and a middle piece with no first piece before them are both dropped, with
    // neither a packet nor a refusal, and no partial sack is left behind.
    Receive(receiver, RawCartBytes(kCartLast, 1003, Filled(8)));
    Receive(receiver, RawCartBytes(0, 1003, Filled(8)));
    EXPECT_EQ(events.Count("packet"), 0u);
    EXPECT_EQ(receiver.GetState(), kPipeEstablished);
    EXPECT_EQ(TPipeProbe::SackAssembler(receiver).PartialSacks(), 0u);
}

TEST_F(CartTest, OnlyCodesAbove21TravelEncryptedAndOnlyWithACipher) {
    // The cipher is given while the pipe is still in handshake. Codes 21 and 22 are handshake
    // sacks, -1005 is an okay and 1005 is an empty packet.
    CPipe& pipe = Pipe(kPipeHandshake);
    TPipeProbe::GiveCipher(pipe, CAES::Create("secret"));
    const TJar payload = Filled(20);
    pipe.PostSack(21, payload);
    pipe.PostSack(22, payload);
    pipe.PostSack(-1005, payload);
    pipe.PostSack(1005, TJar());
    std::vector<RawCart> carts = Carts(Load(pipe));
    ASSERT_EQ(carts.size(), 3u) << "the packet waits behind the handshake sacks";
    std::vector<RawCart> rest = Carts(Load(pipe));
    ASSERT_EQ(rest.size(), 1u);
    // Only code 22 is encrypted, and its chunk must decrypt under the same key to the payload; 21
    // and -1005 travel as given.
    for (const RawCart& cart : carts) {
        if (cart.code == 22) {
            EXPECT_NE(cart.chunk, payload);
            TJar frame = cart.chunk;
            EXPECT_TRUE(CAES::Create("secret")->DecryptJar(frame));
            EXPECT_EQ(frame, payload);
        } else {
            EXPECT_EQ(cart.chunk, payload) << cart.code;
        }
    }
    EXPECT_TRUE(rest[0].chunk.empty()) << "an empty payload is never encrypted";
}

TEST_F(CartTest, PacketsWaitWhileAHandshakeSackIsQueued) {
    CPipe& pipe = Pipe();
    // Code 23 is a handshake sack of 40 bytes. The packet behind it goes out after all of that
    // sack's carts, in a single cart.
    pipe.PostSack(23, Filled(40));
    ASSERT_TRUE(mill.IntegerToBuffer(pipe.GetHandle(), 5));
    ASSERT_NE(mill.SendSack(pipe.GetHandle(), 1, false), nullptr);
    TPipeProbe::Flow(pipe).Cut(1'000'000);  // the handshake sack needs many calls
    std::vector<std::int32_t> codes;
    while (!TPipeProbe::CartWriter(pipe).Queued().empty())
        for (const RawCart& cart : Carts(Load(pipe))) codes.push_back(cart.code);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 1001);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 1001), 1);
}

TEST_F(CartTest, UndecryptableSackEndsTheReceiverWith8AfterQueuingFinish) {
    struct Case {
        const char* name;
        std::int32_t code;
        TJar chunk;
    };
    // Three inputs the cipher cannot read: 32 bytes never encrypted, a 5-byte frame of a wrong
    // length, and an empty session request.
    const Case cases[] = {
        {"packet not under this key", 1003, Filled(32)},
        {"frame of a wrong length", 1003, Filled(5)},
        {"empty session request", 22, TJar()},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh pipe, so the finish sack checked is its only queued sack.
        CPipe& receiver = Pipe(kPipeEstablished);
        TPipeProbe::GiveCipher(receiver, CAES::Create("key"));
        Receive(receiver, RawCartBytes(kCartFirst | kCartLast, c.code, c.chunk));
        EXPECT_EQ(receiver.GetState(), kPipeFinishing) << c.name;
        ASSERT_EQ(TPipeProbe::CartWriter(receiver).Queued().size(), 1u) << c.name;
        EXPECT_EQ(TPipeProbe::CartWriter(receiver).Queued()[0]->Code, kSackFinish) << c.name;
        TJar reason = TPipeProbe::CartWriter(receiver).Queued()[0]->Data;
        EXPECT_EQ(JarTakeInteger(reason), kBadEncryptionKey) << c.name;
        // The host is told of the close with the same reason the peer receives.
        EXPECT_EQ(events.events.back().kind, "closed") << c.name;
        EXPECT_EQ(events.events.back().code, kBadEncryptionKey) << c.name;
    }
    EXPECT_EQ(events.Count("packet"), 0u);
}

TEST_F(CartTest, PacketsAreAcknowledgedOnlyWhenHandedToTheHost) {
    CPipe& handshaking = Pipe(kPipeHandshake);
    Receive(handshaking, RawCartBytes(kCartFirst | kCartLast | kCartNeedOkay, 1004, TJar()));
    EXPECT_TRUE(TPipeProbe::CartWriter(handshaking).Queued().empty()) << "a dropped packet is not acknowledged";
    EXPECT_EQ(events.Count("packet"), 0u);

    CPipe& established = Pipe();
    Receive(established, RawCartBytes(kCartFirst | kCartLast | kCartNeedOkay, 1004, TJar()));
    EXPECT_EQ(events.Count("packet"), 1u);
    ASSERT_EQ(TPipeProbe::CartWriter(established).Queued().size(), 1u);
    EXPECT_EQ(TPipeProbe::CartWriter(established).Queued()[0]->Code, -1004);
    // The okay carries -1004, the negated wire code, as 0xFFFFFC14 little-endian, in a 13-byte
    // cart with flags 6 and length 4.
    EXPECT_EQ(Load(established), Bytes({0x49, 0x54, 0x52, 0x45, 0x06, 0x04, 0, 0, 0, 0x14, 0xFC, 0xFF, 0xFF}));
}

TEST_F(CartTest, SacksWithABondListOrAnOriginAreDropped) {
    CPipe& receiver = Pipe();
    CPipe& other = Pipe();
    TJar bonded;
    TJar bonds;
    // Both the bond list and the origin field name another live pipe, so any relaying would show
    // on that pipe's queue.
    JarPutInteger(bonds, static_cast<std::int32_t>(other.GetHandle()));
    JarPutBlock(bonded, bonds);
    JarPutInteger(bonded, 1);
    TJar originated;
    JarPutInteger(originated, static_cast<std::int32_t>(other.GetHandle()));
    JarPutInteger(originated, 1);
    Receive(receiver, RawCartBytes(kCartFirst | kCartLast | kCartBonds, 1003, bonded));
    Receive(receiver, RawCartBytes(kCartFirst | kCartLast | kCartOrigin, 1003, originated));
    EXPECT_EQ(events.Count("packet"), 0u);
    EXPECT_TRUE(TPipeProbe::CartWriter(other).Queued().empty()) << "never relayed";
    EXPECT_EQ(receiver.GetState(), kPipeEstablished);
}

TEST_F(CartTest, SendSackRefusesWhatThePeerCouldOnlyMisreadOrRefuse) {
    CPipe& handshaking = Pipe(kPipeHandshake);
    ASSERT_TRUE(mill.IntegerToBuffer(handshaking.GetHandle(), 1));
    EXPECT_EQ(mill.SendSack(handshaking.GetHandle(), 1, false), nullptr);
    EXPECT_EQ(TPipeProbe::BuildBuffer(handshaking).size(), 4u) << "not established: the fields stay";

    CPipe& pipe = Pipe();
    // -1 and one past kMaxApplicationCode are refused with kInvalidData, and their fields are
    // discarded.
    for (std::int32_t code : {-1, kMaxApplicationCode + 1}) {
        ASSERT_TRUE(mill.IntegerToBuffer(pipe.GetHandle(), 1));
        EXPECT_EQ(mill.SendSack(pipe.GetHandle(), code, false), nullptr) << code;
        EXPECT_EQ(mill.LastError(), kInvalidData);
        EXPECT_TRUE(TPipeProbe::BuildBuffer(pipe).empty());
    }
    // The payload bound is exact: one byte over is refused and exactly kMaxPacketPayload is sent.
    // The largest code plus 1000 reaches 0x7FFFFFFF.
    TPipeProbe::BuildBuffer(pipe) = TJar(std::string(kMaxPacketPayload + 1, 'x'));
    EXPECT_EQ(mill.SendSack(pipe.GetHandle(), 1, false), nullptr);
    EXPECT_EQ(mill.LastError(), kInvalidData);
    TPipeProbe::BuildBuffer(pipe) = TJar(std::string(kMaxPacketPayload, 'x'));
    EXPECT_NE(mill.SendSack(pipe.GetHandle(), kMaxApplicationCode, false), nullptr);
    EXPECT_EQ(TPipeProbe::CartWriter(pipe).Queued().back()->Code, 0x7FFFFFFF);
    // 4242 is no pipe of this mill.
    EXPECT_EQ(mill.SendSack(4242, 1, false), nullptr);
    EXPECT_EQ(mill.LastError(), kInvalidHandle);
}

TEST_F(CartTest, EngineSacksNeverTakeTheHostsFields) {
    CPipe& pipe = Pipe();
    ASSERT_TRUE(mill.IntegerToBuffer(pipe.GetHandle(), 99));
    // An okay posted while the host is half-way through a packet.
    Receive(pipe, RawCartBytes(kCartFirst | kCartLast | kCartNeedOkay, 1004, TJar()));
    // The okay is an engine sack with empty data, and the host's 4-byte integer stays in the build
    // buffer.
    ASSERT_EQ(TPipeProbe::CartWriter(pipe).Queued().size(), 1u);
    EXPECT_TRUE(TPipeProbe::CartWriter(pipe).Queued()[0]->Data.empty());
    EXPECT_EQ(TPipeProbe::BuildBuffer(pipe).size(), 4u);
}

// --- bounds on what a peer can make a pipe hold: each ends the pipe with 4 ---

void ExpectRefusedWith4(const CPipe& pipe, const char* name) {
    // A refusal shows as the finishing state plus a last queued sack that is a finish whose data
    // starts with kInvalidData.
    EXPECT_EQ(pipe.GetState(), kPipeFinishing) << name;
    ASSERT_FALSE(TPipeProbe::CartWriter(pipe).Queued().empty()) << name;
    TJar reason = TPipeProbe::CartWriter(pipe).Queued().back()->Data;
    EXPECT_EQ(TPipeProbe::CartWriter(pipe).Queued().back()->Code, kSackFinish) << name;
    EXPECT_EQ(JarTakeInteger(reason), kInvalidData) << name;
}

TEST_F(CartTest, CartLengthBelowFourOrAboveTheMaximumEndsThePipe) {
    // Lengths 0 and 3 leave no room for the code; kMaxCartLength + 1 and 0xFFFFFFFF exceed the
    // bound. Each is tried on a fresh pipe.
    for (std::uint32_t length : {0u, 3u, static_cast<std::uint32_t>(kMaxCartLength + 1), 0xFFFFFFFFu}) {
        CPipe& pipe = Pipe();
        TJar cart = RawCartBytes(kCartFirst | kCartLast, 1003, TJar());
        StoreLe32(cart.data() + 5, length);
        Receive(pipe, cart);
        ExpectRefusedWith4(pipe, std::to_string(length).c_str());
    }
    CPipe& pipe = Pipe();
    TJar cart = RawCartBytes(kCartFirst, 1003, TJar());
    StoreLe32(cart.data() + 5, static_cast<std::uint32_t>(kMaxCartLength));
    Receive(pipe, cart);
    EXPECT_EQ(pipe.GetState(), kPipeEstablished) << "the largest cart is waited for";
}

TEST_F(CartTest, BytesWithoutAMarkerAreBoundedFarLowerBeforeTheSessionStands) {
    const struct {
        const char* name;
        std::uint8_t state;
        std::size_t bound;
    } cases[] = {{"established", kPipeEstablished, kMaxBytesWithoutMarker},
                 {"handshake", kPipeHandshake, kMaxHandshakeBytesWithoutMarker}};
    for (const auto& c : cases) {
        CPipe& pipe = Pipe(c.state);
        // Exactly the bound in bytes without a marker is accepted; one more byte ends the pipe.
        Receive(pipe, TJar(std::string(c.bound, 'x')));
        EXPECT_EQ(pipe.GetState(), c.state) << c.name;
        Receive(pipe, TJar(std::string_view("x")));
        ExpectRefusedWith4(pipe, c.name);
    }
}

TEST_F(CartTest, BytesThatCannotBeginAMarkerAreDroppedAsTheyAreScanned) {
    // A flood of the marker's first byte was kept and searched again from its
    // start on every pass: quadratic in the flood.
    CPipe& pipe = Pipe();
    // Eight floods of 4096 bytes, 32768 in all, leave the pipe established while it never holds
    // more than a marker's length less one.
    for (int i = 0; i < 8; ++i) {
        Receive(pipe, TJar(std::string(4096, 'I')));
        EXPECT_LE(TPipeProbe::CartReader(pipe).HeldBytes(), kCartMarkerSize - 1);
    }
    EXPECT_EQ(pipe.GetState(), kPipeEstablished);
    // A marker split across receives is still found, and the count starts again.
    const TJar cart = RawCartBytes(kCartFirst | kCartLast, 1003, TJar());
    Receive(pipe, TJar(cart.data(), 2));
    Receive(pipe, TJar(cart.data() + 2, cart.size() - 2));
    PumpUntil([&] { return events.Count("packet") == 1; }, 2000);
    EXPECT_EQ(events.Count("packet"), 1u);
    EXPECT_EQ(TPipeProbe::CartReader(pipe).BytesWithoutMarker(), 0u);
}

TEST_F(CartTest, CartsBeforeTheSessionStandsAreSmall) {
    CPipe& largest = Pipe(kPipeHandshake);
    TJar cart = RawCartBytes(kCartFirst, 1003, TJar());
    // The early bound on cart length is exact: the largest length is waited for and one more is
    // refused.
    StoreLe32(cart.data() + 5, static_cast<std::uint32_t>(kMaxHandshakeCartLength));
    Receive(largest, cart);
    EXPECT_EQ(largest.GetState(), kPipeHandshake) << "the largest early cart is waited for";

    CPipe& over = Pipe(kPipeHandshake);
    StoreLe32(cart.data() + 5, static_cast<std::uint32_t>(kMaxHandshakeCartLength + 1));
    Receive(over, cart);
    ExpectRefusedWith4(over, "early cart over its bound");
}

TEST_F(CartTest, PartialSacksAreBoundedInNumberAndSize) {
    CPipe& many = Pipe();
    // kMaxPartialSacks first pieces under distinct codes are each kept open; one more code ends
    // the pipe.
    for (std::size_t i = 0; i < kMaxPartialSacks; ++i)
        Receive(many, RawCartBytes(kCartFirst, static_cast<std::int32_t>(2000 + i), Filled(4)));
    EXPECT_EQ(many.GetState(), kPipeEstablished);
    Receive(many, RawCartBytes(kCartFirst, 5000, Filled(4)));
    ExpectRefusedWith4(many, "number");

    CPipe& large = Pipe();
    const TJar piece = Filled(kMaxCartChunk);
    Receive(large, RawCartBytes(kCartFirst, 1003, piece));
    // Pieces of kMaxCartChunk under one code grow a single partial sack. The refusal must come
    // before PartialBytes exceeds the data plus prefix bound.
    while (large.GetState() == kPipeEstablished && TPipeProbe::SackAssembler(large).PartialBytes() < kMaxSackData + kMaxSackPrefix)
        Receive(large, RawCartBytes(0, 1003, piece));
    ExpectRefusedWith4(large, "size");
    EXPECT_LE(TPipeProbe::SackAssembler(large).PartialBytes(), kMaxSackData + kMaxSackPrefix);

    // Before the session stands the bound is far lower.
    CPipe& early = Pipe(kPipeHandshake);
    // Each early piece makes a cart of exactly kMaxHandshakeCartLength. The limit of 1000 carts
    // ends the loop if no refusal comes.
    const TJar early_piece = Filled(kMaxHandshakeCartLength - 4);
    Receive(early, RawCartBytes(kCartFirst, 1003, early_piece));
    std::size_t carts = 1;
    while (early.GetState() == kPipeHandshake && carts < 1000) {
        Receive(early, RawCartBytes(0, 1003, early_piece));
        ++carts;
    }
    ExpectRefusedWith4(early, "size before the session stands");
    // The refusal falls on the cart that crosses the bound: all carts together exceed it, all but
    // the last do not.
    EXPECT_GT(carts * early_piece.size(), kMaxHandshakePartialBytes) << "refused only beyond the bound";
    EXPECT_LE((carts - 1) * early_piece.size(), kMaxHandshakePartialBytes);
}

TEST_F(CartTest, EachDroppedOrRefusedInputNamesItsRuleInTheTrace) {
    TJar too_long = RawCartBytes(kCartFirst, 1003, TJar());
    StoreLe32(too_long.data() + 5, static_cast<std::uint32_t>(kMaxHandshakeCartLength + 1));
    TJar too_short = RawCartBytes(kCartFirst, 1003, TJar());
    // Length 2 is below the 4 needed for the code.
    StoreLe32(too_short.data() + 5, 2);
    TJar skipped(std::string_view("12345"));
    const TJar cart = RawCartBytes(kCartFirst | kCartLast, 1003, TJar());
    skipped.append(cart.data(), cart.size());
    const struct {
        const char* name;
        TJar bytes;
        TDropReason reason;
        bool refused;
    } cases[] = {
        {"garbage", TJar(std::string(kMaxHandshakeBytesWithoutMarker + 1, 'x')), TDropReason::kNoMarkerWithinBound,
         true},
        {"long cart", too_long, TDropReason::kCartLengthTooLarge, true},
        {"short cart", too_short, TDropReason::kCartLengthTooSmall, true},
        {"skipped bytes", skipped, TDropReason::kBytesBeforeMarker, false},
        {"stray piece", RawCartBytes(kCartLast, 1003, Filled(3)), TDropReason::kPieceWithoutSack, false},
    };
    // The mill writes its trace to this file. It is removed before each case, so only that case's
    // lines are searched.
    const std::string log = ::testing::TempDir() + "corvex_cart_trace.log";
    mill.Settings.LogPath = log;
    for (const auto& c : cases) {
        std::remove(log.c_str());
        // Every case starts in handshake, where the lower marker and length bounds apply.
        CPipe& pipe = Pipe(kPipeHandshake);
        Receive(pipe, c.bytes);
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        // Refusals end the pipe and read refused; drops leave it in handshake and read dropped.
        // Each line names its DropReasonText.
        const std::string line = "Pipe " + std::to_string(pipe.GetHandle()) + (c.refused ? " refused" : " dropped") +
                                 " input (" + std::string(DropReasonText(c.reason)) + ")";
        EXPECT_NE(text.str().find(line), std::string::npos) << c.name << ": " << text.str();
        EXPECT_EQ(pipe.GetState(), c.refused ? kPipeFinishing : kPipeHandshake) << c.name;
    }
    std::remove(log.c_str());
}

TEST_F(CartTest, SacksCompletedPerPassAreCappedAndTheRestWaits) {
    CPipe& pipe = Pipe();
    TJar stream;
    // Each empty cart is just its kCartHeadSize head.
    for (std::size_t i = 0; i < kMaxSacksPerPass + 10; ++i) {
        TJar cart = RawCartBytes(kCartFirst | kCartLast, 1003, TJar());
        stream.append(cart.data(), cart.size());
    }
    TPipeProbe::CartReader(pipe).Append(stream.data(), stream.size());
    pipe.SplitCarts();
    // One SplitCarts completes at most kMaxSacksPerPass sacks and leaves the last ten carts held
    // with MoreToFrame set; a second call frames them.
    EXPECT_EQ(TMillProbe::Deliveries(mill).size(), kMaxSacksPerPass);
    EXPECT_TRUE(TPipeProbe::MoreToFrame(pipe));
    EXPECT_EQ(TPipeProbe::CartReader(pipe).HeldBytes(), 10 * kCartHeadSize);
    pipe.SplitCarts();
    EXPECT_FALSE(TPipeProbe::MoreToFrame(pipe));
    EXPECT_EQ(TPipeProbe::CartReader(pipe).HeldBytes(), 0u);
    PumpUntil([&] { return events.Count("packet") == kMaxSacksPerPass + 10; }, 2000);
    EXPECT_EQ(events.Count("packet"), kMaxSacksPerPass + 10);
}

TEST_F(CartTest, EngineRepliesOverTheBoundStopReadingThePipe) {
    CPipe& pipe = Pipe();
    EXPECT_FALSE(pipe.HoldsTooMuchOutgoing());
    TPipeProbe::BuildBuffer(pipe) = Filled(2 * kMaxQueuedEngineBytes);
    ASSERT_NE(mill.SendSack(pipe.GetHandle(), 1, false), nullptr);
    EXPECT_FALSE(pipe.HoldsTooMuchOutgoing()) << "the host's packets do not count";
    // A hundred empty replies plus one of kMaxQueuedEngineBytes bytes together exceed the bound.
    for (std::int32_t code = 1000; code < 1100; ++code) pipe.PostSack(-code, TJar());
    pipe.PostSack(-1000, Filled(kMaxQueuedEngineBytes));
    EXPECT_TRUE(pipe.HoldsTooMuchOutgoing());
    // A send window near the 32-bit maximum lets each LoadCart drain as much as it can.
    TPipeProbe::Flow(pipe).SetSendWindow(0x7FFFFFFF);
    while (pipe.HoldsTooMuchOutgoing()) pipe.LoadCart();
    pipe.LoadCart();
    EXPECT_EQ(TPipeProbe::CartWriter(pipe).QueuedEngineBytes(), 0u) << "given back as the sacks go out";
}

}  // namespace
}  // namespace corvex
