// Latency of one small packet: the time from handing a 64-byte packet to the
// sender until the far end's echo of it is back, over loopback. The far end of
// every peer is an echo in a child process of its own; this process sends one
// packet, waits for its echo, and sends the next.
//
// Peers, measured in the same run and alternating batch by batch (each batch is
// a slice of the round trips of every peer in turn, so a noisy moment of the
// machine falls on all of them alike):
//  - corvex, each chosen security mode: one session through the engine (a
//    packet of one 60-byte block field, 64 bytes of payload, sent without
//    asking for an okay, so each round trip is one packet each way; the echo
//    sends the same field back). The sessions of all modes stay open in one
//    engine of this process for the whole run, idle while another peer runs.
//  - raw TCP: plain blocking sockets with TCP_NODELAY, 64 bytes each way.
//  - ZeroMQ: a REQ socket here and a REP socket in the child over tcp on
//    loopback, one 64-byte message each way.
// Every echo is checked against what was sent (a sequence number is in it).
// The first round trips of each peer warm it up and are not counted.
//
// Printed per peer: the median, 10th and 90th percentile of all its round
// trips in microseconds, and the ratio of its median to raw TCP's and to
// ZeroMQ's.
//
// Run: build/bench/bench/bench_round_trip [round trips per peer] [modes]
//      modes: the digits of the corvex modes to measure (default 012:
//      0 plain, 1 shared secret, 2 RSA key pairs).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/mill.h"
#include "foundation/jar.h"
#include "platform/message_queue.h"
#include "round_trip_peers.h"
#include "session_bench.h"

namespace {

using namespace corvex;
using namespace corvex::bench;

constexpr std::size_t kFieldHeaderBytes = 4;  // a block field's length word
constexpr std::int32_t kEchoCode = 7;
constexpr int kWarmUpRoundTrips = 10;
constexpr int kBatches = 20;

// A peer that stops answering ends the run with a message rather than a hang
// (the children end with this process). Armed for each batch and each
// session opening, which take well under a second.
constexpr unsigned kStepDeadlineSeconds = 120;

void NoAnswer(int) {
    static const char text[] = "bench_round_trip: a peer gave no answer within the deadline\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(3);
}

// The far end of a session: sends every packet's block field back under the
// same code, until the session ends.
void EchoCorvex(int mode, const Keys& keys, int report) {
    CMill mill;
    Configure(mill, mode, keys, 0);
    mill.Events.OnSessionRequest = [](CMill&, std::uint32_t, const std::u16string&, const std::u16string&,
                               std::u16string& password, bool& accept) {
        password = u"bench";
        accept = true;
    };
    mill.Events.OnPacketReceived = [](CMill& m, std::uint32_t pipe, const TJar& payload, std::int32_t code) {
        TJar fields = payload;
        m.BytesToBuffer(pipe, JarTakeBlock(fields));
        m.SendSack(pipe, code, false);
    };
    mill.Events.OnSessionClosed = [](CMill&, std::uint32_t, std::int32_t) { platform::QuitRun(); };
    if (!mill.StartListening(0) || !Report(report, std::to_string(mill.ListeningPort()))) _exit(2);
    platform::Run();
}

// One session of the shared engine `mill`; round trips run the message loop
// until the batch is done or the session ends.
class CorvexPeer : public Peer {
public:
    CorvexPeer(CMill& mill, int mode) : Peer("corvex mode " + std::to_string(mode)), mill_(mill) {}
    std::uint32_t session() const { return session_; }
    void set_session(std::uint32_t session) { session_ = session; }

    bool RoundTrips(int count, std::vector<double>& samples) override {
        if (ended_ || wrong_) return false;
        samples_ = &samples;
        remaining_ = count;
        if (count > 0 && Send()) platform::Run();
        // The loop also stops when another session ends: only a full batch counts.
        return !ended_ && !wrong_ && remaining_ == 0;
    }
    // From the engine's callbacks, routed by session.
    void Received(const TJar& payload) {
        samples_->push_back(NowMicroseconds() - sent_at_);
        TJar fields = payload;
        const TJar back = JarTakeBlock(fields);
        if (back != Block(sequence_)) wrong_ = true;
        if (wrong_ || --remaining_ == 0 || !Send()) platform::QuitRun();
    }
    // The session ended: this peer fails now and in every later batch.
    void Ended() {
        ended_ = true;
        platform::QuitRun();
    }

private:
    // The packet's one block field: the message less the field's length word,
    // so that the payload is as long as the raw peers' messages.
    static TJar Block(std::uint32_t sequence) {
        return TJar(Message(sequence).data(), kRoundTripBytes - kFieldHeaderBytes);
    }
    bool Send() {
        sent_at_ = NowMicroseconds();
        return mill_.BytesToBuffer(session_, Block(++sequence_)) &&
               mill_.SendSack(session_, kEchoCode, false) != nullptr;
    }

