// Whole sessions through real SOCKS proxies from the system's packages,
// started on 127.0.0.1 by the tests themselves with tests/tools/socks-proxies.sh
// (dante for SOCKS 4 and 5, with and without user name and password;
// microsocks for SOCKS 5). Every request names a loopback destination.
//
// The proxies need root and a POSIX shell. When a proxy program is missing and
// cannot be installed (or no shell can run the script, as under Wine), the
// test is skipped with a message saying so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/mill.h"
#include "foundation/errors.h"
#include "platform/socket.h"
#include "support/engine_events.h"
#include "support/pump.h"

namespace corvex {
namespace {

using testing::EngineEvents;
using testing::PumpUntil;

// Builds the script's path from this source file's directory, splitting on / or \; for example,
// a/tests/engine/socks_proxies_test.cpp gives a/tests/engine/../tools/socks-proxies.sh.
std::string ScriptPath() {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of("/\\")) + "/../tools/socks-proxies.sh";
}

// Returns std::system's status; every caller treats only 0 as success.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// True when the program can run, installing the proxy packages once if needed.
bool ProxyProgramAvailable(const std::string& program) {
    // command -v succeeds only when the program can be found; its output is discarded.
    const std::string check = "command -v " + program + " >/dev/null 2>&1";
    if (Shell(check) == 0) return true;
    // Test programs run in parallel: one install at a time.
    const std::string install = "bash '" + ScriptPath() + "' install >/dev/null 2>&1";
    // With flock the install runs under a lock file in /tmp shared by all test processes; without
    // flock it runs unlocked.
    Shell("if command -v flock >/dev/null 2>&1; then flock /tmp/corvex-socks-install.lock " + install + "; else " +
          install + "; fi");
    // A failed install is noticed only as the program still missing.
    return Shell(check) == 0;
}

std::uint16_t FreeLoopbackPort() {
    platform::SocketHandle socket = platform::kNoSocket;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (platform::SocketCreate(socket) != 0) return 0;
    if (platform::SocketBind(socket, 0x7F000001, 0) == 0) platform::SocketLocalAddress(socket, address, port);
    platform::SocketClose(socket);
    return port;
}

// One proxy for the life of the object.
class RealProxy {
public:
    // The kind "dante" runs the program "danted"; any other kind names its program directly.
    RealProxy(const std::string& kind, const std::string& user = "", const std::string& pass = "")
        : program_(kind == "dante" ? "danted" : kind) {
        // A missing program leaves both available_ and started_ false, which START_PROXY_OR_SKIP
        // turns into a skip.
        if (!ProxyProgramAvailable(program_)) return;
        available_ = true;
        // Makes up to three starts, each on a fresh port, stopping at the first that succeeds.
        for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
            port_ = FreeLoopbackPort();
            std::string command = "bash '" + ScriptPath() + "' start " + kind + " " + std::to_string(port_);
            // The user and password go as two more arguments, only when a user is given.
            if (!user.empty()) command += " " + user + " " + pass;
            // A port of 0 counts as a failed attempt without running the script.
            started_ = port_ != 0 && Shell(command + " >/dev/null") == 0;
        }
    }
    ~RealProxy() {
        if (started_) Shell("bash '" + ScriptPath() + "' stop " + std::to_string(port_) + " >/dev/null");
    }
    // Copies are deleted, so no two objects stop the same proxy.
    RealProxy(const RealProxy&) = delete;
    RealProxy& operator=(const RealProxy&) = delete;

    bool available() const { return available_; }
    bool started() const { return started_; }
    std::uint16_t port() const { return port_; }
    const std::string& program() const { return program_; }

private:
    std::string program_;
    bool available_ = false;
    bool started_ = false;
    std::uint16_t port_ = 0;
};

