// The scenario's actions and its run: build the nodes, act at random for the
// given steps, drain, close, and check that nothing outlives the run.
#include "sim/scenario.h"

#include <thread>

#include "engine/mill.h"
#include "platform/message_queue.h"
#include "sim/memory.h"
#include "sim/ticker.h"
#include "sim/world.h"

namespace corvex::sim {
namespace {

// A cap on entries in sessions_ whose opener holds a handle; OpenSession does nothing while the
// cap is reached.
constexpr std::size_t kMaxLiveSessions = 8;
// These chances are per mille and each is drawn once per acting step. With the default 20000
// steps, 3 per mille gives about 60 open attempts.
constexpr std::uint32_t kOpenPerMille = 3;   // per simulated millisecond
constexpr std::uint32_t kSendPerMille = 40;
constexpr std::uint32_t kClosePerMille = 2;
// Both limits count simulated milliseconds, one per Step, inside DrainAndClose.
constexpr std::uint64_t kDrainIdleLimitMs = 60000;  // no byte received anywhere
constexpr std::uint64_t kDrainLimitMs = 1800000;    // 30 simulated minutes in all
// Finishing pipes leave within 456 + 55 ms and a few passes of hearing of the
// end, which a stalled close (up to 3 s, behind stalled bytes) can delay.
constexpr std::uint64_t kLingerMs = 10000;
const std::int32_t kCodes[] = {0, 1, 2, 7, 30, kMaxPacketCode};

// Each char becomes one UTF-16 unit, so only ASCII text converts as written; every text passed
// here is ASCII.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Each seed draws how hostile its network is: from calm links to ones that
// deliver a byte at a time, stall often and reset now and then.
TFaults DrawFaults(std::uint64_t seed) {
    // A generator of its own, seeded from the seed, so a seed's faults are drawn apart from the
    // world's generator.
    TRng rng(seed ^ 0xFA017ull);
    TFaults faults;
    faults.max_delay_ms = static_cast<std::uint32_t>(rng.Between(0, 60));
    faults.stall_per_mille = static_cast<std::uint32_t>(rng.Between(0, 40));
    faults.partial_write_per_mille = static_cast<std::uint32_t>(rng.Between(0, 900));
    // The engine receives once per pipe and pass; a link that gave one byte
    // to most receives would carry ~100 bytes a second, which no real stack
    // does while more has arrived. Short reads stay an occasional event.
    faults.short_read_per_mille = static_cast<std::uint32_t>(rng.Between(0, 300));
    faults.refuse_per_mille = static_cast<std::uint32_t>(rng.Between(0, 80));
    faults.reset_per_million_ms = static_cast<std::uint32_t>(rng.Between(0, 60));
    return faults;
}

}  // namespace

// The security mode comes from the seed (seed % 3) and the node count (2 or 3) from the world's
// generator. keys_ must hold one pair per node. Every node gets the same comma-joined fingerprint
// list, its own key pair and a secret built from the seed. It then listens on port 0 and records
// the port it got. Any node that cannot listen fails the run.
bool TWorld::Build() {
    stats_.mode = static_cast<int>(options_.seed % 3);
    stats_.nodes = 2 + static_cast<int>(rng_.Below(2));
    std::u16string fingerprints;
    for (int n = 0; n < stats_.nodes; ++n) {
        if (!fingerprints.empty()) fingerprints += u',';
        fingerprints += keys_[static_cast<std::size_t>(n)].fingerprint;
    }
    for (int n = 0; n < stats_.nodes; ++n) {
        nodes_.emplace_back();
        nodes_.back().library = std::make_unique<CSockLib>();
        CSockLib& library = *nodes_.back().library;
        Connect(n);
        library.SetSecurityMode(stats_.mode);
        library.SetSecretKey(Widen("shared secret " + std::to_string(options_.seed)));
        library.SetPublicKey(keys_[static_cast<std::size_t>(n)].public_key);
        library.SetPrivateKey(keys_[static_cast<std::size_t>(n)].private_key);
        library.SetFingerprints(fingerprints);
        if (!library.StartListening(0)) {
            Fail("node" + std::to_string(n) + " could not listen");
            return false;
        }
        nodes_.back().port = library.ListeningPort();
    }
    // About half of the seeds put a proxy in front of some nodes.
    if (rng_.Chance(500)) SetUpProxy();
    Log("mode " + std::to_string(stats_.mode) + ", " + std::to_string(stats_.nodes) + " nodes");
    return true;
}

// One login choice serves the proxy and every proxied node. Each node is proxied with chance 600
// per mille and drawn SOCKS 4 or 5; the proxy checks a login only under SOCKS 5.
void TWorld::SetUpProxy() {
    const bool login = rng_.Chance(500);
    proxy_ = std::make_unique<TSocksProxy>(network_, options_.seed, login ? "proxy user" : "",
                                           login ? "proxy pass" : "", options_.split_socks_replies);
    proxy_->SetRefusals(static_cast<std::uint32_t>(rng_.Between(0, 50)));
    for (TNode& node : nodes_) {
        if (!rng_.Chance(600)) continue;
        node.proxied = true;
        CSockLib& library = *node.library;
        library.SetSocksServer(u"127.0.0.1");
        library.SetSocksPort(proxy_->Port());
        library.SetSocksVersion(rng_.Chance(500) ? 4 : 5);
        if (login) {
            library.SetSocksUsername(u"proxy user");
            library.SetSocksPassword(u"proxy pass");
        }
        Log("node proxied, SOCKS " + std::to_string(library.SocksVersion()) + (login ? " with login" : ""));
    }
}

// One simulated millisecond. Pending messages are dispatched before acting, so actions see this
// tick's engine events. They are dispatched again after, so events the actions caused are handled
// before the invariants are checked.
void TWorld::Step(bool act) {
    ++step_;
    network_.Advance(1);
    if (proxy_) proxy_->Step();
    TickDueEngines();
    platform::DispatchPending();
    if (act && !Failed()) Act();
    platform::DispatchPending();
    if (!Failed()) CheckRecords();
    if (!Failed()) CheckProgress();
}

// Steps without random actions, and stops early once a check has failed.
void TWorld::RunFor(std::uint64_t milliseconds) {
    for (std::uint64_t i = 0; i < milliseconds && !Failed(); ++i) Step(false);
}

void TWorld::Act() {
    if (rng_.Chance(kOpenPerMille)) OpenSession();
    if (rng_.Chance(kSendPerMille)) SendOnSession();
    if (rng_.Chance(kClosePerMille)) CloseOneSide();
}

// Picks the opener, accepter, credentials, plan and host, records the session, then opens it on
// the opener's facade. With chance 100 per mille the accepter is the opener. Otherwise (opener + 1
// + Below(n - 1)) % n never equals the opener: with 3 nodes, opener 2 and draw 1, it gives node 1.
// Plan draws 0-79 give Accept, 80-87 WrongPassword, 88-96 Refuse and 97-99 NoListener.
void TWorld::OpenSession() {
    std::size_t live = 0;
    for (const auto& entry : sessions_) live += entry.second.side[0].known ? 1 : 0;
    if (live >= kMaxLiveSessions) return;
    TSession session;
    session.id = next_session_++;
    const auto opener = static_cast<int>(rng_.Below(nodes_.size()));
    // Now and then a node opens a session to itself.
    const auto accepter = rng_.Chance(100) ? opener : static_cast<int>((opener + 1 + rng_.Below(nodes_.size() - 1)) % nodes_.size());
    session.username = rng_.Chance(200) ? u"" : Widen("user" + std::to_string(session.id));
    session.password = Widen("pw" + std::to_string(rng_.Below(1000)));
    const std::uint64_t draw = rng_.Below(100);
    session.plan = draw < 80 ? TPlan::Accept : draw < 88 ? TPlan::WrongPassword : draw < 97 ? TPlan::Refuse : TPlan::NoListener;
    // Without a user name there is no password to get wrong.
    if (session.plan == TPlan::WrongPassword && session.username.empty()) session.plan = TPlan::Accept;
    // host_password differs from the opener's password only under WrongPassword, where it is
    // either empty or the password plus x.
    session.host_password = session.password;
    if (session.plan == TPlan::WrongPassword) session.host_password = rng_.Chance(500) ? u"" : session.password + u"x";
    const std::u16string hosts[] = {u"127.0.0.1", u"localhost", u"10.0.0.1"};
    const std::u16string host = hosts[rng_.Below(3)];
    const std::int32_t port = session.plan == TPlan::NoListener ? 9 : nodes_[static_cast<std::size_t>(accepter)].port;
    session.proxied = nodes_[static_cast<std::size_t>(opener)].proxied;
    session.side[0].node = opener;
    session.side[1].node = accepter;
    session.opened_at = network_.NowMs();
    const std::string name = "sim" + std::to_string(session.id);
    Log("node" + std::to_string(opener) + " OpenSession " + name + " to node" + std::to_string(accepter) + " plan " +
        std::to_string(static_cast<int>(session.plan)));
    // The session is moved into the map here, so the rest of the method works through the stored
    // entry opened.
    auto [slot, added] = sessions_.emplace(session.id, std::move(session));
    TSession& opened = slot->second;
    CSockLib& library = *nodes_[static_cast<std::size_t>(opener)].library;
    const TSessionHandle handle = library.OpenSession(host, port, Widen(name), opened.username, opened.password);
    if (handle == 0) return Fail("OpenSession failed with " + std::to_string(library.LastError()));
    // The socket the facade created for this session during OpenSession.
    opened.socket = network_.LastCreated();
    opened.side[0].handle = handle;
    opened.side[0].known = true;
    // Maps the opener's handle to this session id and side 0.
    nodes_[static_cast<std::size_t>(opener)].handles[handle] = {opened.id, 0};
    ++stats_.sessions;
}

// sequence counts the packets this side already sent with the same code, so each code numbers from
// 0 and order is checked per code. The size ceiling is 64 for draws 0-59, 4096 for 60-89, 65536
// for 90-98 and 300000 for 99. The size is then drawn from 0 up to that ceiling.
TPacket TWorld::DrawPacket(TSession& session, int side) {
    TPacket packet;
    packet.code = kCodes[rng_.Below(std::size(kCodes))];
    packet.sequence = static_cast<std::uint32_t>(session.side[side].sent[packet.code].size());
    packet.check = PacketCheck(session.id, side, packet.code, packet.sequence);
    const std::uint64_t kind = rng_.Below(100);
    const std::uint64_t largest = kind < 60 ? 64 : kind < 90 ? 4096 : kind < 99 ? 65536 : 300000;
    packet.size = static_cast<std::uint32_t>(rng_.Below(largest + 1));
    packet.need_okay = rng_.Chance(500);
    return packet;
}

// Picks one side that holds a handle, was granted and has not ended, and sends a drawn packet on
// it. The packet is recorded in sent before it is handed to SendPacket.
void TWorld::SendOnSession() {
    std::vector<std::pair<TSession*, int>> open;
    for (auto& [id, session] : sessions_) {
        for (int side = 0; side < 2; ++side) {
            const TSide& own = session.side[side];
            if (own.known && own.granted && !own.ended) open.push_back({&session, side});
        }
    }
    if (open.empty()) return;
    auto [session, side] = open[rng_.Below(open.size())];
    TSide& own = session->side[side];
    const TPacket packet = DrawPacket(*session, side);
    Log("node" + std::to_string(own.node) + " SendPacket h" + std::to_string(own.handle) + " code " +
        std::to_string(packet.code) + " #" + std::to_string(packet.sequence) + " " + std::to_string(packet.size) +
        " bytes" + (packet.need_okay ? " okay" : ""));
    own.sent[packet.code].push_back(packet);
    if (!SendPacket(*nodes_[static_cast<std::size_t>(own.node)].library, own.handle, packet))
        return Fail("SendPacket refused a packet on an open session");
    ++stats_.packets_sent;
}

// close_at keeps the time of the session's first close only. The facade must report the closing
// event before CloseSession returns: own.ended has to be set by then, or the run fails.
void TWorld::CloseOneSide() {
    std::vector<std::pair<TSession*, int>> live;
    for (auto& [id, session] : sessions_) {
        for (int side = 0; side < 2; ++side) {
            if (session.side[side].known && !session.side[side].ended) live.push_back({&session, side});
        }
    }
    if (live.empty()) return;
    auto [session, side] = live[rng_.Below(live.size())];
    TSide& own = session->side[side];
    Log("node" + std::to_string(own.node) + " CloseSession h" + std::to_string(own.handle) + " sim" +
        std::to_string(session->id));
    own.closing = true;
    if (session->close_at == 0) session->close_at = network_.NowMs();
    ++stats_.closes;
    if (!nodes_[static_cast<std::size_t>(own.node)].library->CloseSession(own.handle))
        return Fail("CloseSession refused a live handle");
    if (!own.ended) Fail("CloseSession returned before the session's closing event");
}

// Runs in three phases. First it steps until every session open on both sides and not faulted has
// its packets delivered and acknowledged. Then it closes each live side one at a time, 1 to 50 ms
// apart. Last, it lingers kLingerMs and requires that no engine holds a pipe and only the
// listeners' sockets remain open.
void TWorld::DrainAndClose() {
    Log("drain");
    auto undelivered = [this]() -> const TSession* {
        for (const auto& [id, session] : sessions_) {
            const bool open = session.side[0].granted && session.side[1].granted && !session.side[0].ended &&
                              !session.side[1].ended;
            if (open && !Faulted(session) && !Delivered(session)) return &session;
        }
        return nullptr;
    };
    // Hostile links (stalls, short reads) can make a large backlog take
    // minutes: the drain fails only when nothing moves at all for a while.
    std::uint64_t idle = 0, waited = 0, last_bytes = network_.BytesReceived();
    while (!Failed() && undelivered() != nullptr) {
        idle = network_.BytesReceived() == last_bytes ? idle + 1 : 0;
        last_bytes = network_.BytesReceived();
        if (idle > kDrainIdleLimitMs || ++waited > kDrainLimitMs)
            return Fail("session sim" + std::to_string(undelivered()->id) + (undelivered()->proxied ? " (proxied)" : "") +
                        ": packets were still not delivered or acknowledged after " + std::to_string(waited / 1000) +
                        " s, nothing received for " + std::to_string(idle / 1000) + " s" + DeliveryGap(*undelivered()));
        Step(false);
    }
    while (!Failed()) {
        std::vector<std::pair<TSession*, int>> live;
        for (auto& [id, session] : sessions_) {
            for (int side = 0; side < 2; ++side) {
                if (session.side[side].known && !session.side[side].ended) live.push_back({&session, side});
            }
        }
        if (live.empty()) break;
        CloseOneSide();
        RunFor(1 + rng_.Below(50));
    }
    RunFor(kLingerMs);
    if (Failed()) return;
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        const CMill& engine = nodes_[n].library->Engine();
        const std::vector<std::uint32_t> pipes = engine.PipeHandles();
        if (pipes.empty()) continue;
        std::string states;
        for (std::uint32_t handle : pipes) {
            const CPipe& pipe = *engine.FindPipe(handle);
            states += " " + std::to_string(pipe.GetState()) + (pipe.IsInbound() ? " inbound" : "");
        }
        return Fail("node" + std::to_string(n) + " still holds " + std::to_string(pipes.size()) +
                    " pipes after every session ended (states" + states + ")");
    }
    // One listening socket per node, plus the proxy's listener when there is a proxy.
    const std::size_t listeners = nodes_.size() + (proxy_ ? 1 : 0);
    if (network_.OpenSockets() != listeners)
        return Fail(std::to_string(network_.OpenSockets() - listeners) + " sockets outlived their sessions");
}

