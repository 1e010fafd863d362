// Sessions opening (or refused) between two engines on one thread over
// loopback, in each security mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "crypto/base64.h"
#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
#include "engine/handshake_machine.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "support/engine_events.h"
#include "support/key_pair.h"
#include "support/mill_probe.h"
#include "support/pump.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::EngineEvents;
using testing::PumpUntil;

struct RawKeyPair {
    // Both halves stay as decoded byte strings, ready to be assigned into a mill's Settings.
    std::string publicKey, privateKey;
};

// Key generation takes a while: two pairs serve every test.
const RawKeyPair& KeyPair(int which) {
    // The two pairs are generated on the first call and kept for every later test.
    static const RawKeyPair pairs[2] = {[] {
                                            std::string pub, priv;
                                            EXPECT_TRUE(testing::MakeWorkingKeyPair(pub, priv));
                                            return RawKeyPair{Base64Decode(pub), Base64Decode(priv)};
                                        }(),
                                        [] {
                                            std::string pub, priv;
                                            EXPECT_TRUE(testing::MakeWorkingKeyPair(pub, priv));
                                            return RawKeyPair{Base64Decode(pub), Base64Decode(priv)};
                                        }()};
    return pairs[which];
}

// Sets security mode 2 as well as both key halves.
void UseKeys(CMill& mill, int which) {
    mill.Settings.SecurityMode = 2;
    mill.Settings.PublicKey = KeyPair(which).publicKey;
    mill.Settings.PrivateKey = KeyPair(which).privateKey;
}

// The accepter's host: accepts (or not) and names a password.
struct Host {
    // accept and password are what the server's OnSessionRequest handler answers. The other fields
    // count the requests and record the last one's protocol and username.
    bool accept = true;
    std::u16string password;
    int requests = 0;
    std::u16string protocol, username;
};

struct Session {
    // EngineEvents is given the mills, which are declared before it and so are already constructed
    // here.
    Session() : server_events(server), client_events(client) {}

    // Starts listening and opens the session; the handshake then runs as the
    // test pumps.
    void Open(const std::u16string& username = u"", const std::u16string& password = u"") {
        // The handler captures `this`, so the Session must stay where it is while its mills run. A
        // test may replace the handler after Open, because the handshake only moves on when the
        // test pumps.
        server.Events.OnSessionRequest = [this](CMill&, std::uint32_t, const std::u16string& protocol,
                                                const std::u16string& user, std::u16string& pw, bool& ok) {
            ++host.requests;
            host.protocol = protocol;
            host.username = user;
            ok = host.accept;
            pw = host.password;
        };
        ASSERT_TRUE(server.StartListening(0));
        // The result is the handle of the client's outbound pipe, and an assertion requires it to
        // be non-zero.
        opened = client.OpenSession(u"127.0.0.1", server.ListeningPort(), u"chat", username, password);
        ASSERT_NE(opened, 0u);
    }

    // Both sides open, or both sides ended.
    void Settle() {
        // Each side is done once it has reported either an opened or a refused session.
        // PumpUntil's result is ignored, because the tests' own checks show whether the handshake
        // settled.
        PumpUntil(
            [&] {
                const bool client_done = client_events.Count("open") + client_events.Count("rejected") > 0;
                const bool server_done = server_events.Count("invoked") + server_events.Count("invocation-rejected") > 0;
                return client_done && server_done;
            },
            10000);
        // accepted is taken from the server's first pipe. It stays 0 if the server holds no pipe
        // by now.
        if (server.PipeCount() != 0) accepted = TMillProbe::Pipes(server).front()->GetHandle();
    }

    // Each side must report exactly one opening.
    bool BothOpen() const { return client_events.Count("open") == 1 && server_events.Count("invoked") == 1; }

    // Returns the code of the first rejection the client reported, or nullopt if there was none.
    // Tests compare it directly against an expected code.
    std::optional<std::int32_t> ClientRejection() const {
        for (const auto& event : client_events.events)
            if (event.kind == "rejected") return event.code;
        return std::nullopt;
    }
    std::optional<std::int32_t> ServerRejection() const {
        for (const auto& event : server_events.events)
            if (event.kind == "invocation-rejected") return event.code;
        return std::nullopt;
    }

    CMill server, client;
    EngineEvents server_events, client_events;
    Host host;
    // `opened` is the client's pipe handle, and `accepted` is the server's handle for the same
    // session.
    std::uint32_t opened = 0, accepted = 0;
};

struct OpenCase {
    const char* name;
    int mode;
    std::u16string username;
};