// Skips the test when the program is absent, but fails it when the program exists and the proxy
// did not start. Both leave the test body, so the macro belongs in a function returning void.
#define START_PROXY_OR_SKIP(proxy)                                                                      \
    do {                                                                                                \
        if (!(proxy).available())                                                                       \
            GTEST_SKIP() << (proxy).program() << " is not installed and cannot be installed here (root, " \
                         << "apt-get and a POSIX shell are needed)";                                   \
        ASSERT_TRUE((proxy).started()) << "the proxy did not start; see socks-proxies.sh's message";   \
    } while (false)

// Pairs a server engine with a client engine whose sessions go through the SOCKS proxy on
// 127.0.0.1.
struct ProxiedSession {
    ProxiedSession(std::uint16_t proxy_port, std::uint8_t version, std::u16string username = u"",
                   std::u16string password = u"")
        : server_events(server), client_events(client) {
        // Sign-in needs a password: an empty one lets no answer pass.
        server.Events.OnSessionRequest = [](CMill&, std::uint32_t, const std::u16string&, const std::u16string&,
                                            std::u16string& password, bool& accept) {
            // Matches the sign-in password that Open sends.
            password = u"sign-in";
            accept = true;
        };
        client.Settings.SocksServer = u"127.0.0.1";
        client.Settings.SocksPort = proxy_port;
        client.Settings.SocksVersion = version;
        client.Settings.SocksUsername = std::move(username);
        client.Settings.SocksPassword = std::move(password);
    }

    bool Open() {
        // Port 0 lets the system choose; ListeningPort reports the chosen port for the
        // destination.
        if (!server.StartListening(0)) return false;
        // The destination is the server's own listening port, which the proxy reaches onward.
        opened = client.OpenSession(u"127.0.0.1", server.ListeningPort(), u"chat", u"ann", u"sign-in");
        return opened != 0;
    }
    // A rejection and a close both count as the end.
    bool Ended() const { return client_events.Count("rejected") > 0 || client_events.Count("closed") > 0; }
    // Waits up to 10000 ms for the client's open and the server's invocation, and returns false
    // whenever the session has ended by then.
    bool PumpUntilOpen() {
        return PumpUntil([&] { return Ended() || (client_events.Count("open") == 1 &&
                                                  server_events.Count("invoked") == 1); }, 10000) &&
               !Ended();
    }
    // Gives the code of the first rejection, or -1 when the client saw none.
    std::int32_t RejectionCode() const {
        for (const auto& event : client_events.events)
            if (event.kind == "rejected") return event.code;
        return -1;
    }

    CMill server, client;
    EngineEvents server_events, client_events;
    std::uint32_t opened = 0;
};

// A packet each way through the tunnel, and the link's other end is the proxy.
void ExpectPacketsBothWays(ProxiedSession& session, std::uint16_t proxy_port) {
    // The client's link ends at the proxy's port, not the server's.
    EXPECT_EQ(session.client.GetPipe(session.opened)->GetRemotePort(), proxy_port);
    ASSERT_TRUE(session.client.IntegerToBuffer(session.opened, 0x12345678));
    ASSERT_NE(session.client.SendSack(session.opened, 7, false), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return session.server_events.Count("packet") == 1; }));
    EXPECT_EQ(session.server_events.events.back().code, 7);
    TJar payload = session.server_events.payloads.back();
    EXPECT_EQ(JarTakeInteger(payload), 0x12345678);

    // The server's own pipe id comes from the packet event and carries the reply.
    const std::uint32_t accepted = session.server_events.events.back().pipe;
    ASSERT_TRUE(session.server.TextToBuffer(accepted, u"back"));
    ASSERT_NE(session.server.SendSack(accepted, 9, false), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return session.client_events.Count("packet") == 1; }));
    TJar reply = session.client_events.payloads.back();
    EXPECT_EQ(JarTakeWideText(reply), u"back");
}

struct ProxyCase {
    const char* name;
    const char* kind;
    std::uint8_t version;
    const char* user;  // the proxy's account and the client's credentials
};

