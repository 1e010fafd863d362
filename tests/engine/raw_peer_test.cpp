// The engine against a peer that speaks raw bytes: carts and fields built by
// hand from the wire layout, in both roles. Also the handshake's order:
// a peer cannot skip, repeat or reorder steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/caes.h"
#include "crypto/md5.h"
#include "engine/mill.h"
#include "foundation/errors.h"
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
using testing::RawWideText;
using testing::IntegerField;
using testing::TextField;

// Builds a jar from literal bytes, so a test can compare what the engine wrote against an exact
// byte sequence.
TJar Fields(std::initializer_list<std::uint8_t> bytes) { return TJar(std::data(bytes), bytes.size()); }

// Reads one text field: a 4-byte little-endian length, then that many bytes. For example, 03 00 00
// 00 'a' 'b' 'c' gives "abc". Fewer than 4 bytes gives an empty string, and a length past the end
// yields only the bytes present, because substr clamps its count.
std::string TextOf(const TJar& chunk) {
    if (chunk.size() < 4) return {};
    return std::string(chunk.view().substr(4, LoadLe32(chunk.data())));
}
// Session request fields in wire order: the opener's handle (99, later checked as the pipe's
// remote handle), the protocol "chat", an address text, an integer, and then the user name as wide
// text. The accepter test reads a request back in this same order.
TJar SessionRequest(std::u16string_view user) {
    TJar jar;
    RawInteger(jar, 99);
    RawText(jar, "chat");
    RawText(jar, "10.1.2.3");
    RawInteger(jar, 4321);
    RawWideText(jar, user);
    return jar;
}

// A listening engine (plain mode unless set) and a raw opener connected to it.
struct RawOpener : ::testing::Test {
    // The handler counts its calls, keeps the user name and accepts with the password "pw". The
    // peer must later prove it knows that password.
    RawOpener() : events(mill) {
        mill.Events.OnSessionRequest = [this](CMill&, std::uint32_t, const std::u16string&, const std::u16string& user,
                                              std::u16string& password, bool& accept) {
            ++requests;
            username = user;
            password = u"pw";
            accept = true;
        };
    }
    // Listens on port 0 so the system picks a free port, connects the raw peer to the reported
    // port, then pumps until the engine has taken the connection as a pipe.
    void Link() {
        ASSERT_TRUE(mill.StartListening(0));
        ASSERT_TRUE(peer.Connect(static_cast<std::uint16_t>(mill.ListeningPort())));
        ASSERT_TRUE(PumpUntil([&] { return mill.PipeCount() != 0; }));
    }
    // The next cart that is not a flow-control report.
    RawCart Next() {
        // Codes 1 to 3 are skipped, so a flow-control report arriving between handshake steps does
        // not change which reply a test inspects.
        RawCart cart;
        do {
            EXPECT_TRUE(peer.NextCart(cart));
        } while (cart.code >= 1 && cart.code <= 3);
        return cart;
    }

    CMill mill;
    EngineEvents events;
    RawPeer peer;
    // Number of OnSessionRequest calls, so a test can show whether a sequence ever reached the
    // handler.
    int requests = 0;
    std::u16string username;
};

