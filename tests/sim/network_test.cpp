// The simulated network itself: what the engines above it may rely on.
#include <gtest/gtest.h>

#include <vector>

#include "sim/network.h"

namespace corvex::sim {
namespace {

using platform::kNoSocket;

// The two connected ends, kNoSocket until known.
struct TPair {
    SocketHandle client = kNoSocket;
    SocketHandle server = kNoSocket;
};

// Connects a new socket to a new listener, moving time until it is accepted.
TPair Connected(TNetwork& network) {
    TPair pair;
    SocketHandle listener = network.Create();
    EXPECT_EQ(network.Listen(listener, 5), 0);
    pair.client = network.Create();
    EXPECT_EQ(network.Connect(pair.client, 0x7F000001, network.LocalPort(listener)), platform::kSocketWouldBlock);
    // Waits up to 1000 ms, far beyond the largest connect delay of the fault sets used here (20
    // ms).
    for (int i = 0; i < 1000 && pair.server == kNoSocket; ++i) {
        network.Advance(1);
        network.Accept(listener, pair.server);
    }
    EXPECT_NE(pair.server, kNoSocket);
    return pair;
}

// Strong delays, stalls, partial writes and short reads, but no refusals and no resets, so a
// stream can only end whole.
TFaults Harsh() {
    TFaults faults;
    faults.max_delay_ms = 20;
    faults.stall_per_mille = 100;
    faults.partial_write_per_mille = 700;
    faults.short_read_per_mille = 700;
    faults.refuse_per_mille = 0;
    faults.reset_per_million_ms = 0;
    return faults;
}

// Pushes `count` bytes through, reading as they come; gives what arrived.
std::vector<std::uint8_t> Stream(TNetwork& network, const TPair& pair, std::size_t count) {
    std::vector<std::uint8_t> sent(count), got;
    // A pattern that changes from byte to byte, so lost, doubled or reordered bytes change the
    // comparison.
    for (std::size_t i = 0; i < count; ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    std::size_t offset = 0;
    // Each pass sends what fits, reads what has arrived and moves time on by 1 ms; the guard ends
    // a run that stalls.
    for (int guard = 0; guard < 1'000'000 && got.size() < count; ++guard) {
        std::size_t done = 0;
        if (offset < count && network.Send(pair.client, sent.data() + offset, count - offset, done) == 0)
            offset += done;
        std::uint8_t buffer[4096];
        if (network.Receive(pair.server, buffer, sizeof buffer, done) == 0) got.insert(got.end(), buffer, buffer + done);
        network.Advance(1);
    }
    EXPECT_EQ(got, sent);
    return got;
}

TEST(SimNetwork, BytesArriveWholeAndInOrderThroughPartialWritesShortReadsAndStalls) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        TNetwork network(seed, Harsh());
        // 300000 bytes exceed the 131072 bytes both buffers hold together, so sends also meet a
        // full window.
        Stream(network, Connected(network), 300000);
    }
}

TEST(SimNetwork, ACloseArrivesAfterTheBytesSentBeforeIt) {
    TNetwork network(4, Harsh());
    TPair pair = Connected(network);
    std::size_t done = 0;
    for (std::size_t sent = 0; sent < 3; sent += done) {  // writes may be partial
        // "abc" + sent points past the bytes earlier partial sends already took.
        ASSERT_EQ(network.Send(pair.client, "abc" + sent, 3 - sent, done), 0);
    }
    network.Close(pair.client);
    std::vector<std::uint8_t> got;
    bool closed = false;
    for (int i = 0; i < 10000 && !closed; ++i) {
        network.Advance(1);
        std::uint8_t buffer[8];
        const std::int32_t error = network.Receive(pair.server, buffer, sizeof buffer, done);
        // Receive gives 0 with done = 0 only at end of stream, once the fin has arrived after the
        // bytes.
        if (error == 0 && done == 0) closed = true;
        if (error == 0) got.insert(got.end(), buffer, buffer + done);
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abc");
}

TEST(SimNetwork, AConnectToAPortNobodyListensOnFailsAsRefused) {
    TNetwork network(5, TFaults{});
    SocketHandle client = network.Create();
    // Port 9 has no listener in this network.
    ASSERT_EQ(network.Connect(client, 0x7F000001, 9), platform::kSocketWouldBlock);
    for (int i = 0; i < 100 && network.PendingError(client) == 0; ++i) network.Advance(1);
    EXPECT_EQ(network.PendingError(client), platform::kSocketConnectionRefused);
    // With failed asked for, a refused connect reports only kReadyFailed, never write.
    EXPECT_EQ(network.Readiness(client, platform::kReadyWrite | platform::kReadyFailed), platform::kReadyFailed);
    EXPECT_FALSE(network.Faulted(client));  // no drawn fault: nobody listens there
}

TEST(SimNetwork, AResetFailsBothEndsAndMarksThemFaulted) {
    TNetwork network(6, TFaults{});
    TPair pair = Connected(network);
    network.Reset(pair.client);
    std::uint8_t buffer[4];
    std::size_t done = 0;
    EXPECT_EQ(network.Receive(pair.server, buffer, sizeof buffer, done), platform::kSocketConnectionReset);
    EXPECT_EQ(network.Send(pair.client, "x", 1, done), platform::kSocketConnectionReset);
    EXPECT_TRUE(network.Faulted(pair.client));
    EXPECT_TRUE(network.Faulted(pair.server));
}

TEST(SimNetwork, TheSameSeedDrawsTheSameRun) {
    auto run = [](std::uint64_t seed) {
        TNetwork network(seed, Harsh());
        TPair pair = Connected(network);
        Stream(network, pair, 20000);
        return network.NowMs();
    };
    // The end time depends on every draw of the run, so it serves as a fingerprint of the seed.
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

}  // namespace
}  // namespace corvex::sim