// Runs the test once per ProxyCase, named after its name field.
class RealSocksProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(RealSocksProxy, CarriesAWholeSessionAndPacketsBothWays) {
    const ProxyCase& c = GetParam();
    // A user name of its own per proxy, so parallel runs never share an account.
    const std::string user = c.user[0] == '\0' ? "" : std::string(c.user) + std::to_string(FreeLoopbackPort());
    // The proxy's password is "pw-" followed by the user name, and the client sends the same.
    RealProxy proxy(c.kind, user, user.empty() ? "" : "pw-" + user);
    START_PROXY_OR_SKIP(proxy);
    // Widening char by char is enough, since the name holds only ASCII letters and digits.
    ProxiedSession session(proxy.port(), c.version, std::u16string(user.begin(), user.end()),
                           user.empty() ? u"" : u"pw-" + std::u16string(user.begin(), user.end()));
    ASSERT_TRUE(session.Open());
    // On failure the message shows the rejection code, or -1 when the session closed without one.
    ASSERT_TRUE(session.PumpUntilOpen()) << "rejected with " << session.RejectionCode();
    ExpectPacketsBothWays(session, proxy.port());
}

INSTANTIATE_TEST_SUITE_P(Proxies, RealSocksProxy,
                         ::testing::Values(ProxyCase{"DanteSocks4", "dante", 4, ""},
                                           ProxyCase{"DanteSocks5", "dante", 5, ""},
                                           ProxyCase{"DanteSocks5Login", "dante", 5, "cvx"},
                                           ProxyCase{"MicrosocksSocks5", "microsocks", 5, ""},
                                           ProxyCase{"MicrosocksSocks5Login", "microsocks", 5, "cvx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// microsocks is given the right password while the client sends another, so the exchange ends with
// kSocksFailure before the server is reached.
TEST(RealSocksProxyRefusal, WrongPasswordEndsWith21) {
    const std::string user = "cvx" + std::to_string(FreeLoopbackPort());
    RealProxy proxy("microsocks", user, "right-pw");
    START_PROXY_OR_SKIP(proxy);
    ProxiedSession session(proxy.port(), 5, std::u16string(user.begin(), user.end()), u"wrong-pw");
    ASSERT_TRUE(session.Open());
    ASSERT_TRUE(PumpUntil([&] { return session.Ended(); }, 10000));
    EXPECT_EQ(session.RejectionCode(), kSocksFailure);
    EXPECT_EQ(session.server_events.Count("invoked"), 0u);
}

TEST(RealSocksProxyRefusal, NoCredentialsWhereTheProxyRequiresThemEndsWith21) {
    // Here the account is fixed and the client gives none, so its greeting offers only method 0.
    RealProxy proxy("microsocks", "cvx", "pw");
    START_PROXY_OR_SKIP(proxy);
    ProxiedSession session(proxy.port(), 5);
    ASSERT_TRUE(session.Open());
    ASSERT_TRUE(PumpUntil([&] { return session.Ended(); }, 10000));
    EXPECT_EQ(session.RejectionCode(), kSocksFailure);
}

TEST(RealSocksProxyRefusal, Socks4WhereOnlySocks5IsSpokenEndsWith21OrClose) {
    RealProxy proxy("microsocks");
    START_PROXY_OR_SKIP(proxy);
    ProxiedSession session(proxy.port(), 4);
    ASSERT_TRUE(session.Open());
    ASSERT_TRUE(PumpUntil([&] { return session.Ended(); }, 10000));
    // microsocks drops a SOCKS 4 client without a reply: the proxy closes.
    const std::int32_t code = session.RejectionCode();
    // kNoError is the code seen when the proxy closes instead of replying.
    EXPECT_TRUE(code == kSocksFailure || code == kNoError) << code;
    EXPECT_EQ(session.server_events.Count("invoked"), 0u);
}

}  // namespace
}  // namespace corvex