TEST(Handshake, SessionsOpenInEveryModeWithAndWithoutUserName) {
    const OpenCase cases[] = {
        {"plain", 0, u""},           {"plain, signed in", 0, u"ann"},
        {"secret", 1, u""},          {"secret, signed in", 1, u"\u00e9mile"},
        {"public keys", 2, u""},     {"public keys, signed in", 2, u"ann"},
    };
    for (const OpenCase& c : cases) {
        Session s;
        s.client.Settings.SecurityMode = s.server.Settings.SecurityMode = c.mode;
        // The secret holds a byte outside ASCII.
        if (c.mode == 1) s.client.Settings.SecretKey = s.server.Settings.SecretKey = "shared \xe9 secret";
        if (c.mode == 2) {
            UseKeys(s.client, 0);
            UseKeys(s.server, 1);
        }
        s.host.password = u"pw \u00fc";
        s.Open(c.username, u"pw \u00fc");
        s.Settle();
        ASSERT_TRUE(s.BothOpen()) << c.name;
        // Both pipes are looked up by the handles Open and Settle recorded.
        const CPipe& outbound = *s.client.GetPipe(s.opened);
        const CPipe& inbound = *s.server.GetPipe(s.accepted);
        EXPECT_EQ(outbound.GetState(), kPipeEstablished) << c.name;
        EXPECT_EQ(inbound.GetState(), kPipeEstablished) << c.name;
        // Each pipe's remote handle is the other pipe's own handle.
        EXPECT_EQ(TPipeProbe::RemoteHandle(outbound), inbound.GetHandle()) << c.name;
        EXPECT_EQ(TPipeProbe::RemoteHandle(inbound), outbound.GetHandle()) << c.name;
        EXPECT_EQ(s.server.GetUsername(s.accepted), c.username) << c.name;
        EXPECT_EQ(s.host.protocol, u"chat") << c.name;
        EXPECT_EQ(s.host.requests, 1) << c.name;
        // A cipher exists in modes 1 and 2 and is absent in plain mode.
        EXPECT_EQ(TPipeProbe::Cipher(outbound) != nullptr, c.mode != 0) << c.name;
        EXPECT_EQ(TPipeProbe::Cipher(inbound) != nullptr, c.mode != 0) << c.name;
        // The session secret went once the cipher was made, the password once
        // it was answered; that both ends agreed on the key shows in the
        // packets below, which pass through the two ciphers.
        EXPECT_FALSE(outbound.HoldsHandshakeSecrets()) << c.name;
        EXPECT_FALSE(inbound.HoldsHandshakeSecrets()) << c.name;
        EXPECT_TRUE(TPipeProbe::Password(outbound).empty()) << c.name;
        // A standing session keeps no machine, only the peer's key.
        EXPECT_EQ(TPipeProbe::Handshake(outbound), nullptr) << c.name;
        EXPECT_EQ(TPipeProbe::Handshake(inbound), nullptr) << c.name;
        // Only mode 2 keeps a peer key: the other side's public key.
        EXPECT_EQ(outbound.PeerKey(), c.mode == 2 ? KeyPair(1).publicKey : "") << c.name;
        EXPECT_EQ(inbound.PeerKey(), c.mode == 2 ? KeyPair(0).publicKey : "") << c.name;

        // A packet each way, through the cipher where there is one.
        ASSERT_TRUE(s.client.TextToBuffer(s.opened, u"hello"));
        ASSERT_NE(s.client.SendSack(s.opened, 20, true), nullptr);
        ASSERT_TRUE(s.server.IntegerToBuffer(s.accepted, -5));
        ASSERT_NE(s.server.SendSack(s.accepted, 10, false), nullptr);
        ASSERT_TRUE(PumpUntil([&] {
            return s.server_events.Count("packet") == 1 && s.client_events.Count("packet") == 1;
        })) << c.name;
        // The payload is copied because JarTakeWideText consumes bytes from the jar it reads.
        TJar text = s.server_events.payloads[0];
        EXPECT_EQ(JarTakeWideText(text), u"hello") << c.name;
        TJar number = s.client_events.payloads[0];
        EXPECT_EQ(JarTakeInteger(number), -5) << c.name;
    }
}

// Mode 1 with both secrets left empty still opens, but no cipher is made on either side.
TEST(Handshake, SharedSecretModeWithEmptySecretsOpensWithoutCipher) {
    Session s;
    s.client.Settings.SecurityMode = s.server.Settings.SecurityMode = 1;
    s.Open();
    s.Settle();
    ASSERT_TRUE(s.BothOpen());
    EXPECT_EQ(TPipeProbe::Cipher(*s.client.GetPipe(s.opened)), nullptr);
    EXPECT_EQ(TPipeProbe::Cipher(*s.server.GetPipe(s.accepted)), nullptr);
}

