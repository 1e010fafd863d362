/*
 * Simulates sockets of one host on a millisecond clock. Each socket is an Endpoint in a
 * handle-ordered map. The socket calls only change endpoint state or queue Segments, and Advance
 * moves time one step at a time to complete connects, move due segments into inboxes and draw
 * resets. Send hands bytes to Transmit, which gives each segment an arrival time no earlier than
 * the last one queued for that receiver, so bytes stay in order. Every random choice comes from
 * faults_rng_ and every walk goes over the map in handle order, so one seed gives one run. The
 * constructor installs the object as the thread's current network and the destructor restores the
 * one before it, so networks on one thread must be destroyed in reverse order of creation.
 */
#include "sim/network.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace corvex::sim {
namespace {

// The network the platform functions of this thread use; each TNetwork links to the one it
// replaced through previous_.
thread_local TNetwork* current = nullptr;

constexpr std::uint32_t kLoopback = 0x7F000001;     // 127.0.0.1
constexpr std::uint32_t kOwnAddress = 0x0A000001;   // 10.0.0.1
// Cap on the bytes one drawn short read takes.
constexpr std::uint32_t kShortReadMax = 1;
constexpr std::uint64_t kStallMinMs = 200;
constexpr std::uint64_t kStallMaxMs = 3000;

// Addresses a listener can be reached on: the any-address 0, all of 127.x.x.x, and the host's own
// address; Bind and CompleteConnect both use this test.
bool IsLocal(std::uint32_t address) { return address == 0 || address >> 24 == 127 || address == kOwnAddress; }

// Some runs start just before the 32-bit tick counter wraps, so every deadline
// of the engine is also tried across the wrap.
std::uint64_t StartTime(TRng& rng) {
    // On a drawn chance, start between 1000 and 20000 ms before 2^32, so Tick wraps to 0 early in
    // the run: a draw of 5000 gives now_ = 4294962296 and the wrap after 5000 ms. Otherwise start
    // anywhere from 1000 ms up to 2^31, well clear of the wrap.
    if (rng.Chance(250)) return (std::uint64_t{1} << 32) - rng.Between(1000, 20000);
    return rng.Between(1000, std::uint64_t{1} << 31);
}

}  // namespace

// Three streams come from one seed (seed 4 gives 12 for the start time, 13 for faults, 14 for
// secure bytes), so fault draws never shift the start time or the secure bytes.
TNetwork::TNetwork(std::uint64_t seed, const TFaults& faults)
    : faults_(faults), faults_rng_(seed * 3 + 1), secure_(seed * 3 + 2), previous_(current) {
    TRng start(seed * 3);
    now_ = StartTime(start);
    current = this;
}

TNetwork::~TNetwork() { current = previous_; }

TNetwork& TNetwork::Current() {
    if (current == nullptr) {
        std::fputs("simulated platform used with no simulated network installed\n", stderr);
        std::abort();
    }
    return *current;
}

TNetwork::Endpoint* TNetwork::Find(SocketHandle socket) {
    auto found = sockets_.find(socket);
    return found == sockets_.end() ? nullptr : &found->second;
}

const TNetwork::Endpoint* TNetwork::Find(SocketHandle socket) const {
    auto found = sockets_.find(socket);
    return found == sockets_.end() ? nullptr : &found->second;
}

bool TNetwork::Faulted(SocketHandle socket) const {
    return faulted_.count(socket) != 0;
}

std::uint16_t TNetwork::LocalPort(SocketHandle socket) const {
    const Endpoint* endpoint = Find(socket);
    return endpoint == nullptr ? 0 : endpoint->local_port;
}

void TNetwork::SetWholeReads(SocketHandle socket, bool whole) {
    if (Endpoint* endpoint = Find(socket)) endpoint->whole_reads = whole;
}

SocketHandle TNetwork::PeerOf(SocketHandle socket) const {
    const Endpoint* endpoint = Find(socket);
    return endpoint == nullptr ? platform::kNoSocket : endpoint->peer;
}

// --- time ---

