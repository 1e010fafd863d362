// The SOCKS client against a scripted proxy: the exact bytes of every request,
// the replies it accepts, and every refusal ending the pipe with 21. The
// proxy never connects onward, so destinations outside this machine may be
// named in requests without any traffic leaving it.
#include <gtest/gtest.h>

#include <string>

#include "engine/mill.h"
#include "engine/socks_messages.h"
#include "foundation/errors.h"
#include "platform/clock.h"
#include "support/engine_passes.h"
#include "support/engine_events.h"
#include "support/pump.h"
#include "support/socks_scripted_proxy.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::Bytes;
using testing::EngineEvents;
using testing::PumpUntil;
using testing::ScriptedSocksProxy;
using testing::SocksScriptStep;

// Holds one client engine routed through the scripted proxy, the engine's events, and the pipe id
// of the session it opened.
struct ProxyClient {
    ProxyClient(ScriptedSocksProxy& proxy, std::uint8_t version, std::u16string username = u"",
                std::u16string password = u"")
        : proxy(proxy), events(mill) {
        mill.Settings.SocksServer = u"127.0.0.1";
        mill.Settings.SocksPort = proxy.port();
        mill.Settings.SocksVersion = version;
        mill.Settings.SocksUsername = std::move(username);
        mill.Settings.SocksPassword = std::move(password);
    }

    // Opens with a fixed session name, user and password; the id, which is 0 on failure, is kept
    // for Pipe.
    std::uint32_t Open(const std::u16string& host, std::int32_t port) {
        pipe = mill.OpenSession(host, port, u"chat", u"ann", u"pw");
        return pipe;
    }
    // May be null, so callers check before use.
    const CPipe* Pipe() const { return mill.GetPipe(pipe); }
    bool Rejected() const { return events.Count("rejected") > 0; }
    // Pumps until the pipe reaches the state or is rejected.
    bool PumpTo(std::uint8_t state, std::uint32_t deadline_ms = 5000) {
        return PumpUntil(
            [&] {
                // Polls the scripted proxy on every round of the wait, before the pipe is looked
                // at.
                proxy.Poll();
                const CPipe* current = Pipe();
                // A rejection ends the wait whatever state the pipe is in, and even if the pipe is
                // gone.
                return Rejected() || (current != nullptr && current->GetState() == state);
            },
            deadline_ms);
    }
    bool PumpToRejection() { return PumpTo(0xFF); }
    // Gives the code of the first rejection, or -1 when none was raised.
    std::int32_t RejectionCode() const {
        for (const auto& event : events.events)
            if (event.kind == "rejected") return event.code;
        return -1;
    }

    ScriptedSocksProxy& proxy;
    CMill mill;
    EngineEvents events;
    std::uint32_t pipe = 0;
};

// --- the requests, byte for byte ---

TEST(SocksClient, Socks4RequestNamesPortAndAddressThenGrantOpensTheHandshake) {
    // Each step waits for a request of the given length, 9 here for the SOCKS 4 request, then
    // sends its replies; this grant is the full eight-byte SOCKS 4 reply.
    ScriptedSocksProxy proxy({{9, {Bytes({0x00, 0x5A, 0, 0, 0, 0, 0, 0})}}});
    ProxyClient client(proxy, 4);
    ASSERT_NE(client.Open(u"10.0.0.5", 2222), 0u);
    ASSERT_TRUE(client.PumpTo(kPipeHandshake));
    EXPECT_FALSE(client.Rejected());
    EXPECT_EQ(proxy.RequestOfStep(0), Bytes({0x04, 0x01, 0x08, 0xAE, 0x0A, 0x00, 0x00, 0x05, 0x00}));
    // The link's other end is the proxy, which runs on this machine.
    const CPipe& pipe = *client.Pipe();
    // The pipe's remote port is the proxy's, not 2222.
    EXPECT_EQ(pipe.GetRemotePort(), proxy.port());
    const std::vector<std::string>& local = client.mill.LocalAddresses();
    // Compares against the first local address the engine lists, or the empty string when it lists
    // none.
    EXPECT_EQ(TPipeProbe::RemoteAddress(pipe), local.empty() ? "" : local.front());
    // The six bytes after the two examined ones were dropped, not framed.
    EXPECT_EQ(TPipeProbe::CartReader(pipe).HeldBytes(), 0u);
}