// The session secret goes as soon as the cipher and the key check are made
// from it, on both sides: by the time the host is asked for the session (the
// step after the key check) neither pipe holds it, though both have ciphers.
TEST(Handshake, SessionSecretIsWipedOnceTheCipherIsMade) {
    for (const int mode : {1, 2}) {
        Session s;
        s.client.Settings.SecurityMode = s.server.Settings.SecurityMode = mode;
        if (mode == 1) s.client.Settings.SecretKey = s.server.Settings.SecretKey = "shared secret";
        if (mode == 2) {
            UseKeys(s.client, 0);
            UseKeys(s.server, 1);
        }
        s.Open(u"ann", u"pw");
        int checked = 0;
        // The handler replaces the one Open installed. The replacement is the one called, because
        // nothing runs until Settle pumps.
        s.server.Events.OnSessionRequest = [&](CMill& mill, std::uint32_t pipe, const std::u16string&,
                                               const std::u16string&, std::u16string& password, bool& accept) {
            const CPipe* inbound = mill.GetPipe(pipe);
            const CPipe* outbound = s.client.GetPipe(s.opened);
            ASSERT_NE(inbound, nullptr);
            ASSERT_NE(outbound, nullptr);
            EXPECT_NE(TPipeProbe::Cipher(*inbound), nullptr) << mode;
            EXPECT_NE(TPipeProbe::Cipher(*outbound), nullptr) << mode;
            // The handshake machine is still present at this step, but it no longer holds the
            // session secret.
            EXPECT_FALSE(TPipeProbe::Handshake(*inbound)->HoldsSessionSecret()) << mode;
            EXPECT_FALSE(TPipeProbe::Handshake(*outbound)->HoldsSessionSecret()) << mode;
            ++checked;
            password = u"pw";
            accept = true;
        };
        s.Settle();
        ASSERT_TRUE(s.BothOpen()) << mode;
        // The handler ran exactly once, so its checks really took place.
        EXPECT_EQ(checked, 1) << mode;
    }
}

struct RefusalCase {
    const char* name;
    std::function<void(Session&)> setup;
    std::u16string username;
    std::int32_t code;
    THandshakeRefusal reason;  // the rule that fired, on whichever side refused
};