void TNetwork::Advance(std::uint32_t milliseconds) {
    // One step per millisecond rather than one jump, so every connect, arrival and reset falls on
    // its own millisecond; the cost grows with the length of the advance.
    for (std::uint32_t i = 0; i < milliseconds; ++i) StepOneMillisecond();
}

// Connects complete first, arrivals move next and resets are drawn last, so a reset drawn in this
// step also clears bytes that arrived in it.
void TNetwork::StepOneMillisecond() {
    ++now_;
    for (auto& [handle, endpoint] : sockets_) {
        // CompleteConnect may add the accepted endpoint to sockets_ while this loop runs, which
        // std::map allows without invalidating the loop's iterator.
        if (endpoint.stage == Stage::Connecting && endpoint.connect_at <= now_) CompleteConnect(handle, endpoint);
    }
    for (auto& entry : sockets_) ArriveDue(entry.second);
    DrawResets();
}

void TNetwork::ArriveDue(Endpoint& endpoint) {
    // Segments of one receiver are queued with non-decreasing arrive_at, so stopping at the first
    // one not yet due keeps byte order; an empty fin segment only marks the end of the stream.
    while (!endpoint.incoming.empty() && endpoint.incoming.front().arrive_at <= now_) {
        Segment& segment = endpoint.incoming.front();
        endpoint.inbox.insert(endpoint.inbox.end(), segment.bytes.begin(), segment.bytes.end());
        endpoint.incoming_bytes -= segment.bytes.size();
        if (segment.fin) endpoint.fin_arrived = true;
        endpoint.incoming.pop_front();
    }
}

void TNetwork::DrawResets() {
    if (faults_.reset_per_million_ms == 0) return;
    for (auto& [handle, endpoint] : sockets_) {
        // Each pair once: from its lower handle.
        if (endpoint.stage != Stage::Connected || endpoint.reset || endpoint.peer < handle) continue;
        // With reset_per_million_ms = 20, each connected pair is reset with a chance of 20 in
        // 1,000,000 per millisecond, drawn in handle order so the run repeats.
        if (faults_rng_.Below(1'000'000) < faults_.reset_per_million_ms) ResetPair(handle);
    }
}

// --- connections ---

void TNetwork::CompleteConnect(SocketHandle socket, Endpoint& endpoint) {
    // Scans every listener; when several match the port, the one with the highest handle wins
    // because later matches overwrite earlier ones.
    SocketHandle listener = platform::kNoSocket;
    for (auto& [handle, other] : sockets_) {
        if (other.stage == Stage::Listening && other.local_port == endpoint.peer_port &&
            IsLocal(endpoint.peer_address)) {
            listener = handle;
        }
    }
    Endpoint* listening = Find(listener);
    // A refusal because nobody listens or the backlog is full is not marked faulted; only the
    // drawn refusal below is, so a test can tell the two apart.
    bool refused = listening == nullptr || listening->accept_queue.size() >= listening->backlog;
    if (!refused && faults_rng_.Chance(faults_.refuse_per_mille)) {
        refused = true;
        faulted_.insert(socket);
    }
    if (refused) {
        endpoint.stage = Stage::Failed;
        endpoint.pending_error = platform::kSocketConnectionRefused;
        return;
    }
    // Made here, so later lookups of endpoint stay valid (std::map keeps nodes).
    SocketHandle accepted = next_handle_++;
    Endpoint& server = sockets_[accepted];
    server.stage = Stage::Connected;
    server.local_address = kLoopback;
    server.local_port = listening->local_port;
    server.peer_address = kLoopback;
    server.peer_port = endpoint.local_port;
    server.peer = socket;
    server.last_arrival = now_;
    endpoint.stage = Stage::Connected;
    endpoint.peer = accepted;
    endpoint.last_arrival = now_;
    // The server end waits in the listener's queue until Accept hands it out; Close resets and
    // erases any still queued there.
    listening->accept_queue.push_back(accepted);
}