TEST_F(RawOpener, PlainSessionWithSignInAndAnAcknowledgedPacket) {
    Link();
    // Security request with mode 0 (plain). The reply is 11 and carries the same mode field.
    ASSERT_TRUE(peer.SendCart(10, IntegerField(0)));
    RawCart cart = Next();
    EXPECT_EQ(cart.code, 11);
    EXPECT_EQ(cart.flags, 6);
    EXPECT_EQ(cart.chunk, IntegerField(0));

    // Any 16-character challenge will do. In plain mode the accepter answers 21 with the MD5 of
    // the challenge alone, with no secret mixed in.
    const std::string challenge = "0123456789abcdef";
    ASSERT_TRUE(peer.SendCart(20, TextField(challenge)));
    cart = Next();
    EXPECT_EQ(cart.code, 21);
    EXPECT_EQ(TextOf(cart.chunk), MD5String(challenge)) << "plain mode digests the challenge alone";

    // The request is passed to OnSessionRequest only after the key check. The engine then asks for
    // the password with 24 and a 16-character challenge of its own.
    ASSERT_TRUE(peer.SendCart(22, SessionRequest(u"ann")));
    cart = Next();
    ASSERT_EQ(cart.code, 24);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(username, u"ann");
    const std::string password_challenge = TextOf(cart.chunk);
    EXPECT_EQ(password_challenge.size(), 16u);

    // The answer is the MD5 of the password followed by the challenge, in that order. The engine
    // replies with 23, the grant.
    ASSERT_TRUE(peer.SendCart(25, TextField(MD5String("pw" + password_challenge))));
    cart = Next();
    ASSERT_EQ(cart.code, 23);
    // The accepted pipe is the engine's only pipe, so front() is that pipe.
    const CPipe& pipe = *TMillProbe::Pipes(mill).front();
    // A copy is read, because each JarTake call consumes fields from the front.
    TJar grant = cart.chunk;
    EXPECT_EQ(JarTakeInteger(grant), static_cast<std::int32_t>(pipe.GetHandle()));
    const std::string date = JarTakeText(grant);
    EXPECT_GT(std::stod(date), 40000.0) << date;  // days since 1899: after 2009
    // The day count uses a dot as its decimal mark, never a comma.
    EXPECT_EQ(date.find(','), std::string::npos);
    // The last two grant fields are read only to show that nothing follows them.
    JarTakeText(grant);
    JarTakeInteger(grant);
    EXPECT_TRUE(grant.empty());
    EXPECT_EQ(events.Count("invoked"), 1u);
    // The 99 sent as the first request field is kept as the peer's handle.
    EXPECT_EQ(TPipeProbe::RemoteHandle(pipe), 99u);

    // A packet sent after the grant. The engine acknowledges it with the negated code, -1007, and
    // reports it once with 7 as the event's code.
    ASSERT_TRUE(peer.SendCart(1007, IntegerField(5), 7));
    cart = Next();
    EXPECT_EQ(cart.code, -1007);
    EXPECT_EQ(cart.flags, 6);
    ASSERT_EQ(events.Count("packet"), 1u);
    EXPECT_EQ(events.events.back().code, 7);
}

// Steps out of order: each sequence ends with a sack the accepter does not
// expect at that point.
struct OrderCase {
    const char* name;
    // Sacks sent in order, each a code and its fields.
    std::vector<std::pair<std::int32_t, TJar>> sacks;
    int requests;  // OnSessionRequest calls the peer reached
};

TEST_F(RawOpener, StepsOutOfOrderEndThePipeWith4) {
    const std::string challenge(16, 'c');
    const auto security = std::make_pair(10, IntegerField(0));
    const auto proof = std::make_pair(20, TextField(challenge));
    const auto request = std::make_pair(22, SessionRequest(u"ann"));
    // In "second session request" the first request is valid, so the handler is reached once
    // before the repeat is refused. Every other case is refused before any request reaches the
    // handler.
    const OrderCase cases[] = {
        {"session request before the key check", {security, request}, 0},
        {"session request first of all", {request}, 0},
        {"password answer before it was asked for", {security, proof, std::make_pair(25, TextField("x"))}, 0},
        {"second session request", {security, proof, request, request}, 1},
        {"security twice", {security, security}, 0},
        {"the opener's own grant", {security, proof, std::make_pair(23, IntegerField(1))}, 0},
        {"key exchange in plain mode", {security, std::make_pair(12, TextField("key"))}, 0},
        {"security without its field", {std::make_pair(10, TJar())}, 0},
        {"session request missing the user name", {security, proof, std::make_pair(22, IntegerField(1))}, 0},
    };
    for (const OrderCase& c : cases) {
        // Each case runs on its own engine, so a rejected pipe from one case cannot carry into the
        // next.
        CMill engine;
        EngineEvents engine_events(engine);
        int reached = 0;
        engine.Events.OnSessionRequest = [&](CMill&, std::uint32_t, const std::u16string&, const std::u16string&,
                                             std::u16string& password, bool& accept) {
            ++reached;
            password = u"pw";
            accept = true;
        };
        ASSERT_TRUE(engine.StartListening(0));
        RawPeer raw;
        ASSERT_TRUE(raw.Connect(static_cast<std::uint16_t>(engine.ListeningPort())));
        for (const auto& [code, fields] : c.sacks) {
            ASSERT_TRUE(raw.SendCart(code, fields));
            // A short pump after each sack lets the engine take it before the next one arrives.
            // The result is ignored because most sacks in a sequence are meant to pass.
            PumpUntil([&] { return engine_events.Count("invocation-rejected") > 0; }, 100);
        }
        // The rejection must come within the default wait, whichever sack caused it.
        ASSERT_TRUE(PumpUntil([&] { return engine_events.Count("invocation-rejected") > 0; })) << c.name;
        EXPECT_EQ(engine_events.events.back().code, kInvalidData) << c.name;
        EXPECT_EQ(engine_events.Count("invoked"), 0u) << c.name;
        EXPECT_EQ(reached, c.requests) << c.name;
        // The peer is told why.
        RawCart cart;
        bool told = false;
        while (!told && raw.NextCart(cart, 2000)) told = cart.code == 4 && cart.chunk == IntegerField(kInvalidData);
        EXPECT_TRUE(told) << c.name;
    }
}

