// Throughput of one session over loopback: 256 MiB sent in 1 MiB packets with
// okays paced like a file transfer (a new packet only while fewer than two
// await their okay), in each security mode. The receiving engine runs in a
// child process, so each side's processor time is its own.
//
// Printed per mode (median of the rounds, modes alternating round by round):
// MB/s (10^6 bytes of packet payload per second, from session open to the last
// okay) with its lowest and highest round, processor seconds per GiB of
// payload for the sender and the receiver, the receiver's bulk size at the end
// and when it first reached 1 MiB, and the ratio of modes 1 and 2 to plain.
//
// Run: build/bench/bench/bench_session_throughput [rounds] [MiB] [awaiting okays]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "engine/flow_control.h"
#include "engine/mill.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "session_bench.h"
#include "support/pipe_probe.h"

namespace {

using namespace corvex;
using namespace corvex::bench;

// Packets awaiting their okay, like a file transfer; a third argument changes
// it, to see how much of the time goes to okay round trips.
std::int32_t max_outstanding = 2;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds() {
    return static_cast<double>(platform::PerformanceCounter()) / static_cast<double>(platform::PerformanceFrequency());
}

struct ReceiverResult {
    double cpu_seconds = 0;
    std::int32_t final_bulk = 0;
    double seconds_to_largest_bulk = -1;  // from session open; -1: never reached
};

// The child: accepts one session, counts payload until all has arrived, then
// reports its figures through `report` and exits.
[[noreturn]] void RunReceiver(int mode, const Keys& keys, int port_pipe, int report, std::size_t total) {
    CMill mill;
    Configure(mill, mode, keys, 0);
    ReceiverResult result;
    std::size_t received = 0;
    bool reported = false;
    std::uint32_t pipe = 0;
    double open_time = 0, cpu_at_open = 0;
    mill.Events.OnSessionRequest = [](CMill&, std::uint32_t, const std::u16string&, const std::u16string&,
                                      std::u16string& password, bool& accept) {
        password = u"bench";
        accept = true;
    };
    mill.Events.OnSessionInvoked = [&](CMill&, std::uint32_t handle) {
        pipe = handle;
        open_time = Seconds();
        cpu_at_open = CpuSeconds();
    };
    mill.Events.OnPacketReceived = [&](CMill& m, std::uint32_t handle, const TJar& payload, std::int32_t) {
        received += payload.size();
        // The bulk changes inside passes; a 1 MiB packet arrives every few
        // passes, so this notes when the bulk reached 1 MiB closely enough.
        const CPipe* p = m.GetPipe(handle);
        if (p != nullptr && TPipeProbe::Flow(*p).BulkSize() >= kLargestBulk && result.seconds_to_largest_bulk < 0)
            result.seconds_to_largest_bulk = Seconds() - open_time;
        if (received >= total && !reported) {
            // The okay of this last packet is queued; it goes out while this
            // side keeps running until the sender closes.
            result.cpu_seconds = CpuSeconds() - cpu_at_open;
            result.final_bulk = p != nullptr ? TPipeProbe::Flow(*p).BulkSize() : 0;
            reported = write(report, &result, sizeof result) == sizeof result;
        }
    };
    mill.Events.OnSessionClosed = [&](CMill&, std::uint32_t, std::int32_t) { platform::QuitRun(); };
    if (!mill.StartListening(0)) _exit(2);
    const std::int32_t port = mill.ListeningPort();
    if (write(port_pipe, &port, sizeof port) != sizeof port) _exit(2);
    platform::Run();
    _exit(reported ? 0 : 3);
}

struct RoundResult {
    double mb_per_second = 0;
    double sender_cpu_per_gib = 0, receiver_cpu_per_gib = 0;
    std::int32_t final_bulk = 0;
    double seconds_to_largest_bulk = -1;
    double okay_round_trip_ms = 0;  // mean, from SendSack to OnPacketSent
    bool ok = false;
};

RoundResult RunRound(int mode, const Keys& keys, std::size_t total) {
    RoundResult round;
    int port_pipe[2], report[2];
    if (pipe(port_pipe) != 0 || pipe(report) != 0) return round;
    const pid_t child = fork();
    if (child == 0) {
        close(port_pipe[0]);
        close(report[0]);
        RunReceiver(mode, keys, port_pipe[1], report[1], total);
    }
    close(port_pipe[1]);
    close(report[1]);
    std::int32_t port = 0;
    if (read(port_pipe[0], &port, sizeof port) != sizeof port) return round;

    CMill mill;
    Configure(mill, mode, keys, 1);
    std::uint32_t session = 0;
    std::size_t queued = 0, confirmed = 0;
    double open_time = 0, end_time = 0, cpu_at_open = 0, cpu_at_end = 0;
    const TJar piece(std::string(kPacketBytes - 4, 'x'));  // one block field of 1 MiB
    std::deque<double> sent_at;  // okays of one code arrive oldest first
    double round_trips = 0;
    auto send_more = [&] {
        while (queued < total && mill.GetOkayCount(session, kPacketCode) < max_outstanding) {
            mill.BytesToBuffer(session, piece);
            if (mill.SendSack(session, kPacketCode, true) == nullptr) return;
            sent_at.push_back(Seconds());
            queued += kPacketBytes;
        }
    };
    bool failed = false;
    mill.Events.OnSessionOpen = [&](CMill&, std::uint32_t) {
        open_time = Seconds();
        cpu_at_open = CpuSeconds();
        send_more();
    };
    mill.Events.OnPacketSent = [&](CMill&, std::uint32_t, std::int32_t) {
        confirmed += kPacketBytes;
        if (!sent_at.empty()) {
            round_trips += Seconds() - sent_at.front();
            sent_at.pop_front();
        }
        if (confirmed >= total) {
            end_time = Seconds();
            cpu_at_end = CpuSeconds();
            platform::QuitRun();
            return;
        }
        send_more();
    };
    auto fail = [&](CMill&, std::uint32_t, std::int32_t code) {
        std::fprintf(stderr, "mode %d: session ended with %d\n", mode, code);
        failed = true;
        platform::QuitRun();
    };
    mill.Events.OnSessionRejected = fail;
    mill.Events.OnSessionClosed = fail;
    session = mill.OpenSession(u"127.0.0.1", port, u"bench", u"bench", u"bench");
    if (session != 0) platform::Run();

    ReceiverResult receiver;
    const bool reported = !failed && read(report[0], &receiver, sizeof receiver) == sizeof receiver;
    close(report[0]);
    close(port_pipe[0]);
    // The receiver has reported; it would run until its session closes.
    mill.Events.OnSessionClosed = nullptr;
    mill.Events.OnSessionRejected = nullptr;
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    if (failed || !reported || session == 0) return round;

    const double seconds = end_time - open_time;
    const double gib = static_cast<double>(total) / static_cast<double>(std::size_t{1} << 30);
    round.mb_per_second = static_cast<double>(total) / 1e6 / seconds;
    round.sender_cpu_per_gib = (cpu_at_end - cpu_at_open) / gib;
    round.receiver_cpu_per_gib = receiver.cpu_seconds / gib;
    round.final_bulk = receiver.final_bulk;
    round.seconds_to_largest_bulk = receiver.seconds_to_largest_bulk;
    round.okay_round_trip_ms = round_trips * 1000 / static_cast<double>(total / kPacketBytes);
    round.ok = true;
    return round;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 256;
    const std::size_t total = mib * kPacketBytes;
    if (argc > 3) max_outstanding = std::max(1, std::atoi(argv[3]));

    Keys keys;
    if (!keys.Make()) {
        std::fprintf(stderr, "key generation failed\n");
        return 1;
    }

    std::vector<RoundResult> results[3];
    for (int round = 0; round < rounds; ++round) {
        for (int mode = 0; mode < 3; ++mode) {
            RoundResult result = RunRound(mode, keys, total);
            if (!result.ok) {
                std::fprintf(stderr, "mode %d round %d failed\n", mode, round);
                return 1;
            }
            results[mode].push_back(result);
        }
    }

    std::printf("session throughput: %zu MiB in 1 MiB packets, at most %d awaiting okays, %d rounds (medians)\n",
                mib, max_outstanding, rounds);
    std::printf("%-6s %9s %13s %14s %14s %11s %16s %13s %10s\n", "mode", "MB/s", "MB/s range", "send CPU s/GiB",
                "recv CPU s/GiB", "final bulk", "1 MiB bulk after", "okay RTT ms", "vs plain");
    double plain = 0;
    for (int mode = 0; mode < 3; ++mode) {
        std::vector<double> rate, send_cpu, recv_cpu, to_bulk, bulk, rtt;
        for (const RoundResult& r : results[mode]) {
            rate.push_back(r.mb_per_second);
            send_cpu.push_back(r.sender_cpu_per_gib);
            recv_cpu.push_back(r.receiver_cpu_per_gib);
            to_bulk.push_back(r.seconds_to_largest_bulk < 0 ? 1e9 : r.seconds_to_largest_bulk);
            bulk.push_back(r.final_bulk);
            rtt.push_back(r.okay_round_trip_ms);
        }
        const double mbps = Median(rate);
        if (mode == 0) plain = mbps;
        const double reach = Median(to_bulk);
        char reach_text[32];
        if (reach >= 1e9) {
            std::snprintf(reach_text, sizeof reach_text, "never");
        } else {
            std::snprintf(reach_text, sizeof reach_text, "%.3f s", reach);
        }
        char range_text[32];
        std::snprintf(range_text, sizeof range_text, "%.1f-%.1f", *std::min_element(rate.begin(), rate.end()),
                      *std::max_element(rate.begin(), rate.end()));
        std::printf("%-6d %9.1f %13s %14.3f %14.3f %11.0f %16s %13.1f %9.2fx\n", mode, mbps, range_text,
                    Median(send_cpu), Median(recv_cpu), Median(bulk), reach_text, Median(rtt),
                    plain > 0 ? mbps / plain : 0.0);
    }
    return 0;
}
