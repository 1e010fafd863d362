// The handshake's guards: bounds on a peer's keys, one RSA step at a time, and
// a host that ends the pipe from inside OnSessionRequest.
#include <gtest/gtest.h>

#include <string>

#include "crypto/rsa.h"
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
using testing::RawInteger;
using testing::RawPeer;
using testing::RawText;
using testing::IntegerField;
using testing::TextField;


// An engine in public-key mode listening, with a raw opener that has agreed
// the mode; `key` is then offered as the opener's public key.
std::int32_t RefusalForOfferedKey(const std::string& key) {
    CMill mill;
    EngineEvents events(mill);
    EngineEvents::AcceptAll(mill);
    mill.Settings.SecurityMode = 2;
    mill.Settings.PublicKey = std::string(1, '\x0B') + std::string(63, '\x55') + "\x01";  // usable: odd, 513 bits
    mill.Settings.PrivateKey = "\x07";
    EXPECT_TRUE(mill.StartListening(0));
    RawPeer peer;
    EXPECT_TRUE(peer.Connect(static_cast<std::uint16_t>(mill.ListeningPort())));
    EXPECT_TRUE(peer.SendCart(10, IntegerField(2)));
    EXPECT_TRUE(peer.SendCart(12, TextField(key)));
    EXPECT_TRUE(PumpUntil([&] { return events.Count("invocation-rejected") > 0; }));
    // The peer is told why (Finish, cut ahead of the older HaveSecurity).
    const std::int32_t code = events.events.empty() ? -1 : events.events.back().code;
    RawCart cart;
    bool told = false;
    while (!told && peer.NextCart(cart, 1000)) {
        TJar reason = cart.chunk;
        told = cart.code == 4 && JarTakeInteger(reason) == code;
    }
    EXPECT_TRUE(told) << code;
    return code;
}

TEST(HandshakeGuards, PeerKeyOverTheBoundEndsWith4AndOneTooShortWith8) {
    EXPECT_EQ(RefusalForOfferedKey(std::string(kMaxRsaKeyBytes + 1, '\x7F')), kInvalidData);
    EXPECT_EQ(RefusalForOfferedKey("\x01"), kBadEncryptionKey) << "one bit cannot encrypt";
    EXPECT_EQ(RefusalForOfferedKey(""), kBadEncryptionKey);
}

TEST(HandshakeGuards, PeerCipherTextOverTheBoundEndsWith4) {
    CMill mill;
    EngineEvents events(mill);
    EngineEvents::AcceptAll(mill);
    mill.Settings.SecurityMode = 2;
    mill.Settings.PublicKey = std::string(1, '\x0B') + std::string(63, '\x55') + "\x01";
    mill.Settings.PrivateKey = "\x07";
    ASSERT_TRUE(mill.StartListening(0));
    RawPeer peer;
    ASSERT_TRUE(peer.Connect(static_cast<std::uint16_t>(mill.ListeningPort())));
    ASSERT_TRUE(peer.SendCart(10, IntegerField(2)));
    ASSERT_TRUE(peer.SendCart(12, TextField(mill.Settings.PublicKey)));
    RawCart cart;
    do {
        ASSERT_TRUE(peer.NextCart(cart));
    } while (cart.code != 13);
    ASSERT_TRUE(peer.SendCart(14, TextField(std::string(kMaxRsaCipherBytes + 1, 'c'))));
    ASSERT_TRUE(PumpUntil([&] { return events.Count("invocation-rejected") > 0; }));
    EXPECT_EQ(events.events.back().code, kInvalidData);
}

// While an RSA step of some handshake runs (and processes messages), a
// delivery that would start another stays queued until it returns.
TEST(HandshakeGuards, DeliveryThatWouldStartAnotherRsaStepWaits) {
    CMill mill;
    TMillProbe::StopTicker(mill);  // no passes: the socketless pipe would time out
    platform::DispatchPending();
    EngineEvents events(mill);
    CPipe& pipe = TMillProbe::AddPipe(mill);
    TPipeProbe::State(pipe) = kPipeHandshake;
    TPipeProbe::Inbound(pipe) = true;
    auto sack = std::make_unique<TSack>();
    sack->Code = kSackNeedSecretHead;
    JarPutText(sack->Data, "half");

    ++TMillProbe::HandshakeRsaSteps(mill);
    mill.QueueDelivery(pipe.GetHandle(), std::move(sack));
    platform::DispatchPending();  // runs the delivery message QueueDelivery posted
    EXPECT_EQ(TMillProbe::Deliveries(mill).size(), 1u);
    EXPECT_EQ(pipe.GetState(), kPipeHandshake);

    --TMillProbe::HandshakeRsaSteps(mill);
    mill.ResumeDeliveries();
    ASSERT_TRUE(PumpUntil([&] { return TMillProbe::Deliveries(mill).empty(); }));
    // Delivered now, and refused: this accepter expected NeedSecurity.
    EXPECT_EQ(pipe.GetState(), kPipeFinishing);
    ASSERT_FALSE(events.events.empty());
    EXPECT_EQ(events.events.back().code, kInvalidData);
}

TEST(HandshakeGuards, HostClosingThePipeInsideTheRequestStopsTheHandshake) {
    CMill server, client;
    EngineEvents server_events(server), client_events(client);
    server.Events.OnSessionRequest = [](CMill& mill, std::uint32_t pipe, const std::u16string&, const std::u16string&,
                                        std::u16string& password, bool& accept) {
        mill.CloseSession(pipe);
        testing::PumpFor(20);  // a host pumping messages inside its handler
        password = u"pw";
        accept = true;
    };
    ASSERT_TRUE(server.StartListening(0));
    ASSERT_NE(client.OpenSession(u"127.0.0.1", server.ListeningPort(), u"chat", u"ann", u"pw"), 0u);
    ASSERT_TRUE(PumpUntil([&] { return client_events.Count("rejected") > 0; }, 10000));
    EXPECT_EQ(server_events.Count("invocation-rejected"), 1u);
    EXPECT_EQ(server_events.events.back().code, kCancelledByUser);
    EXPECT_EQ(server_events.Count("invoked"), 0u);
    EXPECT_EQ(client_events.Count("open"), 0u);
}

}  // namespace
}  // namespace corvex