    CMill& mill_;
    std::uint32_t session_ = 0;
    std::vector<double>* samples_ = nullptr;
    int remaining_ = 0;
    bool ended_ = false, wrong_ = false;
    double sent_at_ = 0;
};

// The engine of this process and the sessions it holds, one per mode.
class CorvexClient {
public:
    explicit CorvexClient(const Keys& keys) : keys_(keys) {
        mill_.Events.OnPacketReceived = [this](CMill&, std::uint32_t pipe, const TJar& payload, std::int32_t) {
            if (CorvexPeer* peer = Find(pipe)) peer->Received(payload);
        };
        auto ended = [this](CMill&, std::uint32_t pipe, std::int32_t code) {
            std::fprintf(stderr, "corvex session %u ended with code %d\n", pipe, code);
            opening_failed_ = true;
            if (CorvexPeer* peer = Find(pipe)) peer->Ended();
            else platform::QuitRun();
        };
        mill_.Events.OnSessionClosed = ended;
        mill_.Events.OnSessionRejected = ended;
        mill_.Events.OnSessionOpen = [](CMill&, std::uint32_t) { platform::QuitRun(); };
    }
    // The engine outlives the peers (members end in reverse order): nothing
    // of it may call into them any more.
    ~CorvexClient() {
        mill_.Events = TMillEvents{};
    }

    // Opens a session in `mode` to the echo on `port`; null on failure. The
    // engine reads its security settings only while a handshake runs, so each
    // session keeps the mode it opened with.
    CorvexPeer* Open(int mode, const std::string& port) {
        Configure(mill_, mode, keys_, 1);
        auto peer = std::make_unique<CorvexPeer>(mill_, mode);
        peer->set_session(mill_.OpenSession(u"127.0.0.1", std::atoi(port.c_str()), u"bench", u"bench", u"bench"));
        if (peer->session() == 0) return nullptr;
        opening_failed_ = false;
        alarm(kStepDeadlineSeconds);
        platform::Run();
        alarm(0);
        if (opening_failed_) return nullptr;
        peers_.push_back(std::move(peer));
        return peers_.back().get();
    }

private:
    CorvexPeer* Find(std::uint32_t pipe) {
        for (auto& peer : peers_) {
            if (peer->session() == pipe) return peer.get();
        }
        return nullptr;
    }