void TNetwork::ResetPair(SocketHandle socket) {
    Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr) return;
    const SocketHandle other = endpoint->peer;
    // Both ends are treated alike; unread and in-flight bytes are dropped, so the next Receive on
    // either end reports the reset at once.
    for (SocketHandle side_handle : {socket, other}) {
        // Marked also when that end is already closed: its session still ends
        // because of this reset (a proxy passes it on to such an end).
        if (side_handle != platform::kNoSocket) faulted_.insert(side_handle);
        Endpoint* side = Find(side_handle);
        if (side == nullptr) continue;
        side->reset = true;
        side->pending_error = platform::kSocketConnectionReset;
        side->inbox.clear();
        side->incoming.clear();
        side->incoming_bytes = 0;
    }
}

void TNetwork::Reset(SocketHandle socket) {
    // Only a connected pair is reset; a call on a listening, connecting or failed socket does
    // nothing.
    if (Endpoint* endpoint = Find(socket); endpoint != nullptr && endpoint->stage == Stage::Connected)
        ResetPair(socket);
}

std::size_t TNetwork::Outstanding(const Endpoint& sender) const {
    const Endpoint* receiver = Find(sender.peer);
    // Counts bytes still in flight as well as those arrived but unread.
    return receiver == nullptr ? 0 : receiver->inbox.size() + receiver->incoming_bytes;
}

std::size_t TNetwork::Room(const Endpoint& sender) const {
    const Endpoint* receiver = Find(sender.peer);
    if (receiver == nullptr) return sender.send_buffer;  // the bytes go nowhere
    // Both buffers together bound what may be unread: with both at 65536 the capacity is 131072,
    // and 100000 bytes held leave 31072 of room.
    const std::size_t held = receiver->inbox.size() + receiver->incoming_bytes;
    const std::size_t capacity = sender.send_buffer + receiver->receive_buffer;
    return held >= capacity ? 0 : capacity - held;
}

void TNetwork::Transmit(Endpoint& sender, std::vector<std::uint8_t> bytes, bool fin) {
    Endpoint* receiver = Find(sender.peer);
    // Bytes to a closed or reset peer are dropped, while Send still reports them as sent.
    if (receiver == nullptr || receiver->reset) return;
    std::uint64_t delay = faults_rng_.Below(faults_.max_delay_ms + 1);
    if (faults_rng_.Chance(faults_.stall_per_mille)) delay += faults_rng_.Between(kStallMinMs, kStallMaxMs);
    // Keeps arrivals in order: if an earlier segment arrives at 105 and this one, sent at 101 with
    // no delay, would arrive at 101, it arrives at 105 instead.
    const std::uint64_t arrive_at = std::max(now_ + delay, receiver->last_arrival);
    receiver->last_arrival = arrive_at;
    receiver->incoming_bytes += bytes.size();
    receiver->incoming.push_back({arrive_at, std::move(bytes), fin});
}

// --- the socket layer ---

SocketHandle TNetwork::Create() {
    // Handles start at 100 and only grow, so none is reused; operator[] below inserts a Fresh
    // endpoint with no port.
    last_created_ = next_handle_++;
    sockets_[last_created_];
    return last_created_;
}

void TNetwork::Close(SocketHandle socket) {
    Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr) return;
    // A close of a connected socket sends a fin queued after the bytes already sent, unless
    // Shutdown already sent one or the pair was reset.
    if (endpoint->stage == Stage::Connected && !endpoint->shut && !endpoint->reset) Transmit(*endpoint, {}, true);
    for (SocketHandle waiting : endpoint->accept_queue) {
        // Connections nobody accepted are reset, as a closed listener does.
        ResetPair(waiting);
        sockets_.erase(waiting);
    }
    // The peer keeps this handle as its peer; later sends from it go nowhere, and Room then
    // reports only the peer's own send buffer.
    sockets_.erase(socket);
}

std::int32_t TNetwork::SetBuffer(SocketHandle socket, bool send, std::int32_t bytes) {
    Endpoint* endpoint = Find(socket);
    // Zero or negative sizes are refused; buffers may change at any stage, and Room reads them on
    // each send.
    if (endpoint == nullptr || bytes <= 0) return platform::kSocketInvalidArgument;
    (send ? endpoint->send_buffer : endpoint->receive_buffer) = static_cast<std::size_t>(bytes);
    return 0;
}

