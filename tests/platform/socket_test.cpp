/*
 * Checks the platform socket calls and SocketPoller against real loopback connections. Each test
 * makes its sockets through Sockets, which sets them non-blocking and closes them all when the
 * test ends. Readiness is awaited with WaitFor, which polls about once a millisecond for up to
 * five seconds and returns the events last seen for one token. The tests cover connect, accept,
 * send and receive, a refused connect, a busy port, host lookup, forgetting watched sockets and
 * the list of local IPv4 addresses.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "support/closed_port.h"

namespace corvex::platform {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

// Closes the sockets a test made, whatever path it leaves by.
struct Sockets {
    // Closes every handle in all, including those a test pushes itself, such as an accepted
    // socket.
    ~Sockets() {
        for (SocketHandle socket : all) SocketClose(socket);
    }
    SocketHandle Make() {
        SocketHandle socket = kNoSocket;
        EXPECT_EQ(SocketCreate(socket), 0);
        EXPECT_EQ(SocketSetNonBlocking(socket), 0);
        all.push_back(socket);
        return socket;
    }
    // Binding to port 0 lets the system pick a free port, which is then read back into `port` for
    // the caller to connect to.
    SocketHandle Listening(std::uint16_t& port) {
        SocketHandle socket = Make();
        EXPECT_EQ(SocketBind(socket, kLoopback, 0), 0);
        EXPECT_EQ(SocketListen(socket, 5), 0);
        std::uint32_t address = 0;
        EXPECT_EQ(SocketLocalAddress(socket, address, port), 0);
        EXPECT_EQ(address, kLoopback);
        return socket;
    }
    std::vector<SocketHandle> all;
};

// Polls until the socket reports `events` (all of them) or five seconds pass
// (Windows may retry a refused loopback connect for a second or two).
std::uint8_t WaitFor(SocketPoller& poller, std::uint64_t token, std::uint8_t events) {
    std::vector<SocketReadiness> ready;
    std::uint8_t seen = 0;
    // Unsigned subtraction keeps the elapsed time right even when TickCount wraps. On timeout the
    // last poll's events are returned, so the caller's comparison fails instead of hanging.
    for (std::uint32_t start = TickCount(); TickCount() - start < 5000; Sleep(1)) {
        EXPECT_EQ(poller.Poll(ready), 0);
        // Reset each round so only the latest poll counts; a token missing from it reads as 0.
        seen = 0;
        for (const SocketReadiness& entry : ready)
            if (entry.token == token) seen = entry.events;
        if ((seen & events) == events) break;
    }
    return seen;
}

TEST(Socket, ConnectAcceptSendReceiveOverLoopback) {
    Sockets sockets;
    std::uint16_t port = 0;
    SocketHandle listener = sockets.Listening(port);
    SocketHandle client = sockets.Make();
    // A non-blocking connect may finish at once (0) or still be in progress (kSocketWouldBlock);
    // both are accepted, and the polls below wait for completion.
    std::int32_t started = SocketConnect(client, kLoopback, port);
    EXPECT_TRUE(started == 0 || started == kSocketWouldBlock) << started;

    SocketPoller poller;
    ASSERT_EQ(poller.Watch(listener, kReadyRead, 1), 0);
    // Watching kReadyFailed as well lets the next check tell a completed connect, which is
    // writable only, from a failed one.
    ASSERT_EQ(poller.Watch(client, kReadyWrite | kReadyFailed, 2), 0);
    EXPECT_EQ(WaitFor(poller, 1, kReadyRead), kReadyRead);
    EXPECT_EQ(WaitFor(poller, 2, kReadyWrite), kReadyWrite) << "a completed connect is writable, not failed";

    SocketHandle server = kNoSocket;
    ASSERT_EQ(SocketAccept(listener, server), 0);
    // Pushed by hand so that Sockets closes the accepted socket too.
    sockets.all.push_back(server);
    ASSERT_EQ(SocketSetNonBlocking(server), 0);
    EXPECT_EQ(SocketSetNoDelay(server), 0);
    // 2 * 1024 + 256 = 2304 bytes for each buffer; only the success of the calls is checked.
    EXPECT_EQ(SocketSetSendBuffer(server, 2 * 1024 + 256), 0);
    EXPECT_EQ(SocketSetReceiveBuffer(server, 2 * 1024 + 256), 0);

    std::uint32_t peer = 0, local = 0;
    std::uint16_t peer_port = 0, local_port = 0;
    ASSERT_EQ(SocketPeerAddress(server, peer, peer_port), 0);
    ASSERT_EQ(SocketLocalAddress(client, local, local_port), 0);
    EXPECT_EQ(peer, kLoopback);
    // The server sees the client's ephemeral local port as its peer port.
    EXPECT_EQ(peer_port, local_port);

    std::size_t done = 0;
    ASSERT_EQ(SocketSend(client, "hello", 5, done), 0);
    EXPECT_EQ(done, 5u);
    ASSERT_EQ(poller.Watch(server, kReadyRead, 3), 0);
    EXPECT_EQ(WaitFor(poller, 3, kReadyRead), kReadyRead);
    std::size_t waiting = 0;
    // Before any read, exactly the 5 sent bytes are waiting.
    ASSERT_EQ(SocketBytesWaiting(server, waiting), 0);
    EXPECT_EQ(waiting, 5u);
    char buffer[16] = {};
    ASSERT_EQ(SocketReceive(server, buffer, sizeof buffer, done), 0);
    EXPECT_EQ(std::string(buffer, done), "hello");

    // Nothing waits: a receive would block.
    EXPECT_EQ(SocketReceive(server, buffer, sizeof buffer, done), kSocketWouldBlock);

    // The peer shuts down: readable with nothing waiting.
    poller.Forget(client);
    // The client was forgotten first, so only the server's token 3 is left to report the shutdown.
    EXPECT_EQ(SocketShutdownBoth(client), 0);
    EXPECT_EQ(WaitFor(poller, 3, kReadyRead), kReadyRead);
    ASSERT_EQ(SocketBytesWaiting(server, waiting), 0);
    EXPECT_EQ(waiting, 0u);
}

TEST(Socket, FailedConnectIsReportedAsFailedNeverWritable) {
    Sockets sockets;
    // ClosedPort supplies the port, which must be nonzero, and a connect to it is expected to be
    // refused.
    testing::ClosedPort closed;
    const std::uint16_t port = closed.port();
    ASSERT_NE(port, 0);
    SocketHandle client = sockets.Make();
    std::int32_t started = SocketConnect(client, kLoopback, port);
    // When a system refuses synchronously there is no pending connect to poll, so the test is
    // skipped.
    if (started == kSocketConnectionRefused) GTEST_SKIP() << "refused at once by this system";
    ASSERT_EQ(started, kSocketWouldBlock);
    SocketPoller poller;
    ASSERT_EQ(poller.Watch(client, kReadyRead | kReadyWrite | kReadyFailed, 7), 0);
    // The cause of the failure is read afterwards with SocketPendingError.
    std::uint8_t seen = WaitFor(poller, 7, kReadyFailed);
    EXPECT_TRUE(seen & kReadyFailed);
    EXPECT_FALSE(seen & kReadyWrite);
    EXPECT_EQ(SocketPendingError(client), kSocketConnectionRefused);
}

TEST(Socket, PortInUseIsTheSocketNumberForAddressInUse) {
    Sockets sockets;
    std::uint16_t port = 0;
    sockets.Listening(port);
    // The second bind asks for the port the listener already holds.
    SocketHandle second = sockets.Make();
    EXPECT_EQ(SocketBind(second, kLoopback, port), kSocketAddressInUse);
}

TEST(Socket, ResolverFailuresUseTheResolverNumbers) {
    // Starts at 1 so the test sees that a failed lookup writes 0. The .invalid top-level name is
    // reserved and never resolves.
    std::uint32_t address = 1;
    EXPECT_EQ(LookupHostName("no-such-host.invalid", address), kHostNotFound);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(LookupHostName("127.0.0.1", address), 0);
    EXPECT_EQ(address, kLoopback);
}

TEST(Socket, PollerForgetsSocketsAndReportsOnlyReadyOnes) {
    Sockets sockets;
    std::uint16_t port = 0;
    SocketHandle listener = sockets.Listening(port);
    SocketPoller poller;
    ASSERT_EQ(poller.Watch(listener, kReadyRead, 1), 0);
    std::vector<SocketReadiness> ready;
    ASSERT_EQ(poller.Poll(ready), 0);
    EXPECT_TRUE(ready.empty()) << "nothing is waiting to be accepted";
    SocketHandle client = sockets.Make();
    // The return value is ignored; the connect only has to make the listener readable.
    SocketConnect(client, kLoopback, port);
    EXPECT_EQ(WaitFor(poller, 1, kReadyRead), kReadyRead);
    // The pending connection is still unaccepted, yet the next poll lists nothing.
    poller.Forget(listener);
    ASSERT_EQ(poller.Poll(ready), 0);
    EXPECT_TRUE(ready.empty());
    // Interest 0 is the same as forgetting.
    ASSERT_EQ(poller.Watch(listener, kReadyRead, 1), 0);
    // Same socket and token, watched again with interest 0; the connection is still pending, so an
    // empty poll shows the watch was dropped.
    ASSERT_EQ(poller.Watch(listener, 0, 1), 0);
    ASSERT_EQ(poller.Poll(ready), 0);
    EXPECT_TRUE(ready.empty());
}

TEST(Socket, LocalAddressesAreListed) {
    std::vector<std::uint32_t> addresses = LocalIPv4Addresses();
    // Every host has at least one IPv4 address (the loopback one on Linux);
    // where there is another, it comes first.
    if (addresses.size() > 1) {
        // A top byte other than 127 means the first address is not a loopback one.
        EXPECT_NE(addresses.front() >> 24, 127u);
    }
    // No listed address may be 0.0.0.0.
    for (std::uint32_t address : addresses) EXPECT_NE(address, 0u);
}

}  // namespace
}  // namespace corvex::platform