TEST(Handshake, EachRefusalReachesBothSidesWithItsCodeAndNamesItsRuleInTheTrace) {
    const RefusalCase cases[] = {
        {"modes differ",
         [](Session& s) {
             s.client.Settings.SecurityMode = 1;
             s.server.Settings.SecurityMode = 2;
         },
         u"", kBadEncryptionKey, THandshakeRefusal::kModeMismatch},
        {"different secrets",
         [](Session& s) {
             s.client.Settings.SecurityMode = s.server.Settings.SecurityMode = 1;
             s.client.Settings.SecretKey = "one";
             s.server.Settings.SecretKey = "two";
         },
         u"", kBadEncryptionKey, THandshakeRefusal::kWrongProof},
        {"secrets differing after a zero byte",
         [](Session& s) {
             s.client.Settings.SecurityMode = s.server.Settings.SecurityMode = 1;
             // The length 4 keeps the zero byte and what follows it. The secrets therefore differ
             // only in their last byte.
             s.client.Settings.SecretKey = std::string("ab\0c", 4);
             s.server.Settings.SecretKey = std::string("ab\0d", 4);
         },
         u"", kBadEncryptionKey, THandshakeRefusal::kWrongProof},
        {"opener's key untrusted by the accepter",
         [](Session& s) {
             UseKeys(s.client, 0);
             UseKeys(s.server, 1);
             // The accepter trusts only its own key, so the opener's key is untrusted.
             s.server.Settings.Fingerprints = {KeyFingerprint(KeyPair(1).publicKey)};
         },
         u"", kBadEncryptionKey, THandshakeRefusal::kPeerKeyUntrusted},
        {"accepter's key untrusted by the opener",
         [](Session& s) {
             UseKeys(s.client, 0);
             UseKeys(s.server, 1);
             // The opener's list holds its own fingerprint and an empty entry. Neither one matches
             // the accepter's key.
             s.client.Settings.Fingerprints = {KeyFingerprint(KeyPair(0).publicKey), ""};
         },
         u"", kBadEncryptionKey, THandshakeRefusal::kPeerKeyUntrusted},
        {"opener has no key pair",
         [](Session& s) {
             // The client is put in mode 2 but has no keys, so its own key pair is unusable.
             UseKeys(s.server, 1);
             s.client.Settings.SecurityMode = 2;
         },
         u"", kBadEncryptionKey, THandshakeRefusal::kOwnKeysUnusable},
        {"accepter has no private key",
         [](Session& s) {
             UseKeys(s.client, 0);
             UseKeys(s.server, 1);
             s.server.Settings.PrivateKey.clear();
         },
         u"", kBadEncryptionKey, THandshakeRefusal::kOwnKeysUnusable},
        {"host refuses", [](Session& s) { s.host.accept = false; }, u"ann", kAccessDenied, THandshakeRefusal::kHostRefused},
        {"wrong password", [](Session& s) { s.host.password = u"other"; }, u"ann", kWrongUserOrPassword, THandshakeRefusal::kWrongPassword},
        {"host named no password", [](Session& s) { s.host.password = u""; }, u"ann", kWrongUserOrPassword, THandshakeRefusal::kWrongPassword},
    };
    // Both mills log to one file in gtest's temp directory. It is removed before each case, so a
    // line left by an earlier case cannot satisfy the search.
    const std::string log = ::testing::TempDir() + "corvex_handshake_trace.log";
    for (const RefusalCase& c : cases) {
        std::remove(log.c_str());
        Session s;
        s.client.Settings.LogPath = s.server.Settings.LogPath = log;
        s.host.password = u"pw";
        c.setup(s);
        s.Open(c.username, u"pw");
        s.Settle();
        EXPECT_FALSE(s.BothOpen()) << c.name;
        EXPECT_EQ(s.ClientRejection(), c.code) << c.name;
        EXPECT_EQ(s.ServerRejection(), c.code) << c.name;
        EXPECT_EQ(s.client_events.Count("open") + s.server_events.Count("invoked"), 0u) << c.name;
        std::stringstream text;
        text << std::ifstream(log).rdbuf();
        // The trace must name the rule that fired, in HandshakeRefusalText's words.
        const std::string line = "refused the handshake (" + std::string(HandshakeRefusalText(c.reason)) + ")";
        EXPECT_NE(text.str().find(line), std::string::npos) << c.name << ": " << text.str();
    }
    std::remove(log.c_str());
}

TEST(Handshake, FingerprintListInOtherLetterCaseStillMatches) {
    Session s;
    UseKeys(s.client, 0);
    UseKeys(s.server, 1);
    std::string lower = KeyFingerprint(KeyPair(0).publicKey);
    // The cast to unsigned char keeps std::tolower's argument in range for bytes with the high bit
    // set.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A non-matching entry comes first, so the lowercased match is found only if the whole list is
    // searched.
    s.server.Settings.Fingerprints = {"someone else's", lower};
    s.client.Settings.Fingerprints = {KeyFingerprint(KeyPair(1).publicKey)};
    s.Open();
    s.Settle();
    EXPECT_TRUE(s.BothOpen());
}

TEST(Handshake, SecretTheCodePageCannotHoldIsRefusedWith8) {
    Session s;
    s.client.Settings.SecurityMode = s.server.Settings.SecurityMode = 1;
    // Both sides get the same Cyrillic secret. SecretKeyExact confirms the client could not hold
    // it exactly.
    s.client.SetSecretKey(u"\u0441\u0435\u043a\u0440\u0435\u0442");
    s.server.SetSecretKey(u"\u0441\u0435\u043a\u0440\u0435\u0442");
    ASSERT_FALSE(s.client.SecretKeyExact());
    s.Open();
    s.Settle();
    EXPECT_EQ(s.ClientRejection(), kBadEncryptionKey);
    EXPECT_EQ(s.ServerRejection(), kBadEncryptionKey);
}

TEST(Handshake, ModeChangedAfterTheStartDoesNotAffectThePipe) {
    Session s;
    s.Open();
    // The link is up: NeedSecurity went out with mode 0.
    ASSERT_TRUE(PumpUntil([&] { return s.client.GetPipe(s.opened)->GetState() == kPipeHandshake; }));
    s.client.Settings.SecurityMode = 1;
    s.client.Settings.SecretKey = "late";
    s.Settle();
    ASSERT_TRUE(s.BothOpen());
    // The pipe keeps the plain mode it started with, so it has no cipher even though the settings
    // now name a secret.
    EXPECT_EQ(TPipeProbe::Cipher(*s.client.GetPipe(s.opened)), nullptr);
}

