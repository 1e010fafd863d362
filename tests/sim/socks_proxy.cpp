/*
 * Acts as a SOCKS 4 and SOCKS 5 proxy on the simulated network. A listener accepts clients, and
 * each client is held in a tunnel. The tunnel reads the greeting, an optional login and the
 * connect request, connects to the target, then relays bytes both ways until one side closes or
 * resets. TWorld calls Step once per simulated millisecond; Step accepts, serves each tunnel once
 * and drops tunnels that reached Done. The proxy's own generator, seeded from the run's seed,
 * draws refused connects and split replies, so a seed replays. Clients whose connect was refused
 * or failed are recorded by their own socket (the peer of the accepted one) for Refused.
 */
#include "sim/socks_proxy.h"

#include <algorithm>

namespace corvex::sim {
namespace {

// The largest read per Receive, and the largest chunk per send in Flush.
constexpr std::size_t kRelayChunk = 16384;

// Builds a big-endian port from two bytes; 0x1F and 0x90 give 8080.
std::uint16_t Port16(std::uint8_t high, std::uint8_t low) { return static_cast<std::uint16_t>(high << 8 | low); }

// Dotted quads and "localhost" only: the simulated host has no resolver.
bool ParseAddress(const std::string& text, std::uint32_t& address) {
    if (text == "localhost") {
        address = 0x7F000001;
        return true;
    }
    std::uint32_t value = 0, part = 0;
    int dots = 0, digits = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0 || ++dots > 3) return false;
            value = value << 8 | part;
            part = 0;
            digits = 0;
        } else if (c >= '0' && c <= '9' && ++digits <= 3) {
            part = part * 10 + static_cast<std::uint32_t>(c - '0');
            if (part > 255) return false;
        } else {
            return false;
        }
    }
    if (dots != 3 || digits == 0) return false;
    address = value << 8 | part;
    return true;
}

}  // namespace

// One accepted client. Phase only moves forward. The four queues hold bytes read but not yet
// handled or sent, and the flags record end of stream or an error on each side.
struct TSocksProxy::TTunnel {
    enum class Phase { Greeting, Login, Request, Connecting, Relaying, Done } phase = Phase::Greeting;
    SocketHandle client;
    SocketHandle target = platform::kNoSocket;
    int version = 0;
    std::deque<std::uint8_t> from_client, to_client, from_target, to_target;
    bool client_closed = false, target_closed = false, client_reset = false, target_reset = false;
};

// Listens with backlog 16 from construction on; Port reads back the port the network gave this
// listener.
TSocksProxy::TSocksProxy(TNetwork& network, std::uint64_t seed, std::string username, std::string password,
                         bool split_replies)
    : network_(network),
      rng_(seed ^ 0x50C55ull),
      username_(std::move(username)),
      password_(std::move(password)),
      split_replies_(split_replies) {
    listener_ = network_.Create();
    network_.Listen(listener_, 16);
}

TSocksProxy::~TSocksProxy() {
    for (auto& tunnel : tunnels_) {
        network_.Close(tunnel->client);
        network_.Close(tunnel->target);
    }
    network_.Close(listener_);
}

std::uint16_t TSocksProxy::Port() const { return network_.LocalPort(listener_); }

bool TSocksProxy::Refused(SocketHandle client) const {
    return std::find(refused_.begin(), refused_.end(), client) != refused_.end();
}

// Accepts every pending client and serves each tunnel once. It ends any tunnel that reached Done
// while still holding a client, then drops Done tunnels. Without split replies, the client's reads
// are made whole, so each proxy reply arrives in one piece.
void TSocksProxy::Step() {
    SocketHandle accepted = platform::kNoSocket;
    while (network_.Accept(listener_, accepted) == 0) {
        tunnels_.push_back(std::make_unique<TTunnel>());
        tunnels_.back()->client = accepted;
        if (!split_replies_) network_.SetWholeReads(network_.PeerOf(accepted), true);
    }
    for (auto& tunnel : tunnels_) {
        Serve(*tunnel);
        if (tunnel->phase == TTunnel::Phase::Done && tunnel->client != platform::kNoSocket) End(*tunnel);
    }
    std::erase_if(tunnels_, [](const auto& tunnel) { return tunnel->phase == TTunnel::Phase::Done; });
}

// The order matters. Client bytes are read first so that negotiation sees them, and a connect in
// progress is checked before negotiating. Negotiate repeats while it consumes whole messages, so a
// greeting, login and request that arrived together are handled in one step. Queued replies are
// flushed last.
void TSocksProxy::Serve(TTunnel& tunnel) {
    Read(tunnel.client, tunnel.from_client, tunnel.client_closed, tunnel.client_reset);
    if (tunnel.phase == TTunnel::Phase::Connecting) FinishConnect(tunnel);
    if (tunnel.phase < TTunnel::Phase::Connecting) {
        while (tunnel.phase < TTunnel::Phase::Connecting && Negotiate(tunnel)) {
        }
        if (tunnel.client_closed || tunnel.client_reset) End(tunnel);
    }
    if (tunnel.phase == TTunnel::Phase::Relaying) Relay(tunnel);
    Flush(tunnel.client, tunnel.to_client);
}