TEST(SocksClient, Socks5WithoutUserSendsGreetingThenConnectRequestByName) {
    // Step lengths: the 3-byte greeting, then the connect request of 4 header bytes, 1 length
    // byte, the 7 bytes of "peerbox" and 2 port bytes.
    ScriptedSocksProxy proxy({{3, {Bytes({0x05, 0x00})}},
                              {4 + 1 + 7 + 2, {Bytes({0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x1F, 0x90})}}});
    ProxyClient client(proxy, 5);
    ASSERT_NE(client.Open(u"peerbox", 80), 0u);
    ASSERT_TRUE(client.PumpTo(kPipeHandshake));
    EXPECT_FALSE(client.Rejected());
    EXPECT_EQ(proxy.RequestOfStep(0), Bytes({0x05, 0x01, 0x00}));
    EXPECT_EQ(proxy.RequestOfStep(1),
              Bytes({0x05, 0x01, 0x00, 0x03, 0x07, 'p', 'e', 'e', 'r', 'b', 'o', 'x', 0x00, 0x50}));
    // The whole ten-byte reply was taken by the exchange, leaving nothing to frame.
    EXPECT_EQ(TPipeProbe::CartReader(*client.Pipe()).HeldBytes(), 0u);
}

TEST(SocksClient, Socks5WithUserSendsCredentialsAfterMethodTwoThenConnectRequest) {
    ScriptedSocksProxy proxy({{3, {Bytes({0x05, 0x02})}},
                              {6, {Bytes({0x01, 0x00})}},
                              {4 + 1 + 9 + 2, {Bytes({0x05, 0x00, 0x00, 0x01, 127, 0, 0, 1, 0x1F, 0x90})}}});
    ProxyClient client(proxy, 5, u"u", u"pw");
    ASSERT_NE(client.Open(u"127.0.0.1", 4660), 0u);
    ASSERT_TRUE(client.PumpTo(kPipeHandshake));
    EXPECT_FALSE(client.Rejected());
    EXPECT_EQ(proxy.RequestOfStep(0), Bytes({0x05, 0x01, 0x02}));
    EXPECT_EQ(proxy.RequestOfStep(1), Bytes({0x01, 0x01, 'u', 0x02, 'p', 'w'}));
    // A dotted destination also goes as a name: the proxy resolves it.
    EXPECT_EQ(proxy.RequestOfStep(2), Bytes({0x05, 0x01, 0x00, 0x03, 0x09, '1', '2', '7', '.', '0', '.', '0', '.',
                                             '1', 0x12, 0x34}));
}

TEST(SocksClient, RepliesSplitAcrossReceivesStillOpenTheTunnel) {
    // TCP may hand over a reply in pieces, even its first byte alone.
    ScriptedSocksProxy proxy({{3, {Bytes({0x05}), Bytes({0x00})}, 300},
                              {16, {Bytes({0x05}), Bytes({0x00, 0x00, 0x01, 127, 0, 0, 1, 0x1F, 0x90})}, 300}});
    ProxyClient client(proxy, 5);
    ASSERT_NE(client.Open(u"127.0.0.1", 80), 0u);
    // Each reply comes in two pieces, its first byte alone and then the rest.
    ASSERT_TRUE(client.PumpTo(kPipeHandshake));
    EXPECT_FALSE(client.Rejected());
}

TEST(SocksClient, ProxyAskingForCredentialsNotOfferedGetsEmptyOnes) {
    // The login step is 3 bytes, version 1 and two zero lengths; the connect reply is only its
    // first two bytes.
    ScriptedSocksProxy proxy({{3, {Bytes({0x05, 0x02})}}, {3, {Bytes({0x01, 0x00})}}, {16, {Bytes({0x05, 0x00})}}});
    ProxyClient client(proxy, 5);
    ASSERT_NE(client.Open(u"127.0.0.1", 80), 0u);
    ASSERT_TRUE(client.PumpTo(kPipeHandshake));
    // The greeting offered only method 0, though the proxy then chose 2.
    EXPECT_EQ(proxy.RequestOfStep(0), Bytes({0x05, 0x01, 0x00}));
    EXPECT_EQ(proxy.RequestOfStep(1), Bytes({0x01, 0x00, 0x00}));
}

