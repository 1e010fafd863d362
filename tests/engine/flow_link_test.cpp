// Flow control over a real loopback link, one pass at a time: when the
// reports about received bytes leave, relative to the pass that received them.
#include <gtest/gtest.h>

#include <memory>

#include "engine/flow_control.h"
#include "engine/mill.h"
#include "platform/clock.h"
#include "raw_peer.h"
#include "support/engine_events.h"
#include "support/mill_probe.h"
#include "support/pump.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::EngineEvents;
using testing::PumpUntil;
using testing::RawPeer;

// An engine with one accepted pipe, marked established, facing a raw peer.
struct RawLink {
    RawLink() : events(server) {
        EngineEvents::AcceptAll(server);
        EXPECT_TRUE(server.StartListening(0));
        EXPECT_TRUE(peer.Connect(static_cast<std::uint16_t>(server.ListeningPort())));
        EXPECT_TRUE(PumpUntil([&] { return server.PipeCount() == 1; }));
        pipe = TMillProbe::Pipes(server).front().get();
        TPipeProbe::State(*pipe) = kPipeEstablished;
    }
    CMill server;
    EngineEvents events;
    RawPeer peer;
    CPipe* pipe = nullptr;
};

TEST(FlowLink, ADoneBulkAboutBytesReceivedInAPassLeavesInThatSamePass) {
    platform::ManualClock clock(50000);
    RawLink link;
    ASSERT_NE(link.pipe, nullptr);
    // Nothing queued as the pass begins, and no idle report due: the report
    // can only come from the bytes this pass receives.
    TPipeProbe::Flow(*link.pipe).ReportReceived(clock.Now());
    ASSERT_TRUE(TPipeProbe::CartWriter(*link.pipe).Queued().empty());
    ASSERT_TRUE(TPipeProbe::OutBytes(*link.pipe).empty());
    ASSERT_TRUE(link.peer.TakeArrived());
    link.peer.received.clear();

    // One cart of exactly one bulk (1024 bytes with its head).
    const TJar chunk(std::string(kSmallestBulk - 13, 'b'));
    ASSERT_TRUE(link.peer.SendCart(7 + 1000, chunk));
    // Loopback hands the bytes over within the send; no message is pumped from
    // here on, so exactly one pass runs.
    link.server.PumpUp();

    // Read as it lies: waiting for a cart would pump, and run more passes.
    ASSERT_TRUE(link.peer.TakeArrived());
    ASSERT_EQ(link.peer.received.size(), 17u) << "the report waited for a later pass";
    EXPECT_EQ(LoadLe32(link.peer.received.data() + 9), static_cast<std::uint32_t>(kSackDoneBulk));
    EXPECT_EQ(LoadLe32(link.peer.received.data() + 13), static_cast<std::uint32_t>(kSmallestBulk));
}

}  // namespace
}  // namespace corvex
