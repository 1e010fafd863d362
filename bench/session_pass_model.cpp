// How fast the flow-control and okay rules let one session move data when
// nothing else limits it: the same transfer as bench_session_throughput (1 MiB
// packets, a new one only while fewer than two await their okay), but both
// engines run in this one thread with their tickers stopped, and their passes
// are driven in strict alternation on a manual clock, 10 ms apart per end
// (the receiver's pass 5 ms after the sender's). Processing takes no
// clock time and loopback hands bytes over within the send, so the only limits
// left are the rules themselves: the room, the reports, the okays and the
// one-send-one-receive per pass. MB/s here is payload over pass time.
//
// Printed per mode: MB/s at 10 ms per pass, sender passes per packet, how the
// sender's passes were spent (cutting a full room, cutting a packet's last
// piece with room to spare, nothing queued while okays are awaited), its
// mean cut, the receiver's bulk at the end and the time it first reached 1 MiB.
//
// Run: build/bench/bench/bench_session_pass_model [MiB]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/flow_control.h"
#include "engine/mill.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "session_bench.h"
#include "support/mill_probe.h"
#include "support/pipe_probe.h"

namespace {

using namespace corvex;
using namespace corvex::bench;

constexpr std::int32_t kMaxOutstanding = 2;
constexpr std::uint32_t kPassMs = 10;
constexpr std::uint32_t kReceiverDelayMs = 5;
// A session that has not finished after this much pass time is reported as stuck.
constexpr std::uint32_t kGiveUpMs = 3600 * 1000;

struct SenderPasses {
    std::size_t cutting_full_room = 0;  // cut as much as the room allowed
    std::size_t packet_end = 0;         // cut a packet's last piece, room to spare
    std::size_t nothing_queued = 0;     // both packets cut, okays awaited
    std::int64_t bytes_cut = 0;
};

struct ModelResult {
    bool ok = false;
    std::uint32_t transfer_ms = 0;  // from session open to the last okay
    SenderPasses passes;
    std::int32_t final_bulk = 0;
    std::int64_t bulk_reached_ms = -1;
};

// The room LoadCart starts from (no rate cap is set here).
std::int64_t Room(const CPipe& pipe) { return (2 * std::int64_t{TPipeProbe::Flow(pipe).SendWindow()} - TPipeProbe::Flow(pipe).InFlight()) / 2; }

void ClassifySenderPass(std::int64_t room, std::int64_t cut, bool was_queued, SenderPasses& passes) {
    passes.bytes_cut += cut;
    if (!was_queued) {
        ++passes.nothing_queued;
    } else if (cut < room) {  // the queued data ran out before the room did
        ++passes.packet_end;
    } else {
        ++passes.cutting_full_room;
    }
}

ModelResult RunModel(int mode, const Keys& keys, std::size_t total) {
    platform::ManualClock clock(100000);
    CMill receiver, sender;
    TMillProbe::StopTicker(receiver);  // passes are driven below, not by tickers
    TMillProbe::StopTicker(sender);
    Configure(receiver, mode, keys, 0);
    Configure(sender, mode, keys, 1);

    ModelResult result;
    receiver.Events.OnSessionRequest = [](CMill&, std::uint32_t, const std::u16string&, const std::u16string&,
                                          std::u16string& password, bool& accept) {
        password = u"model";
        accept = true;
    };
    // Okays go only for packets handed to the host, so the receiver needs one.
    receiver.Events.OnPacketReceived = [](CMill&, std::uint32_t, const TJar&, std::int32_t) {};
    if (!receiver.StartListening(0)) return result;

    std::uint32_t session = 0, open_time = 0;
    std::size_t queued = 0, confirmed = 0;
    bool done = false, failed = false;
    const TJar piece(std::string(kPacketBytes - 4, 'x'));
    auto send_more = [&] {
        while (queued < total && sender.GetOkayCount(session, kPacketCode) < kMaxOutstanding) {
            sender.BytesToBuffer(session, piece);
            if (sender.SendSack(session, kPacketCode, true) == nullptr) return;
            queued += kPacketBytes;
        }
    };
    sender.Events.OnSessionOpen = [&](CMill&, std::uint32_t) {
        open_time = clock.Now();
        send_more();
    };
    sender.Events.OnPacketSent = [&](CMill&, std::uint32_t, std::int32_t) {
        confirmed += kPacketBytes;
        if (confirmed >= total) {
            result.transfer_ms = clock.Now() - open_time;
            done = true;
        }
        send_more();
    };
    auto fail = [&](CMill&, std::uint32_t, std::int32_t code) {
        std::fprintf(stderr, "mode %d: session ended with %d\n", mode, code);
        failed = true;
    };
    sender.Events.OnSessionRejected = fail;
    sender.Events.OnSessionClosed = fail;
    session = sender.OpenSession(u"127.0.0.1", receiver.ListeningPort(), u"model", u"model", u"model");
    if (session == 0) return result;

    const std::uint32_t start = clock.Now();
    for (std::uint32_t tick = start; !done && !failed && tick - start < kGiveUpMs; tick += kPassMs) {
        clock.Set(tick);
        CPipe* pipe = sender.GetPipe(session);
        const bool counting = pipe != nullptr && pipe->GetState() == kPipeEstablished && open_time != 0;
        const std::int64_t room = counting ? Room(*pipe) : 0;
        const std::int64_t in_flight = counting ? TPipeProbe::Flow(*pipe).InFlight() : 0;
        const bool was_queued = counting && !TPipeProbe::CartWriter(*pipe).Empty();
        sender.PumpUp();
        // Reports change InFlight only at delivery, after the pass.
        if (counting && (pipe = sender.GetPipe(session)) != nullptr)
            ClassifySenderPass(room, TPipeProbe::Flow(*pipe).InFlight() - in_flight, was_queued, result.passes);
        platform::DispatchPending();

        clock.Set(tick + kReceiverDelayMs);
        receiver.PumpUp();
        platform::DispatchPending();
        if (receiver.PipeCount() != 0) {
            const CPipe& accepted = *TMillProbe::Pipes(receiver).front();
            result.final_bulk = TPipeProbe::Flow(accepted).BulkSize();
            if (result.bulk_reached_ms < 0 && TPipeProbe::Flow(accepted).BulkSize() >= kLargestBulk && open_time != 0)
                result.bulk_reached_ms = clock.Now() - open_time;
        }
    }
    result.ok = done && !failed;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 256;
    const std::size_t total = mib * kPacketBytes;

    Keys keys;
    if (!keys.Make()) {
        std::fprintf(stderr, "key generation failed\n");
        return 1;
    }

    std::printf("pass model: %zu MiB in 1 MiB packets, at most %d awaiting okays, %u ms per pass\n", mib,
                kMaxOutstanding, kPassMs);
    std::printf("%-5s %8s %13s %11s %11s %14s %14s %11s %15s\n", "mode", "MB/s", "passes/packet", "full room",
                "packet end", "nothing queued", "mean cut KiB", "final bulk", "1 MiB bulk at");
    for (int mode = 0; mode < 3; ++mode) {
        const ModelResult r = RunModel(mode, keys, total);
        if (!r.ok) {
            std::fprintf(stderr, "mode %d did not finish\n", mode);
            return 1;
        }
        const SenderPasses& p = r.passes;
        const std::size_t cutting = p.cutting_full_room + p.packet_end;
        const double packets = static_cast<double>(total / kPacketBytes);
        std::printf("%-5d %8.1f %13.2f %11zu %11zu %14zu %14.0f %11d %12lld ms\n", mode,
                    static_cast<double>(total) / 1e6 / (r.transfer_ms / 1000.0), r.transfer_ms / static_cast<double>(kPassMs) / packets,
                    p.cutting_full_room, p.packet_end, p.nothing_queued,
                    cutting ? static_cast<double>(p.bytes_cut) / 1024.0 / static_cast<double>(cutting) : 0.0,
                    r.final_bulk, static_cast<long long>(r.bulk_reached_ms));
    }
    return 0;
}