TEST(SocksClient, CredentialsGoAsEightBitCodePageText) {
    ScriptedSocksProxy proxy({{3, {Bytes({0x05, 0x02})}}, {5, {Bytes({0x01, 0x00})}}, {16, {Bytes({0x05, 0x00})}}});
    // U+00E9 and U+20AC are single bytes in the code page (0xE9, 0x80).
    ProxyClient client(proxy, 5, u"\u00e9", u"\u20ac");
    ASSERT_NE(client.Open(u"127.0.0.1", 80), 0u);
    ASSERT_TRUE(client.PumpTo(kPipeHandshake));
    // Version 1, then each text as one byte after a length of 1.
    EXPECT_EQ(proxy.RequestOfStep(1), Bytes({0x01, 0x01, 0xE9, 0x01, 0x80}));
}

TEST(SocksClient, EveryVersionButFourMeansSocks5) {
    // Each of 0, 5, 6 and 255 sends the SOCKS 5 greeting; the 0xFF reply then ends the session, so
    // one step is enough.
    for (std::uint8_t version : {0, 5, 6, 255}) {
        SCOPED_TRACE(static_cast<int>(version));
        ScriptedSocksProxy proxy({{3, {Bytes({0x05, 0xFF})}}});
        ProxyClient client(proxy, version);
        ASSERT_NE(client.Open(u"127.0.0.1", 80), 0u);
        ASSERT_TRUE(client.PumpToRejection());
        EXPECT_EQ(proxy.RequestOfStep(0), Bytes({0x05, 0x01, 0x00}));
    }
}

// --- refusals ---

struct RefusalCase {
    const char* name;
    std::uint8_t version;
    std::u16string username;
    std::vector<SocksScriptStep> script;
    // The expected rejection code: kSocksFailure for a refusal, kNoError when the proxy just
    // closes.
    std::int32_t code;
    std::uint8_t state_refused;  // the SOCKS state the pipe was in when it ended
};

std::vector<RefusalCase> RefusalCases() {
    const TJar method_none = Bytes({0x05, 0x00});
    const TJar method_login = Bytes({0x05, 0x02});
    // Cases whose proxy closes the connection after one byte of a reply, or none, end with
    // kNoError rather than kSocksFailure.
    return {
        {"Socks4Rejected5B", 4, u"", {{9, {Bytes({0x00, 0x5B})}}}, kSocksFailure, kPipeSocks4Request},
        {"Socks4ReplyVersionNotZero", 4, u"", {{9, {Bytes({0x04, 0x5A})}}}, kSocksFailure, kPipeSocks4Request},
        {"Socks5NoAcceptableMethod", 5, u"", {{3, {Bytes({0x05, 0xFF})}}}, kSocksFailure, kPipeSocks5Greeting},
        {"Socks5MethodNotOffered", 5, u"", {{3, {Bytes({0x05, 0x01})}}}, kSocksFailure, kPipeSocks5Greeting},
        {"Socks5MethodReplyWrongVersion", 5, u"", {{3, {Bytes({0x04, 0x00})}}}, kSocksFailure,
         kPipeSocks5Greeting},
        {"Socks5BadCredentialsStatus", 5, u"u", {{3, {method_login}}, {6, {Bytes({0x01, 0x01})}}}, kSocksFailure,
         kPipeSocks5Login},
        {"Socks5ConnectRefused", 5, u"", {{3, {method_none}}, {16, {Bytes({0x05, 0x05})}}}, kSocksFailure,
         kPipeSocks5Connect},
        {"Socks5ConnectReplyWrongVersion", 5, u"", {{3, {method_none}}, {16, {Bytes({0x04, 0x00})}}},
         kSocksFailure, kPipeSocks5Connect},
        // A refusal cut into pieces is still judged on its first two bytes.
        {"Socks5RefusalSplitAcrossReceives", 5, u"",
         {{3, {method_none}}, {16, {Bytes({0x05}), Bytes({0x05, 0x00, 0x01})}, 300}}, kSocksFailure,
         kPipeSocks5Connect},
        {"Socks4OneByteThenClose", 4, u"", {{9, {Bytes({0x00})}, 0, true}}, kNoError, kPipeSocks4Request},
        {"ProxyClosesAfterGreeting", 5, u"", {{3, {}, 0, true}}, kNoError, kPipeSocks5Greeting},
        {"ProxyClosesAfterSocks4Request", 4, u"", {{9, {}, 0, true}}, kNoError, kPipeSocks4Request},
    };
}

