// The world's events and invariants: what each facade event must agree with.
#include <algorithm>
#include <set>

#include "sim/ticker.h"
#include "sim/world.h"

namespace corvex::sim {
namespace {

// Log keeps only the newest 60 entries for a failure report; the digest still folds in every
// entry, including those dropped from here.
constexpr std::size_t kEventsKept = 60;
// A handshake ends (granted, refused or timed out after 30 s) well within this.
constexpr std::uint64_t kHandshakeLimitMs = 40000;
// After one host closes, the other side hears of it within this (the closer
// lingers 456 + 55 ms; stalls add up to 3 s per segment).
constexpr std::uint64_t kCloseHeardMs = 15000;
// The codes a session hit by a drawn network fault may end with.
// (21: the opener's leg to a proxy failed.)
const std::set<std::int32_t> kFaultCodes = {0, 11, 12, 21, 22, 23, platform::kSocketConnectionReset};

// Truncates each UTF-16 unit to one char, so only ASCII text such as sim42 survives intact; used
// for log lines and for parsing the protocol name.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

}  // namespace

// The world's generator is seeded from the run's seed XORed with a fixed constant, so its draws
// depend on the seed alone and repeat for the same seed.
TWorld::TWorld(const TRunOptions& options, const std::vector<TKeyPair>& keys, TNetwork& network)
    : options_(options), keys_(keys), network_(network), rng_(options.seed ^ 0x5CE7A21005EEDull) {}

TWorld::~TWorld() = default;

// Each entry gets the step count as a prefix, then each of its bytes is folded into digest_ as
// 64-bit FNV-1a (xor, then multiply by the prime); equal digests mean the same events logged at
// the same steps, barring collisions.
void TWorld::Log(const std::string& line) {
    std::string entry = "t+" + std::to_string(step_) + " " + line;
    for (unsigned char c : entry) digest_ = (digest_ ^ c) * 0x100000001B3ull;
    events_.push_back(std::move(entry));
    if (events_.size() > kEventsKept) events_.pop_front();
}

void TWorld::Fail(const std::string& invariant) {
    if (!failure_.empty()) return;  // the first broken invariant is the one to report
    failure_ = invariant;
    failed_step_ = step_;
    Log("FAILED: " + invariant);
}

// Routes the node's library callbacks into the world with the node index captured. SessionOpen is
// checked as a grant on the opener's side 0 and SessionInvoked as one on the accepter's side 1.
// The rejection and close events all go to OnEnded with their event name.
void TWorld::Connect(int node) {
    CSockLib& library = *nodes_[node].library;
    library.OnSessionRequest = [this, node](CSockLib&, TSessionHandle handle, const std::u16string& protocol,
                                            const std::u16string& username, std::u16string& password,
                                            bool& accept) { OnRequest(node, handle, protocol, username, password, accept); };
    library.OnSessionOpen = [this, node](CSockLib&, TSessionHandle handle) { OnGranted(node, handle, 0); };
    library.OnSessionInvoked = [this, node](CSockLib&, TSessionHandle handle) { OnGranted(node, handle, 1); };
    library.OnSessionRejected = [this, node](CSockLib&, TSessionHandle handle, std::int32_t code) {
        OnEnded(node, handle, code, "SessionRejected");
    };
    library.OnInvocationRejected = [this, node](CSockLib&, TSessionHandle handle, std::int32_t code) {
        OnEnded(node, handle, code, "InvocationRejected");
    };
    library.OnSessionClosed = [this, node](CSockLib&, TSessionHandle handle, std::int32_t code) {
        OnEnded(node, handle, code, "SessionClosed");
    };
    library.OnPacketReceived = [this, node](CSockLib&, TSessionHandle handle, std::int32_t code) {
        OnReceived(node, handle, code);
    };
    library.OnPacketSent = [this, node](CSockLib&, TSessionHandle handle, std::int32_t code) {
        OnOkay(node, handle, code);
    };
}

// On a miss it returns nullptr and leaves *side untouched, so callers initialise side first; the
// pointer stays valid because std::map elements do not move.
TSession* TWorld::SessionOf(int node, TSessionHandle handle, int* side) {
    auto found = nodes_[node].handles.find(handle);
    if (found == nodes_[node].handles.end()) return nullptr;
    *side = found->second.second;
    return &sessions_.at(found->second.first);
}

// Erasing the handle removes it from the set CheckRecords expects the library to hold and makes
// any later event naming it fail in SessionOf; known=false drops the side from CheckProgress.
void TWorld::Forget(TSession& session, int side) {
    TSide& own = session.side[side];
    nodes_[own.node].handles.erase(own.handle);
    own.known = false;
}

void TWorld::OnRequest(int node, TSessionHandle handle, const std::u16string& protocol,
                       const std::u16string& username, std::u16string& password, bool& accept) {
    Log("node" + std::to_string(node) + " SessionRequest h" + std::to_string(handle) + " " + Narrow(protocol));
    const std::string text = Narrow(protocol);
    // Parses the session id from a protocol named simN: sim42 gives 42. A name without the sim
    // prefix gives 0, which the lookup below then fails on unless a session holds id 0.
    const std::uint32_t id = text.rfind("sim", 0) == 0 ? static_cast<std::uint32_t>(std::stoul(text.substr(3))) : 0;
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return Fail("a session request names no session that was opened: " + text);
    TSession& session = found->second;
    TSide& accepter = session.side[1];
    if (accepter.node != node) return Fail("session " + text + " was requested on the wrong node");
    // A nonzero handle means an earlier request already claimed this accepter side.
    if (accepter.handle != 0) return Fail("session " + text + " was requested twice");
    if (username != session.username) return Fail("session " + text + " arrived with another user name");
    if (session.plan != TPlan::Accept && session.plan != TPlan::WrongPassword && session.plan != TPlan::Refuse)
        return Fail("session " + text + " reached a host although its connect was to fail");
    accepter.handle = handle;
    // A refused request records the handle but never enters handles: accept stays false, and
    // ended=true with known=false keeps CheckProgress from waiting on this side.
    if (session.plan == TPlan::Refuse) {
        accepter.ended = true;  // the record is dropped now; no event may follow
        return;
    }
    accepter.known = true;
    // Maps the library's handle to (session id, side 1) so later events on this node resolve to
    // the accepter.
    nodes_[node].handles[handle] = {id, 1};
    accept = true;
    password = session.host_password;
}

// expected_side is 0 for SessionOpen and 1 for SessionInvoked. Only plan Accept may grant, and
// stats_.granted counts each session once, on its opener side.
void TWorld::OnGranted(int node, TSessionHandle handle, int expected_side) {
    Log("node" + std::to_string(node) + (expected_side == 0 ? " SessionOpen h" : " SessionInvoked h") +
        std::to_string(handle));
    int side = 0;
    TSession* session = SessionOf(node, handle, &side);
    if (session == nullptr) return Fail("a grant names no live record");
    if (side != expected_side) return Fail("a grant event came on the wrong side");
    TSide& own = session->side[side];
    if (own.granted || own.ended) return Fail("a session was granted twice or after it ended");
    if (session->plan != TPlan::Accept) return Fail("a session was granted that the host did not let in");
    own.granted = true;
    if (side == 0) ++stats_.granted;
}

void TWorld::OnEnded(int node, TSessionHandle handle, std::int32_t code, const char* event) {
    int side = 0;
    TSession* session = SessionOf(node, handle, &side);
    Log("node" + std::to_string(node) + " " + event + " h" + std::to_string(handle) + " code " +
        std::to_string(code) + (session ? " sim" + std::to_string(session->id) : std::string()));
    if (session == nullptr) return Fail(std::string(event) + " names no live record");
    TSide& own = session->side[side];
    if (own.ended) return Fail("a session side ended twice");
    const bool closed_event = std::string(event) == "SessionClosed";
    // A granted side must end with SessionClosed and an ungranted one with a rejection, so
    // SessionClosed on a side never granted fails here.
    if (closed_event != own.granted) return Fail(std::string(event) + " does not match the session's state");
    if (side == 0 && std::string(event) == "InvocationRejected") return Fail("the opener got InvocationRejected");
    if (side == 1 && std::string(event) == "SessionRejected") return Fail("the accepter got SessionRejected");
    own.ended = true;
    own.end_code = code;
    // close_at keeps the time of the first end on either side; CheckProgress then gives the other
    // side kCloseHeardMs to hear of it.
    if (session->close_at == 0) session->close_at = network_.NowMs();
    Forget(*session, side);
    if (const std::string problem = EndCodeProblem(*session, side, code); !problem.empty())
        Fail("session sim" + std::to_string(session->id) + ": " + problem);
}

bool TWorld::Faulted(const TSession& session) const {
    // A drawn reset marks both ends of the pair, a drawn refusal the opener's.
    return network_.Faulted(session.socket);
}

// Checks go by precedence: the side's own CloseSession (code 1), then a network fault (any of
// kFaultCodes), then a refused tunnel for a proxied opener (21), then the peer's close (0), and
// only then the plan. For example, an Accept opener still ungranted 30 000 ms after opened_at must
// end with 12.
std::string TWorld::EndCodeProblem(const TSession& session, int side, std::int32_t code) const {
    const TSide& own = session.side[side];
    const TSide& other = session.side[1 - side];
    auto expect = [code](std::int32_t wanted, const char* why) {
        return code == wanted ? std::string()
                              : std::string(why) + ": ended with " + std::to_string(code) + ", expected " +
                                    std::to_string(wanted);
    };
    if (own.closing) return expect(1, "own CloseSession");
    if (Faulted(session))
        return kFaultCodes.count(code) ? std::string() : "after a network fault: unexpected code " + std::to_string(code);
    if (side == 0 && session.proxied && (session.plan == TPlan::NoListener || proxy_->Refused(session.socket)))
        return expect(21, "the proxy refused the tunnel");
    // The peer's bytes sent before its close are still read first: a password
    // answer that was already on its way fails the sign-in before the close is seen.
    if (other.closing && !(session.plan == TPlan::WrongPassword && code == 22))
        return expect(0, "the peer's host closed");
    switch (session.plan) {
        case TPlan::NoListener:
            return expect(11, "connect to a port nobody listens on");
        case TPlan::Refuse:
            return expect(23, "the host refused the request");
        case TPlan::WrongPassword:
            return expect(22, "wrong password");
        case TPlan::Accept:
            // NowMs is read when the end event arrives, so an ungranted end 29 999 ms after
            // opening gets no code-12 allowance and falls through to the problem below.
            if (!own.granted && network_.NowMs() - session.opened_at >= 30000) return expect(12, "handshake too slow");
            return "a session the host accepted ended with " + std::to_string(code) + " and nobody closed it";
    }
    return "unknown plan";
}

// Packets of one code must arrive in the order sent: with own.received[code] at 3, the arrival is
// compared against the sender's fourth packet of that code. The count advances only after
// ReadAndCompare finds no difference.
void TWorld::OnReceived(int node, TSessionHandle handle, std::int32_t code) {
    int side = 0;
    TSession* session = SessionOf(node, handle, &side);
    if (session == nullptr) return Fail("a packet arrived for no live record");
    TSide& own = session->side[side];
    TSide& sender = session->side[1 - side];
    Log("node" + std::to_string(node) + " PacketReceived h" + std::to_string(handle) + " code " +
        std::to_string(code) + " #" + std::to_string(own.received[code]));
    if (!own.granted || own.ended) return Fail("a packet arrived on a session that is not open");
    const std::vector<TPacket>& sent = sender.sent[code];
    const std::uint32_t index = own.received[code];
    if (index >= sent.size()) return Fail("a packet of code " + std::to_string(code) + " arrived that was never sent");
    const std::string problem = ReadAndCompare(*nodes_[node].library, handle, sent[index]);
    if (!problem.empty()) return Fail("code " + std::to_string(code) + ": " + problem);
    ++own.received[code];
    ++stats_.packets_delivered;
    stats_.bytes_delivered += sent[index].size;
}

// Matches by counting: with okays[code] at 1 and need-okay packets at positions 0 and 2, the
// post-decrement passes position 0 (wanted goes 1 to 0) and answers position 2. The peer must
// already hold more than that packet's sequence.
void TWorld::OnOkay(int node, TSessionHandle handle, std::int32_t code) {
    int side = 0;
    TSession* session = SessionOf(node, handle, &side);
    if (session == nullptr) return Fail("an okay arrived for no live record");
    TSide& own = session->side[side];
    const TSide& peer = session->side[1 - side];
    Log("node" + std::to_string(node) + " PacketSent h" + std::to_string(handle) + " code " + std::to_string(code));
    if (!own.granted || own.ended) return Fail("an okay arrived on a session that is not open");
    // The n-th okay of a code answers the n-th packet of that code sent with need-okay.
    std::uint32_t wanted = own.okays[code];
    const TPacket* answered = nullptr;
    for (const TPacket& packet : own.sent[code]) {
        if (packet.need_okay && wanted-- == 0) {
            answered = &packet;
            break;
        }
    }
    if (answered == nullptr) return Fail("an okay of code " + std::to_string(code) + " matches no packet sent");
    auto got = peer.received.find(code);
    if (got == peer.received.end() || got->second <= answered->sequence)
        return Fail("an okay arrived for a packet the peer's host has not received");
    ++own.okays[code];
    ++stats_.okays;
}

// Builds diagnostic text of sent, received and okay counts for each side and code. first_missing
// is the received count, which indexes the first packet the peer lacks: with 5 sent and 3 received
// it names packets[3].
std::string TWorld::DeliveryGap(const TSession& session) const {
    std::string gap;
    for (int side = 0; side < 2; ++side) {
        const TSide& own = session.side[side];
        const TSide& peer = session.side[1 - side];
        for (const auto& [code, packets] : own.sent) {
            auto got = peer.received.find(code);
            const auto need = std::count_if(packets.begin(), packets.end(), [](const TPacket& p) { return p.need_okay; });
            auto okays = own.okays.find(code);
            gap += "; side " + std::to_string(side) + " code " + std::to_string(code) + ": sent " +
                   std::to_string(packets.size()) + ", received " +
                   std::to_string(got == peer.received.end() ? 0 : got->second) + ", okays " +
                   std::to_string(okays == own.okays.end() ? 0 : okays->second) + " of " + std::to_string(need);
            const std::size_t first_missing = got == peer.received.end() ? 0 : got->second;
            if (first_missing < packets.size())
                gap += " (the first missing has " + std::to_string(packets[first_missing].size) + " bytes)";
        }
    }
    return gap;
}

// For each code either side sent, the peer's received count must equal the sent count and the
// okays must equal the number of need-okay packets. A code with an empty list skips the received
// check but still needs zero okays.
bool TWorld::Delivered(const TSession& session) const {
    for (int side = 0; side < 2; ++side) {
        const TSide& own = session.side[side];
        const TSide& peer = session.side[1 - side];
        for (const auto& [code, packets] : own.sent) {
            auto got = peer.received.find(code);
            if (!packets.empty() && (got == peer.received.end() || got->second != packets.size())) return false;
            const auto need = static_cast<std::uint32_t>(
                std::count_if(packets.begin(), packets.end(), [](const TPacket& p) { return p.need_okay; }));
            auto okays = own.okays.find(code);
            if (need != (okays == own.okays.end() ? 0 : okays->second)) return false;
        }
    }
    return true;
}

std::uint64_t TWorld::FaultedSessions() const {
    return static_cast<std::uint64_t>(std::count_if(sessions_.begin(), sessions_.end(),
                                                    [this](const auto& entry) { return Faulted(entry.second); }));
}

// Compares each node's sorted live handles with the keys of its handles map, which std::map
// already yields sorted. The first mismatching node ends the check, and the failure reports only
// the two counts.
void TWorld::CheckRecords() {
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        std::vector<TSessionHandle> live = nodes_[n].library->Sessions();
        std::sort(live.begin(), live.end());
        std::vector<TSessionHandle> expected;
        for (const auto& entry : nodes_[n].handles) expected.push_back(entry.first);
        if (live != expected)
            return Fail("node" + std::to_string(n) + " holds " + std::to_string(live.size()) +
                        " session records, the sessions alive need " + std::to_string(expected.size()));
    }
}