TEST_F(RawOpener, SessionRequestSentInClearAheadOfTheKeyCheckIsRefusedWith8) {
    // In shared-secret mode the key check needs the secret.
    mill.Settings.SecurityMode = 1;
    mill.Settings.SecretKey = "secret";
    Link();
    // Mode 1 in the security request matches the engine's own setting, so the reply is 11.
    ASSERT_TRUE(peer.SendCart(10, IntegerField(1)));
    EXPECT_EQ(Next().code, 11);
    // Both at once: the request would be taken in clear if decryption were
    // decided before the challenge made the cipher.
    TJar both = testing::RawCartBytes(6, 20, TextField(std::string(16, 'c')));
    TJar request = testing::RawCartBytes(6, 22, SessionRequest(u""));
    both.append(request.data(), request.size());
    ASSERT_TRUE(peer.Send(both));
    ASSERT_TRUE(PumpUntil([&] { return events.Count("invocation-rejected") > 0; }));
    // The clear request is refused as an encryption failure, not as a step out of order, and the
    // handler is never called.
    EXPECT_EQ(events.events.back().code, kBadEncryptionKey);
    EXPECT_EQ(requests, 0);
}

// An engine opening a session to a raw accepter.
struct RawAccepter : ::testing::Test {
    RawAccepter() : events(mill) {}
    // The raw peer listens first on a free port. The engine then opens a session to it as the
    // given user with password "pw", and the peer accepts only after OpenSession has started the
    // connect.
    void Link(const std::u16string& user) {
        const std::uint16_t port = peer.Listen();
        ASSERT_NE(port, 0);
        opened = mill.OpenSession(u"127.0.0.1", port, u"chat", user, u"pw");
        ASSERT_NE(opened, 0u);
        ASSERT_TRUE(peer.Accept());
    }
    // Unlike the opener fixture, no cart is skipped here, so any flow-control report would show
    // up.
    RawCart Next() {
        RawCart cart;
        EXPECT_TRUE(peer.NextCart(cart));
        return cart;
    }

    CMill mill;
    EngineEvents events;
    RawPeer peer;
    std::uint32_t opened = 0;
};