// A would-block leaves the flags unchanged, any other error marks a reset, and a zero-byte read
// marks the stream closed.
void TSocksProxy::Read(SocketHandle socket, std::deque<std::uint8_t>& into, bool& closed, bool& reset) {
    if (socket == platform::kNoSocket || closed || reset) return;
    std::uint8_t buffer[kRelayChunk];
    std::size_t done = 0;
    const std::int32_t error = network_.Receive(socket, buffer, sizeof buffer, done);
    if (error == platform::kSocketWouldBlock) return;
    if (error != 0) {
        reset = true;
        return;
    }
    if (done == 0) closed = true;
    into.insert(into.end(), buffer, buffer + done);
}

// Takes one whole message from the client if it has arrived; false while it has not.
bool TSocksProxy::Negotiate(TTunnel& tunnel) {
    std::deque<std::uint8_t>& in = tunnel.from_client;
    auto take = [&in](std::size_t count) {
        std::vector<std::uint8_t> taken(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(count));
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(count));
        return taken;
    };
    if (in.empty()) return false;
    switch (tunnel.phase) {
        case TTunnel::Phase::Greeting: {
            // SOCKS 4 needs at least 9 bytes and a zero ending the user id, searched from offset
            // 8; the message is taken up to and including that zero.
            if (in[0] == 4) {  // 04 01 port(2) address(4) user id 00
                auto end = std::find(in.begin() + std::min<std::ptrdiff_t>(8, static_cast<std::ptrdiff_t>(in.size())),
                                     in.end(), 0);
                if (in.size() < 9 || end == in.end()) return false;
                std::vector<std::uint8_t> m = take(static_cast<std::size_t>(end - in.begin()) + 1);
                tunnel.version = 4;
                StartConnect(tunnel, std::uint32_t{m[4]} << 24 | std::uint32_t{m[5]} << 16 | m[6] << 8 | m[7],
                             Port16(m[2], m[3]));
                return true;
            }
            // Any other first byte is read as a SOCKS 5 greeting: version, method count n, then n
            // methods. Method 0 (no login) is wanted when no username is set, and method 2 (user
            // and password) otherwise. Reply 0xFF refuses and ends the tunnel.
            if (in.size() < 2 || in.size() < 2u + in[1]) return false;
            std::vector<std::uint8_t> m = take(2u + in[1]);
            tunnel.version = 5;
            const std::uint8_t wanted = username_.empty() ? 0x00 : 0x02;
            const bool offered = std::find(m.begin() + 2, m.end(), wanted) != m.end();
            Reply(tunnel, {5, offered ? wanted : std::uint8_t{0xFF}});
            tunnel.phase = !offered ? TTunnel::Phase::Done : wanted == 0 ? TTunnel::Phase::Request : TTunnel::Phase::Login;
            return offered;
        }
        case TTunnel::Phase::Login: {  // 01 ulen user plen password
            // Lengths are checked in stages, so in[2 + ulen] is read only once it exists. A
            // 10-byte user and a 10-byte password make a 23-byte message. Status 0 admits; status
            // 1 refuses and ends the tunnel.
            if (in.size() < 2 || in.size() < 3u + in[1] || in.size() < 3u + in[1] + in[2u + in[1]]) return false;
            std::vector<std::uint8_t> m = take(3u + in[1] + in[2u + in[1]]);
            const std::string user(m.begin() + 2, m.begin() + 2 + m[1]);
            const std::string password(m.begin() + 3 + m[1], m.end());
            const bool good = user == username_ && password == password_;
            Reply(tunnel, {1, good ? std::uint8_t{0} : std::uint8_t{1}});
            tunnel.phase = good ? TTunnel::Phase::Request : TTunnel::Phase::Done;
            return good;
        }
        case TTunnel::Phase::Request: {  // 05 01 00 03 len name port(2), or 05 01 00 01 address(4) port(2)
            if (in.size() < 5) return false;
            // A name request is 7 bytes plus the name, so localhost makes 16, and an IPv4 request
            // is 10. A name that ParseAddress rejects, or any other address type, gets reply code
            // 4.
            const std::size_t length = in[3] == 3 ? 7u + in[4] : 10u;
            if (in.size() < length) return false;
            std::vector<std::uint8_t> m = take(length);
            std::uint32_t address = 0;
            const bool named = m[3] == 3 && ParseAddress(std::string(m.begin() + 5, m.begin() + 5 + m[4]), address);
            if (m[3] == 1) address = std::uint32_t{m[4]} << 24 | std::uint32_t{m[5]} << 16 | m[6] << 8 | m[7];
            if (!named && m[3] != 1) {
                Reply(tunnel, {5, 4, 0, 1, 0, 0, 0, 0, 0, 0});  // host unreachable
                tunnel.phase = TTunnel::Phase::Done;
                return false;
            }
            StartConnect(tunnel, address, Port16(m[length - 2], m[length - 1]));
            return true;
        }
        default:
            return false;
    }
}