// A packet the host sends the moment it learns of the session must arrive:
// from OnSessionInvoked it is queued right behind HaveSession.
TEST(Handshake, PacketsSentFromTheGrantCallbacksArrive) {
    for (int mode : {0, 1}) {
        Session s;
        s.client.Settings.SecurityMode = s.server.Settings.SecurityMode = mode;
        // The secret is set in both runs but only used in mode 1.
        s.client.Settings.SecretKey = s.server.Settings.SecretKey = "k";
        // The handler replaces the recording callback, so it pushes the "invoked" event itself for
        // Settle and BothOpen to count.
        s.server.Events.OnSessionInvoked = [&](CMill& mill, std::uint32_t pipe) {
            s.server_events.events.push_back({"invoked", pipe, 0});
            mill.IntegerToBuffer(pipe, 111);
            EXPECT_NE(mill.SendSack(pipe, 3, true), nullptr);
        };
        s.client.Events.OnSessionOpen = [&](CMill& mill, std::uint32_t pipe) {
            s.client_events.events.push_back({"open", pipe, 0});
            mill.IntegerToBuffer(pipe, 222);
            EXPECT_NE(mill.SendSack(pipe, 4, true), nullptr);
        };
        s.Open();
        s.Settle();
        ASSERT_TRUE(s.BothOpen());
        ASSERT_TRUE(PumpUntil([&] {
            return s.client_events.Count("packet") == 1 && s.server_events.Count("packet") == 1;
        })) << "mode " << mode;
        TJar from_server = s.client_events.payloads[0];
        EXPECT_EQ(JarTakeInteger(from_server), 111);
        TJar from_client = s.server_events.payloads[0];
        EXPECT_EQ(JarTakeInteger(from_client), 222);
    }
}

// Many carts, partial sends and receives of whatever the sockets take: the
// receiver still sees one unbroken stream.
TEST(Handshake, LargePacketsCrossAnEncryptedLinkWhole) {
    Session s;
    s.client.Settings.SecurityMode = s.server.Settings.SecurityMode = 1;
    s.client.Settings.SecretKey = s.server.Settings.SecretKey = "k";
    s.Open();
    s.Settle();
    ASSERT_TRUE(s.BothOpen());
    TJar big;
    // The 300000 bytes follow a pattern whose value, cut to a byte, keeps changing. A dropped or
    // repeated chunk would therefore break the comparison.
    for (std::size_t i = 0; i < 300000; ++i) big.push_back(static_cast<std::uint8_t>(i * 31 + i / 251));
    for (int packet = 0; packet < 3; ++packet) {
        ASSERT_TRUE(s.client.BytesToBuffer(s.opened, big));
        // Three packets with codes 30, 31 and 32 carry the same block.
        ASSERT_NE(s.client.SendSack(s.opened, 30 + packet, false), nullptr);
    }
    // The limit is longer than the default, because 900000 bytes must cross through the cipher.
    ASSERT_TRUE(PumpUntil([&] { return s.server_events.Count("packet") == 3; }, 20000));
    for (std::size_t i = 0; i < 3; ++i) {
        TJar fields = s.server_events.payloads[i];
        // Each packet must arrive as the whole block, with nothing from its neighbours mixed in.
        EXPECT_EQ(JarTakeBlock(fields), big);
    }
}

TEST(Handshake, FinishFromThePeerEndsTheSessionWithItsCode) {
    Session s;
    s.Open();
    s.Settle();
    ASSERT_TRUE(s.BothOpen());
    CPipe& inbound = *s.server.GetPipe(s.accepted);
    // The server reports its own close at once, inside Refuse. The client learns of it only after
    // pumping, and it receives code 77.
    inbound.Refuse(77);
    EXPECT_EQ(s.server_events.events.back().kind, "closed");
    ASSERT_TRUE(PumpUntil([&] { return s.client_events.Count("closed") == 1; }));
    EXPECT_EQ(s.client_events.events.back().code, 77);
}

TEST(Handshake, PeerCloseDuringTheSessionEndsItWithNoError) {
    Session s;
    s.Open();
    s.Settle();
    ASSERT_TRUE(s.BothOpen());
    // The client closing its pipe ends the session on the server with code 0.
    EXPECT_TRUE(s.client.CloseSession(s.opened));
    ASSERT_TRUE(PumpUntil([&] { return s.server_events.Count("closed") == 1; }));
    EXPECT_EQ(s.server_events.events.back().code, 0);
}

}  // namespace
}  // namespace corvex