bool TNetwork::PortTaken(std::uint16_t port) const {
    return std::any_of(sockets_.begin(), sockets_.end(),
                       [port](const auto& entry) { return entry.second.local_port == port; });
}

std::uint16_t TNetwork::FreePort() {
    while (PortTaken(next_port_)) ++next_port_;
    return next_port_++;
}

std::int32_t TNetwork::Bind(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    Endpoint* endpoint = Find(socket);
    // A socket that already has a port counts as bound, whether Bind, Listen or Connect gave it.
    if (endpoint == nullptr || endpoint->local_port != 0) return platform::kSocketInvalidArgument;
    if (!IsLocal(address)) return platform::kSocketAddressNotAvailable;
    if (port != 0 && PortTaken(port)) return platform::kSocketAddressInUse;
    endpoint->local_address = address;
    // Port 0 asks for a free port.
    endpoint->local_port = port != 0 ? port : FreePort();
    return 0;
}

std::int32_t TNetwork::Listen(SocketHandle socket, int backlog) {
    Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr || endpoint->stage != Stage::Fresh) return platform::kSocketInvalidArgument;
    if (endpoint->local_port == 0) endpoint->local_port = FreePort();
    endpoint->stage = Stage::Listening;
    // A backlog below 1 is raised to 1, so a listener always queues at least one connection.
    endpoint->backlog = static_cast<std::size_t>(std::max(backlog, 1));
    return 0;
}

std::int32_t TNetwork::Accept(SocketHandle listener, SocketHandle& out) {
    out = platform::kNoSocket;
    Endpoint* endpoint = Find(listener);
    if (endpoint == nullptr || endpoint->stage != Stage::Listening) return platform::kSocketInvalidArgument;
    // Server ends come out in the order their connects completed.
    if (endpoint->accept_queue.empty()) return platform::kSocketWouldBlock;
    out = endpoint->accept_queue.front();
    endpoint->accept_queue.pop_front();
    return 0;
}

std::int32_t TNetwork::Connect(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr || endpoint->stage != Stage::Fresh) return platform::kSocketInvalidArgument;
    if (endpoint->local_port == 0) endpoint->local_port = FreePort();
    if (endpoint->local_address == 0) endpoint->local_address = kLoopback;
    endpoint->stage = Stage::Connecting;
    endpoint->peer_address = address;
    endpoint->peer_port = port;
    // Connect never completes at once: with max_delay_ms = 5 and now_ = 1000, it completes in the
    // step where now_ reaches a drawn value from 1001 to 1006, and the caller learns the outcome
    // through Readiness and PendingError.
    endpoint->connect_at = now_ + 1 + faults_rng_.Below(faults_.max_delay_ms + 1);
    return platform::kSocketWouldBlock;
}

std::int32_t TNetwork::Send(SocketHandle socket, const void* bytes, std::size_t count, std::size_t& done) {
    done = 0;
    Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr) return platform::kSocketInvalidArgument;
    // The reset check comes before the stage check, so a send on a reset pair gives
    // kSocketConnectionReset rather than an invalid-argument error.
    if (endpoint->reset) return platform::kSocketConnectionReset;
    if (endpoint->stage != Stage::Connected || endpoint->shut) return platform::kSocketInvalidArgument;
    std::size_t accepted = std::min(count, Room(*endpoint));
    // A send of zero bytes succeeds with done = 0; otherwise no room means would-block, never a
    // send of zero bytes.
    if (accepted == 0) return count == 0 ? 0 : platform::kSocketWouldBlock;
    // A real stack takes a send in part only when its buffer is already partly
    // taken; a message into an idle connection goes whole.
    if (Outstanding(*endpoint) > 0 && faults_rng_.Chance(faults_.partial_write_per_mille))
        accepted = faults_rng_.Between(1, accepted);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    Transmit(*endpoint, std::vector<std::uint8_t>(first, first + accepted), false);
    done = accepted;
    return 0;
}