// A drawn refusal records the client and answers at once through FinishConnect, without creating a
// target socket.
void TSocksProxy::StartConnect(TTunnel& tunnel, std::uint32_t address, std::uint16_t port) {
    tunnel.phase = TTunnel::Phase::Connecting;
    if (rng_.Chance(refuse_per_mille_)) {
        refused_.push_back(network_.PeerOf(tunnel.client));
        tunnel.target = platform::kNoSocket;
        FinishConnect(tunnel);
        return;
    }
    tunnel.target = network_.Create();
    network_.Connect(tunnel.target, address, port);
}

// Returns while the target is neither failed nor writable. Otherwise it answers in the client's
// version: success (0x5A or 0) or failure (0x5B or 5). A failure records the client once and ends
// the tunnel.
void TSocksProxy::FinishConnect(TTunnel& tunnel) {
    const bool failed = tunnel.target == platform::kNoSocket || network_.PendingError(tunnel.target) != 0;
    const bool connected = !failed && (network_.Readiness(tunnel.target, platform::kReadyWrite) & platform::kReadyWrite);
    if (!failed && !connected) return;
    if (tunnel.version == 4) {
        Reply(tunnel, {0, failed ? std::uint8_t{0x5B} : std::uint8_t{0x5A}, 0, 0, 0, 0, 0, 0});
    } else {
        Reply(tunnel, {5, failed ? std::uint8_t{5} : std::uint8_t{0}, 0, 1, 127, 0, 0, 1, 0, 0});
    }
    tunnel.phase = failed ? TTunnel::Phase::Done : TTunnel::Phase::Relaying;
    if (failed) {
        if (!Refused(network_.PeerOf(tunnel.client))) refused_.push_back(network_.PeerOf(tunnel.client));
        End(tunnel);
    }
}

// With chance 300 per mille, only the first two reply bytes are sent now; the rest waits in
// to_client for the next Flush.
void TSocksProxy::Reply(TTunnel& tunnel, std::vector<std::uint8_t> bytes) {
    const std::size_t before = tunnel.to_client.size();
    tunnel.to_client.insert(tunnel.to_client.end(), bytes.begin(), bytes.end());
    // Some proxies write a reply in two pieces: the first two bytes go now, the
    // rest with the next send, so they travel (and may be read) apart.
    if (split_replies_ && bytes.size() > 2 && rng_.Chance(300)) Flush(tunnel.client, tunnel.to_client, before + 2);
}

// Sends at most limit bytes from the front of pending, in chunks of up to kRelayChunk, and erases
// what was sent. An error, or a send of 0 bytes, stops it with the rest still queued.
void TSocksProxy::Flush(SocketHandle socket, std::deque<std::uint8_t>& pending, std::size_t limit) {
    std::size_t left = std::min(limit, pending.size());
    while (left > 0 && socket != platform::kNoSocket) {
        std::vector<std::uint8_t> chunk(pending.begin(),
                                        pending.begin() + static_cast<std::ptrdiff_t>(std::min(left, kRelayChunk)));
        std::size_t done = 0;
        if (network_.Send(socket, chunk.data(), chunk.size(), done) != 0 || done == 0) return;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
        left -= done;
    }
}

void TSocksProxy::Relay(TTunnel& tunnel) {
    Read(tunnel.target, tunnel.from_target, tunnel.target_closed, tunnel.target_reset);
    // Session bytes through the tunnel are read as any others, short reads
    // included: the first bytes from the target answer the client's first
    // message, which it sent only after it had read the last reply.
    if (!tunnel.from_target.empty()) network_.SetWholeReads(network_.PeerOf(tunnel.client), false);
    tunnel.to_target.insert(tunnel.to_target.end(), tunnel.from_client.begin(), tunnel.from_client.end());
    tunnel.from_client.clear();
    tunnel.to_client.insert(tunnel.to_client.end(), tunnel.from_target.begin(), tunnel.from_target.end());
    tunnel.from_target.clear();
    Flush(tunnel.target, tunnel.to_target);
    Flush(tunnel.client, tunnel.to_client);
    // A reset passes on at once; a close once what came before it is passed on.
    if (tunnel.client_reset || tunnel.target_reset) {
        // The reset goes to the side opposite the one that reset; when both reset, the target is
        // the one reset.
        network_.Reset(tunnel.client_reset ? tunnel.target : tunnel.client);
        End(tunnel);
    } else if ((tunnel.client_closed && tunnel.to_target.empty()) || (tunnel.target_closed && tunnel.to_client.empty())) {
        End(tunnel);
    }
}

// Flushes what it can of the client's queued replies before closing both sockets; clearing the
// handles keeps Step from ending this tunnel a second time.
void TSocksProxy::End(TTunnel& tunnel) {
    Flush(tunnel.client, tunnel.to_client);
    network_.Close(tunnel.client);
    network_.Close(tunnel.target);
    tunnel.client = tunnel.target = platform::kNoSocket;
    tunnel.phase = TTunnel::Phase::Done;
}

}  // namespace corvex::sim
