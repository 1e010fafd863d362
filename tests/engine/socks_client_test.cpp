// The SOCKS client alone, on plain buffers: the messages it sends, the stage
// each reply leads to, and the named rule behind every refusal. (socks_test
// runs the same exchange over a socket against a scripted proxy, and
// socks_proxies_test against real proxies.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/socks_client.h"
#include "engine/socks_messages.h"

namespace corvex {
namespace {

// Wraps a brace list of byte values in a TJar, in order; for example, Bytes({0x05, 0x00}) is two
// bytes.
TJar Bytes(std::initializer_list<std::uint8_t> bytes) { return TJar(std::data(bytes), bytes.size()); }

// Appends the parts end to end; an empty list gives an empty TJar.
TJar Concat(std::initializer_list<TJar> parts) {
    TJar all;
    for (const TJar& part : parts) all.append(part.data(), part.size());
    return all;
}

// The SOCKS 5 connect request by name that every exchange here expects: version 5, command 1,
// reserved 0, address type 3, length 9, the nine bytes of the name, then port 8080 as 0x1F 0x90,
// high byte first.
const TJar kConnectRequest = Concat({Bytes({0x05, 0x01, 0x00, 0x03, 9}), TJar(std::string_view("peer.test")),
                                     Bytes({0x1F, 0x90})});

TEST(SocksClientAlone, TheThreeExchangesSendTheirBytesAndEndInATunnel) {
    // SOCKS 4: one request to 10.1.2.3:8080 with an empty user id.
    CSocksClient four;
    // Version 4, command 1, port 8080 high byte first, the four bytes of 0x0A010203, then the zero
    // byte that ends the empty user id.
    EXPECT_EQ(four.StartSocks4(0x0A010203, 8080), Bytes({0x04, 0x01, 0x1F, 0x90, 10, 1, 2, 3, 0x00}));
    EXPECT_EQ(four.Stage(), TSocksStage::kSocks4Request);
    TJar out;
    // 0x5A in the second byte grants the request; the tunnel needs no further message, so out
    // comes back empty.
    EXPECT_EQ(four.Take(Bytes({0x00, 0x5A, 0, 0, 0, 0, 0, 0}), out), TSocksStage::kTunnelReady);
    EXPECT_TRUE(out.empty());

    // SOCKS 5 without credentials: greeting offering "none", then connect by name.
    CSocksClient plain;
    // Without credentials the greeting offers one method, 0.
    EXPECT_EQ(plain.StartSocks5("peer.test", 8080, "", ""), Bytes({0x05, 0x01, 0x00}));
    EXPECT_EQ(plain.Take(Bytes({0x05, 0x00}), out), TSocksStage::kSocks5Connect);
    EXPECT_EQ(out, kConnectRequest);
    // A grant (code 0) whose bound address is IPv4, type 1, all zeros.
    EXPECT_EQ(plain.Take(Bytes({0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0}), out), TSocksStage::kTunnelReady);

    // SOCKS 5 with credentials: greeting offering the login, login, connect.
    CSocksClient login;
    // With a user name the only method offered is 2.
    EXPECT_EQ(login.StartSocks5("peer.test", 8080, "ann", "pw"), Bytes({0x05, 0x01, 0x02}));
    EXPECT_EQ(login.Take(Bytes({0x05, 0x02}), out), TSocksStage::kSocks5Login);
    // The login message is version 1, then the user and the password, each after a one-byte
    // length.
    EXPECT_EQ(out, Concat({Bytes({0x01, 3}), TJar(std::string_view("ann")), Bytes({2}), TJar(std::string_view("pw"))}));
    EXPECT_EQ(login.Take(Bytes({0x01, 0x00}), out), TSocksStage::kSocks5Connect);
    EXPECT_EQ(out, kConnectRequest);
    EXPECT_EQ(login.Take(Bytes({0x05, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0}), out), TSocksStage::kTunnelReady);
}

TEST(SocksClientAlone, AProxyThatAsksForALoginNotOfferedGetsAnEmptyOne) {
    CSocksClient client;
    client.StartSocks5("peer.test", 8080, "", "");
    TJar out;
    EXPECT_EQ(client.Take(Bytes({0x05, 0x02}), out), TSocksStage::kSocks5Login);
    // Both lengths are zero, so the message is just version 1 and two zero bytes.
    EXPECT_EQ(out, Bytes({0x01, 0, 0}));
    // Any first byte of the login status is taken: proxies differ.
    EXPECT_EQ(client.Take(Bytes({0x05, 0x00}), out), TSocksStage::kSocks5Connect);
}

// Feeds the bytes one at a time; gives the stage after each.
std::vector<TSocksStage> FeedByteByByte(CSocksClient& client, const TJar& bytes, TJar& out) {
    std::vector<TSocksStage> stages;
    // Each call gets a one-byte TJar at offset i, so the stages line up with the bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i) stages.push_back(client.Take(TJar(bytes.data() + i, 1), out));
    return stages;
}

TEST(SocksClientAlone, EveryReplyCanArriveOneByteAtATime) {
    const TJar granted5 = Bytes({0x05, 0x00, 0x00, 0x01, 10, 1, 2, 3, 0x1F, 0x90});
    // Builds the expected stages when a reply is judged on its second byte: after byte one the
    // stage is still the awaited one, and after every later byte it is the next one. For size 8
    // that is one awaited stage, then seven next stages.
    const auto judged_on_second_byte = [](std::size_t size, TSocksStage awaited, TSocksStage next) {
        std::vector<TSocksStage> stages(size, next);
        stages[0] = awaited;
        return stages;
    };
    TJar out;

    CSocksClient four;
    four.StartSocks4(0x0A010203, 8080);
    // The six bytes after the grant arrive in the tunnel stage and leave it there.
    EXPECT_EQ(FeedByteByByte(four, Bytes({0x00, 0x5A, 0x1F, 0x90, 10, 1, 2, 3}), out),
              judged_on_second_byte(8, TSocksStage::kSocks4Request, TSocksStage::kTunnelReady));

    CSocksClient login;
    login.StartSocks5("peer.test", 8080, "ann", "pw");
    EXPECT_EQ(FeedByteByByte(login, Bytes({0x05, 0x02}), out),
              judged_on_second_byte(2, TSocksStage::kSocks5Greeting, TSocksStage::kSocks5Login));
    EXPECT_EQ(FeedByteByByte(login, Bytes({0x01, 0x00}), out),
              judged_on_second_byte(2, TSocksStage::kSocks5Login, TSocksStage::kSocks5Connect));
    EXPECT_EQ(out, kConnectRequest) << "the next message goes out once the reply is judged";
    // The ten-byte grant still switches stage after its second byte, with eight bytes yet to come.
    EXPECT_EQ(FeedByteByByte(login, granted5, out),
              judged_on_second_byte(granted5.size(), TSocksStage::kSocks5Connect, TSocksStage::kTunnelReady));
}

TEST(SocksClientAlone, ARefusalIsJudgedOnItsFirstTwoBytesWithoutWaitingForTheRest) {
    CSocksClient client;
    client.StartSocks5("peer.test", 8080, "", "");
    TJar out;
    client.Take(Bytes({0x05, 0x00}), out);
    EXPECT_EQ(client.Take(Bytes({0x05}), out), TSocksStage::kSocks5Connect) << "one byte judges nothing";
    // The pair 0x05 0x05 is version 5 with the nonzero reply code 5, which is a refusal.
    EXPECT_EQ(client.Take(Bytes({0x05}), out), TSocksStage::kFailed);
    EXPECT_EQ(client.Failure(), TDropReason::kSocks5ConnectRefused);
}

// One path to a refusal: which start to make, the replies to feed, and the reason Failure must
// give.
struct Refusal {
    const char* name;
    std::uint8_t version;
    bool login;
    std::vector<TJar> replies;  // the last one is refused
    TDropReason reason;
};

// Fixed rows come first, then one row per refusal code.
std::vector<Refusal> Refusals() {
    const TJar none = Bytes({0x05, 0x00});
    const TJar login = Bytes({0x05, 0x02});
    std::vector<Refusal> rows = {
        {"socks 4 reply version 4", 4, false, {Bytes({0x04, 0x5A})}, TDropReason::kSocksWrongVersion},
        {"socks 5 method version 4", 5, false, {Bytes({0x04, 0x00})}, TDropReason::kSocksWrongVersion},
        {"socks 5 no acceptable method", 5, false, {Bytes({0x05, 0xFF})}, TDropReason::kSocks5NoAcceptableMethod},
        {"socks 5 method not offered (GSSAPI)", 5, true, {Bytes({0x05, 0x01})},
         TDropReason::kSocks5NoAcceptableMethod},
        {"socks 5 connect reply version 4", 5, false, {none, Bytes({0x04, 0x00})}, TDropReason::kSocksWrongVersion},
    };
    // Every refusal code the protocols define, and one they do not.
    for (std::uint8_t code : {0x5B, 0x5C, 0x5D, 0x00, 0xFF})
        rows.push_back({"socks 4 code", 4, false, {Bytes({0x00, code})}, TDropReason::kSocks4Refused});
    // Any nonzero login status refuses, including 0xFF.
    for (std::uint8_t status : {0x01, 0x02, 0xFF})
        rows.push_back({"socks 5 login status", 5, true, {login, Bytes({0x01, status})},
                        TDropReason::kSocks5LoginRefused});
    // Every nonzero connect code refuses, 1 to 9 and an undefined 0xFF.
    for (std::uint8_t code : {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xFF})
        rows.push_back({"socks 5 connect code", 5, false, {none, Bytes({0x05, code})},
                        TDropReason::kSocks5ConnectRefused});
    return rows;
}

TEST(SocksClientAlone, EveryRefusalNamesItsRuleAndEndsTheExchange) {
    for (const Refusal& row : Refusals()) {
        const TJar& refused = row.replies.back();
        // Labels the row with the last byte of the refused reply in decimal, for example "socks 5
        // connect code 255", or with "-" when that reply is empty.
        const std::string name = std::string(row.name) + " " + (refused.empty() ? "-" : std::to_string(refused[refused.size() - 1]));
        CSocksClient client;
        if (row.version == 4) {
            // 0x7F000001 is 127.0.0.1.
            client.StartSocks4(0x7F000001, 80);
        } else {
            client.StartSocks5("peer.test", 80, row.login ? "ann" : "", row.login ? "pw" : "");
        }
        TJar out;
        // Starts from the current stage, so a row without replies reports it unchanged.
        TSocksStage stage = client.Stage();
        for (const TJar& reply : row.replies) stage = client.Take(reply, out);
        EXPECT_EQ(stage, TSocksStage::kFailed) << name;
        EXPECT_EQ(client.Failure(), row.reason) << name;
        // A refusal sends nothing further.
        EXPECT_TRUE(out.empty()) << name;
        // Nothing after the end moves it.
        EXPECT_EQ(client.Take(Bytes({0x05, 0x00}), out), TSocksStage::kFailed) << name;
        EXPECT_TRUE(out.empty()) << name;
    }
}

TEST(SocksClientAlone, TextsLongerThanAFieldAreRefusedNotWrapped) {
    // One byte past the field bound, set beside a text exactly at it.
    const std::string long_text(kMaxSocksField + 1, 'n');
    const std::string longest(kMaxSocksField, 'n');
    const struct {
        const char* name;
        std::string host, username;
        TJar method;
        TSocksStage stage;
    } cases[] = {
        {"host at the bound", longest, "", Bytes({0x05, 0x00}), TSocksStage::kSocks5Connect},
        {"host one over", long_text, "", Bytes({0x05, 0x00}), TSocksStage::kFailed},
        {"user at the bound", "peer.test", longest, Bytes({0x05, 0x02}), TSocksStage::kSocks5Login},
        {"user one over", "peer.test", long_text, Bytes({0x05, 0x02}), TSocksStage::kFailed},
    };
    for (const auto& c : cases) {
        CSocksClient client;
        // The lengths are judged when the message holding them is built, so the failure shows on
        // the Take of the method reply, not here.
        client.StartSocks5(c.host, 80, c.username, "pw");
        TJar out;
        EXPECT_EQ(client.Take(c.method, out), c.stage) << c.name;
        if (c.stage == TSocksStage::kFailed) {
            EXPECT_EQ(client.Failure(), TDropReason::kSocksFieldTooLong) << c.name;
            EXPECT_TRUE(out.empty()) << c.name;
        } else {
            // At the bound the next message is built and handed out.
            EXPECT_FALSE(out.empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace corvex