std::int32_t TNetwork::Receive(SocketHandle socket, void* bytes, std::size_t count, std::size_t& done) {
    done = 0;
    Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr) return platform::kSocketInvalidArgument;
    // With nothing to read, a reset wins over end of stream. A fin that arrived, or this end's own
    // Shutdown, reads as end of stream (0 with done = 0). A connected socket otherwise would
    // block.
    if (endpoint->inbox.empty()) {
        if (endpoint->reset) return platform::kSocketConnectionReset;
        if (endpoint->fin_arrived || endpoint->shut) return 0;
        return endpoint->stage == Stage::Connected ? platform::kSocketWouldBlock : platform::kSocketInvalidArgument;
    }
    std::size_t taken = std::min(count, endpoint->inbox.size());
    // whole_reads turns off the drawn one-byte reads for this socket only.
    if (!endpoint->whole_reads && faults_rng_.Chance(faults_.short_read_per_mille)) taken = std::min<std::size_t>(taken, kShortReadMax);
    std::copy_n(endpoint->inbox.begin(), taken, static_cast<std::uint8_t*>(bytes));
    endpoint->inbox.erase(endpoint->inbox.begin(), endpoint->inbox.begin() + static_cast<std::ptrdiff_t>(taken));
    done = taken;
    bytes_received_ += taken;
    return 0;
}

std::int32_t TNetwork::BytesWaiting(SocketHandle socket, std::size_t& count) {
    count = 0;
    Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr) return platform::kSocketInvalidArgument;
    // Bytes left to read are reported before a reset is; bytes in flight are not counted.
    if (endpoint->inbox.empty() && endpoint->reset) return platform::kSocketConnectionReset;
    count = endpoint->inbox.size();
    return 0;
}

std::int32_t TNetwork::Shutdown(SocketHandle socket) {
    Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr || endpoint->stage != Stage::Connected) return platform::kSocketInvalidArgument;
    // A second Shutdown sends no second fin; shut also stops sends and write readiness on this
    // end.
    if (!endpoint->shut && !endpoint->reset) Transmit(*endpoint, {}, true);
    endpoint->shut = true;
    return 0;
}

std::int32_t TNetwork::PeerAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    const Endpoint* endpoint = Find(socket);
    // A server end made by CompleteConnect reports the loopback address and the client's port.
    if (endpoint == nullptr || endpoint->stage != Stage::Connected) return platform::kSocketInvalidArgument;
    address = endpoint->peer_address;
    port = endpoint->peer_port;
    return 0;
}

std::int32_t TNetwork::LocalAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    const Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr) return platform::kSocketInvalidArgument;
    address = endpoint->local_address;
    port = endpoint->local_port;
    return 0;
}

std::int32_t TNetwork::PendingError(SocketHandle socket) {
    const Endpoint* endpoint = Find(socket);
    // 0 until a connect fails or the pair is reset.
    return endpoint == nullptr ? platform::kSocketInvalidArgument : endpoint->pending_error;
}

std::uint8_t TNetwork::Readiness(SocketHandle socket, std::uint8_t interest) const {
    const Endpoint* endpoint = Find(socket);
    if (endpoint == nullptr) return 0;
    switch (endpoint->stage) {
        case Stage::Listening:
            // A listener with queued connections is readable, if read was asked for.
            return endpoint->accept_queue.empty() ? 0 : (interest & platform::kReadyRead);
        case Stage::Failed:
            // A failed connect is never reported as writable.
            return (interest & platform::kReadyFailed) ? platform::kReadyFailed : platform::kReadyRead;
        case Stage::Connected: {
            // A close or reset is reported as readable whatever the interest, as a hang-up is.
            const bool ended = endpoint->reset || endpoint->fin_arrived;
            std::uint8_t ready = 0;
            if (!endpoint->inbox.empty() || ended) ready |= platform::kReadyRead;
            if (!endpoint->reset && !endpoint->shut && Room(*endpoint) > 0) ready |= platform::kReadyWrite;
            // The read bit is kept for an ended connection even when only write was asked: with
            // interest kReadyWrite and a reset, the result is kReadyRead.
            return static_cast<std::uint8_t>(ready & (interest | (ended ? platform::kReadyRead : 0)));
        }
        default:
            // Fresh and Connecting sockets report nothing, so a connect in progress is neither
            // writable nor failed until its step comes.
            return 0;
    }
}

}  // namespace corvex::sim