// Runs once per RefusalCase, named after it.
class SocksRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SocksRefusal, EndsThePipeAsRejected) {
    const RefusalCase& refusal = GetParam();
    ScriptedSocksProxy proxy(refusal.script);
    // Only a non-empty user gets a password.
    ProxyClient client(proxy, refusal.version, refusal.username, refusal.username.empty() ? u"" : u"pw");
    std::uint8_t last_state = 0;
    // Records each rejection as a "rejected" event with its pipe and code, the form that Rejected
    // and RejectionCode read.
    client.mill.Events.OnSessionRejected = [&](CMill&, std::uint32_t pipe, std::int32_t code) {
        client.events.events.push_back({"rejected", pipe, code});
    };
    ASSERT_NE(client.Open(u"127.0.0.1", 80), 0u);
    ASSERT_TRUE(PumpUntil([&] {
        proxy.Poll();
        // Keeps the last state below kPipeFinishing, so the states taken while ending do not hide
        // the SOCKS state the pipe was refused in.
        if (const CPipe* pipe = client.Pipe(); pipe != nullptr && pipe->GetState() < kPipeFinishing)
            last_state = pipe->GetState();
        return client.Rejected();
    }));
    EXPECT_EQ(client.RejectionCode(), refusal.code);
    EXPECT_EQ(last_state, refusal.state_refused);
    // Exactly one rejection event for the pipe.
    EXPECT_EQ(client.events.Count("rejected"), 1u);
    // The exchange keeps its failure to the pipe.
    EXPECT_EQ(client.mill.LastError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, SocksRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SocksClient, Socks4DestinationThatDoesNotResolveEndsWith21AndSendsNothing) {
    // The script is empty, so the proxy accepts and never replies.
    ScriptedSocksProxy proxy({});
    ProxyClient client(proxy, 4);
    // 0.0.0.0 never resolves, and without a lookup.
    ASSERT_NE(client.Open(u"0.0.0.0", 80), 0u);
    ASSERT_TRUE(client.PumpToRejection());
    EXPECT_EQ(client.RejectionCode(), kSocksFailure);
    proxy.Poll();
    // Nothing reached the proxy: the destination failed before the request was built.
    EXPECT_TRUE(proxy.received().empty());
}

// A one-byte length field cannot announce more than 255 bytes; writing the
// length wrapped would make the proxy misread the rest of the stream.
TEST(SocksClient, UserNameLongerThan255BytesIsRefusedUnsent) {
    ScriptedSocksProxy proxy({{3, {Bytes({0x05, 0x02})}}});
    // 256 ASCII letters are 256 bytes in 8-bit text, one more than a length byte can hold.
    ProxyClient client(proxy, 5, std::u16string(256, u'a'), u"pw");
    ASSERT_NE(client.Open(u"127.0.0.1", 80), 0u);
    ASSERT_TRUE(client.PumpToRejection());
    EXPECT_EQ(client.RejectionCode(), kSocksFailure);
    proxy.Poll();
    // Only the greeting arrived; the login was never sent.
    EXPECT_EQ(proxy.received(), Bytes({0x05, 0x01, 0x02}));
}

TEST(SocksClient, HostNameLongerThan255BytesIsRefusedUnsent) {
    ScriptedSocksProxy proxy({{3, {Bytes({0x05, 0x00})}}});
    ProxyClient client(proxy, 5);
    ASSERT_NE(client.Open(std::u16string(256, u'h'), 80), 0u);
    ASSERT_TRUE(client.PumpToRejection());
    EXPECT_EQ(client.RejectionCode(), kSocksFailure);
    proxy.Poll();
    // Only the greeting arrived; the connect request was never sent.
    EXPECT_EQ(proxy.received(), Bytes({0x05, 0x01, 0x00}));
}

TEST(SocksMessages, FieldsOf255BytesStillFit) {
    TJar out;
    ASSERT_TRUE(BuildSocks5Credentials(std::string(255, 'u'), std::string(255, 'p'), out));
    // 1 version byte, then 1 + 255 for the user and 1 + 255 for the password: 513 bytes.
    EXPECT_EQ(out.size(), 1u + 1 + 255 + 1 + 255);
    // The user length byte holds exactly 255.
    EXPECT_EQ(out[1], 255);
    ASSERT_TRUE(BuildSocks5ConnectRequest(std::string(255, 'h'), 0xABCD, out));
    // 4 header bytes, 1 length byte, 255 bytes of name and 2 of port: 262.
    EXPECT_EQ(out.size(), 4u + 1 + 255 + 2);
    // 0xABCD goes high byte first.
    EXPECT_EQ(out[out.size() - 2], 0xAB);
    EXPECT_EQ(out[out.size() - 1], 0xCD);
    EXPECT_FALSE(BuildSocks5Credentials("u", std::string(256, 'p'), out));
    // A refused build leaves out empty, though it held the previous request.
    EXPECT_TRUE(out.empty());
}

TEST(SocksClient, PortAboveSixteenBitsGoesAsItsLowBits) {
    ScriptedSocksProxy proxy({{9, {Bytes({0x00, 0x5A})}}});
    ProxyClient client(proxy, 4);
    // 0x10000 + 2222 is 67758; only its low sixteen bits, 2222 or 0x08AE, go into the request.
    ASSERT_NE(client.Open(u"127.0.0.1", 0x10000 + 2222), 0u);
    ASSERT_TRUE(client.PumpTo(kPipeHandshake));
    EXPECT_EQ(proxy.RequestOfStep(0), Bytes({0x04, 0x01, 0x08, 0xAE, 0x7F, 0x00, 0x00, 0x01, 0x00}));
}

// --- after the tunnel stands ---

TEST(SocksClient, LaterBytesLandInTheCartStreamWhereGarbageBeforeAMarkerIsSkipped) {
    // A two-byte grant is enough to open the tunnel.
    ScriptedSocksProxy proxy({{9, {Bytes({0x00, 0x5A})}}});
    ProxyClient client(proxy, 4);
    ASSERT_NE(client.Open(u"127.0.0.1", 80), 0u);
    ASSERT_TRUE(client.PumpTo(kPipeHandshake));
    // Garbage, then a whole Finish cart (code 4, reason 23): the pipe ends
    // with the reason only if the garbage was skipped and the cart framed.
    TJar bytes = Bytes({'z', 'z', 'z', 0x49, 0x54, 0x52, 0x45, 0x06, 0x08, 0, 0, 0, 0x04, 0, 0, 0, 23, 0, 0, 0});
    proxy.SendRaw(bytes);
    ASSERT_TRUE(client.PumpToRejection());
    EXPECT_EQ(client.RejectionCode(), kAccessDenied);
}

// --- the handshake clock ---

TEST(SocksClient, ClockRestartsWhenTheProxyLinkIsUpAndNoReplyEndsWith12) {
    // Starts the test's time at 50000 ms; the steps below move it by Advance.
    platform::ManualClock clock(50000);
    ScriptedSocksProxy proxy({});  // accepts and never answers
    ProxyClient client(proxy, 5);
    ASSERT_NE(client.Open(u"127.0.0.1", 80), 0u);
    clock.Advance(20000);  // spent connecting: the link comes up only now
    // Reaching the greeting state marks the link as up, at 70000 ms.
    ASSERT_TRUE(client.PumpTo(kPipeSocks5Greeting));
    clock.Advance(29999);  // 49999 ms after the connect started, 29999 after the link
    // One pass at 29999 ms after the link: the limit is not reached yet, though 49999 ms have
    // passed since the connect began.
    ASSERT_TRUE(testing::PumpPasses({&client.mill}));
    EXPECT_FALSE(client.Rejected());
    // The 30000th millisecond after the link ends the pipe with kConnectionTimeout, the 12 in the
    // test's name.
    clock.Advance(1);
    ASSERT_TRUE(client.PumpToRejection());
    EXPECT_EQ(client.RejectionCode(), kConnectionTimeout);
}

}  // namespace
}  // namespace corvex