TEST_F(RawAccepter, PlainOpenerSendsModeRequestThenKeyCheckBytes) {
    Link(u"ann");
    // The engine's first cart is checked byte for byte. Dropping its 17 bytes makes the next wait
    // count from the cart after it.
    ASSERT_TRUE(peer.WaitBytes(17));
    EXPECT_EQ(TJar(peer.received.data(), 17),
              Fields({0x49, 0x54, 0x52, 0x45, 0x06, 0x08, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0}));
    peer.received.drop_front(17);

    ASSERT_TRUE(peer.SendCart(11, IntegerField(0)));
    // The second cart is 33 bytes: 17 compared exactly, then the 16-byte challenge read from
    // offset 17.
    ASSERT_TRUE(peer.WaitBytes(33));
    EXPECT_EQ(TJar(peer.received.data(), 17),
              Fields({0x49, 0x54, 0x52, 0x45, 0x06, 0x18, 0, 0, 0, 0x14, 0, 0, 0, 0x10, 0, 0, 0}));
    const std::string challenge(peer.received.view().substr(17, 16));
    peer.received.drop_front(33);

    // In plain mode the proof is the MD5 of the challenge alone. After it the engine sends its
    // session request.
    ASSERT_TRUE(peer.SendCart(21, TextField(MD5String(challenge))));
    RawCart cart = Next();
    ASSERT_EQ(cart.code, 22);
    TJar request = cart.chunk;
    // The request starts with the handle OpenSession returned, then the protocol. The next text
    // and integer are skipped to reach the user name.
    EXPECT_EQ(JarTakeInteger(request), static_cast<std::int32_t>(opened));
    EXPECT_EQ(JarTakeText(request), "chat");
    JarTakeText(request);
    JarTakeInteger(request);
    EXPECT_EQ(JarTakeWideText(request), u"ann");

    const std::string password_challenge = "fedcba9876543210";
    // The engine must answer 25 with the MD5 of its password "pw" followed by this challenge.
    ASSERT_TRUE(peer.SendCart(24, TextField(password_challenge)));
    cart = Next();
    ASSERT_EQ(cart.code, 25);
    EXPECT_EQ(TextOf(cart.chunk), MD5String("pw" + password_challenge));

    // Grant fields: the accepter's handle, a day-count text, an address text and an integer. The
    // engine keeps 4711 as the remote handle and reports the session open.
    TJar grant;
    RawInteger(grant, 4711);
    RawText(grant, "46000.25");
    RawText(grant, "10.0.0.1");
    RawInteger(grant, 80);
    ASSERT_TRUE(peer.SendCart(23, grant));
    ASSERT_TRUE(PumpUntil([&] { return events.Count("open") == 1; }));
    EXPECT_EQ(TPipeProbe::RemoteHandle(*mill.GetPipe(opened)), 4711u);
}

TEST_F(RawAccepter, SharedSecretOpenerEncryptsFromTheSessionRequestOn) {
    mill.Settings.SecurityMode = 1;
    mill.Settings.SecretKey = "secret";
    Link(u"");
    // In mode 1 the engine still starts with a security request and, after 11, sends its challenge
    // in clear.
    EXPECT_EQ(Next().code, 10);
    ASSERT_TRUE(peer.SendCart(11, IntegerField(1)));
    RawCart cart = Next();
    ASSERT_EQ(cart.code, 20);
    const std::string challenge = TextOf(cart.chunk);
    // The proof puts the shared secret before the challenge.
    ASSERT_TRUE(peer.SendCart(21, TextField(MD5String("secret" + challenge))));
    cart = Next();
    ASSERT_EQ(cart.code, 22);
    TJar request = cart.chunk;
    // A cipher made from the shared secret alone decrypts the request, while the key check and
    // challenge carts before it were read in clear.
    std::unique_ptr<CAES> cipher = CAES::Create("secret");
    ASSERT_TRUE(cipher->DecryptJar(request));
    EXPECT_EQ(JarTakeInteger(request), static_cast<std::int32_t>(opened));
    EXPECT_EQ(JarTakeText(request), "chat");

    TJar grant;
    RawInteger(grant, 5);
    RawText(grant, "1");
    RawText(grant, "");
    RawInteger(grant, 0);
    // The grant is encrypted in place with the same cipher. The engine takes it and reports the
    // session open.
    cipher->EncryptJar(grant);
    ASSERT_TRUE(peer.SendCart(23, grant));
    ASSERT_TRUE(PumpUntil([&] { return events.Count("open") == 1; }));
}

TEST_F(RawAccepter, GrantBeforeTheKeyCheckIsRefusedWith4) {
    Link(u"");
    EXPECT_EQ(Next().code, 10);
    ASSERT_TRUE(peer.SendCart(11, IntegerField(0)));
    EXPECT_EQ(Next().code, 20);
    TJar grant;
    RawInteger(grant, 5);
    RawText(grant, "1");
    RawText(grant, "");
    RawInteger(grant, 0);
    // The grant arrives while the engine is still waiting for the answer to its challenge (21). It
    // is refused with kInvalidData and no session opens.
    ASSERT_TRUE(peer.SendCart(23, grant));
    ASSERT_TRUE(PumpUntil([&] { return events.Count("rejected") == 1; }));
    EXPECT_EQ(events.events.back().code, kInvalidData);
    EXPECT_EQ(events.Count("open"), 0u);
}

}  // namespace
}  // namespace corvex