// The warm-up facade is made and destroyed before the heap baseline is taken, so state made once
// per thread does not count as a leak. The network's own record blocks are subtracted from both
// counts.
TRunReport RunSeed(const TRunOptions& options, const std::vector<TKeyPair>& keys) {
    TRunReport report;
    std::thread runner([&] {
        TNetwork network(options.seed, DrawFaults(options.seed));
        { CSockLib warm_up; }  // the thread's message queue and per-thread state, made once
        const long long blocks_before = LiveHeapBlocks() - static_cast<long long>(network.RecordBlocks());
        bool passed = false;
        {
            // The world lives in this inner scope, so it is destroyed before the leak count is
            // taken.
            TWorld world(options, keys, network);
            if (world.Build()) {
                for (std::uint64_t step = 0; step < options.steps && !world.Failed(); ++step) world.Step(true);
                if (!world.Failed()) world.DrainAndClose();
            }
            if (!world.Failed()) world.DestroyNodes();
            passed = !world.Failed();
            report.passed = passed;
            report.failure = world.Failure();
            report.failed_step = world.FailedStep();
            if (!passed) report.last_events = world.LastEvents();
            report.digest = world.Digest();
            report.stats = world.Stats();
            report.stats.faulted = world.FaultedSessions();
        }
        const long long leaked = LiveHeapBlocks() - static_cast<long long>(network.RecordBlocks()) - blocks_before;
        // A leak is reported only for a run that otherwise passed, so it never replaces an earlier
        // failure.
        if (passed && leaked != 0) {
            report.passed = false;
            report.failure = std::to_string(leaked) + " heap blocks did not return after every node was destroyed";
        }
    });
    runner.join();
    return report;
}

}  // namespace corvex::sim