// Stops at the first stuck side. For example, with close_at 1000 and now 16 001, 15 001 ms have
// passed, over the 15 000 limit, so a side still alive fails.
void TWorld::CheckProgress() {
    const std::uint64_t now = network_.NowMs();
    for (const auto& [id, session] : sessions_) {
        for (int side = 0; side < 2; ++side) {
            const TSide& own = session.side[side];
            if (!own.known || own.ended) continue;
            if (!own.granted && now - session.opened_at > kHandshakeLimitMs)
                return Fail("session sim" + std::to_string(id) + " side " + std::to_string(side) +
                            " neither finished nor timed out its handshake");
            if (session.close_at != 0 && now - session.close_at > kCloseHeardMs)
                return Fail("session sim" + std::to_string(id) + " side " + std::to_string(side) +
                            " never heard that the other side closed");
        }
    }
}

// The nodes and the proxy are both destroyed before the counts are read, so any ticker or socket
// still counted outlived what made it; both checks run, but Fail keeps only the first.
void TWorld::DestroyNodes() {
    nodes_.clear();
    proxy_.reset();
    if (LiveTickers() != 0) Fail("an engine's ticker outlived its engine");
    if (network_.OpenSockets() != 0)
        Fail(std::to_string(network_.OpenSockets()) + " sockets outlived the engines that made them");
}

}  // namespace corvex::sim