    const Keys& keys_;
    CMill mill_;
    std::vector<std::unique_ptr<CorvexPeer>> peers_;
    bool opening_failed_ = false;
};

// --- the run ---

struct Arguments {
    int round_trips = 200;
    std::vector<int> modes{0, 1, 2};
};

bool Parse(int argc, char** argv, Arguments& arguments) {
    if (argc > 3) return false;
    if (argc > 1) {
        char* end = nullptr;
        const long count = std::strtol(argv[1], &end, 10);
        if (*end != '\0' || count < 1 || count > 10'000'000) return false;
        arguments.round_trips = static_cast<int>(count);
    }
    if (argc > 2) {
        arguments.modes.clear();
        for (const char* c = argv[2]; *c != '\0'; ++c) {
            if (*c < '0' || *c > '2' || std::count(arguments.modes.begin(), arguments.modes.end(), *c - '0') > 0)
                return false;
            arguments.modes.push_back(*c - '0');
        }
        if (arguments.modes.empty()) return false;
    }
    return true;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

void PrintTable(const std::vector<Peer*>& peers, const std::vector<std::vector<double>>& samples, double tcp,
                double zeromq) {
    std::printf("%-16s %12s %12s %12s %10s %10s\n", "peer", "median us", "p10 us", "p90 us", "vs TCP", "vs ZeroMQ");
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const double median = Percentile(samples[i], 0.5);
        std::printf("%-16s %12.1f %12.1f %12.1f %9.1fx %9.1fx\n", peers[i]->name().c_str(), median,
                    Percentile(samples[i], 0.1), Percentile(samples[i], 0.9), median / tcp, median / zeromq);
    }
}

// Each peer's round trips in batches, peers taking turns; false when one fails.
bool Measure(const std::vector<Peer*>& peers, int round_trips, std::vector<std::vector<double>>& samples) {
    std::vector<double> warm_up;
    for (Peer* peer : peers) {
        alarm(kStepDeadlineSeconds);
        if (!peer->RoundTrips(kWarmUpRoundTrips, warm_up)) {
            std::fprintf(stderr, "%s: warm-up round trip failed\n", peer->name().c_str());
            return false;
        }
    }
    samples.assign(peers.size(), {});
    const int batch = std::max(1, (round_trips + kBatches - 1) / kBatches);
    for (int done = 0; done < round_trips; done += batch) {
        const int count = std::min(batch, round_trips - done);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            alarm(kStepDeadlineSeconds);
            if (!peers[i]->RoundTrips(count, samples[i])) {
                std::fprintf(stderr, "%s: round trip failed or came back wrong\n", peers[i]->name().c_str());
                return false;
            }
        }
    }
    alarm(0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!Parse(argc, argv, arguments)) {
        std::fprintf(stderr, "usage: bench_round_trip [round trips per peer, default 200] [modes, default 012]\n");
        return 2;
    }
    signal(SIGALRM, NoAnswer);
    Keys keys;
    if (!keys.Make()) {
        std::fprintf(stderr, "key generation failed\n");
        return 1;
    }
    // Every child is forked before this process starts an engine (and its
    // ticker thread).
    std::vector<pid_t> children;
    std::vector<std::string> corvex_ports(arguments.modes.size());
    for (std::size_t i = 0; i < arguments.modes.size(); ++i) {
        const int mode = arguments.modes[i];
        children.push_back(StartChild([&](int report) { EchoCorvex(mode, keys, report); }, corvex_ports[i]));
    }
    std::string tcp_port, zeromq_endpoint;
    children.push_back(StartChild(EchoTcp, tcp_port));
    children.push_back(StartChild(EchoZeroMq, zeromq_endpoint));
    int status = 1;
    if (std::find(children.begin(), children.end(), -1) != children.end()) {
        std::fprintf(stderr, "an echo process did not start\n");
    } else {
        std::vector<Peer*> peers;
        CorvexClient client(keys);
        for (std::size_t i = 0; i < arguments.modes.size(); ++i) {
            CorvexPeer* peer = client.Open(arguments.modes[i], corvex_ports[i]);
            if (peer == nullptr) break;
            peers.push_back(peer);
        }
        TcpPeer tcp;
        ZeroMqPeer zeromq;
        std::vector<std::vector<double>> samples;
        if (peers.size() != arguments.modes.size()) {
            std::fprintf(stderr, "a corvex session did not open\n");
        } else if (!tcp.Connect(tcp_port) || !zeromq.Connect(zeromq_endpoint)) {
            std::fprintf(stderr, "the TCP or ZeroMQ echo could not be reached\n");
        } else {
            peers.push_back(&tcp);
            peers.push_back(&zeromq);
            if (Measure(peers, arguments.round_trips, samples)) {
                std::printf("round trip of a %zu-byte packet over loopback: %d per peer after %d to warm up, "
                            "peers taking turns in batches of %d\n",
                            kRoundTripBytes, arguments.round_trips, kWarmUpRoundTrips,
                            std::max(1, (arguments.round_trips + kBatches - 1) / kBatches));
                const std::size_t n = peers.size();
                PrintTable(peers, samples, Percentile(samples[n - 2], 0.5), Percentile(samples[n - 1], 0.5));
                status = 0;
            }
        }
    }
    for (pid_t child : children) {
        if (child > 0) kill(child, SIGTERM);
    }
    for (pid_t child : children) {
        if (child > 0) waitpid(child, nullptr, 0);
    }
    return status;
}
