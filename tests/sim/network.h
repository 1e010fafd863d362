// TNetwork: a simulated IPv4 network and clock on which whole engines run in
// one thread. The simulated build of the platform layer (sockets, poller,
// ticks, performance counter, secure random bytes, local time) reads this
// object instead of the operating system, so a run is decided by its seed.
//
// What it models: one host (127.0.0.1 and 10.0.0.1), listening sockets with a
// backlog, non-blocking connects that complete or are refused after a delay,
// and byte streams with delays, stalls, partial writes, short (one-byte)
// reads and resets, each drawn from the seed with the chances in TFaults.
// Bytes of one direction arrive in order and whole unless the connection is
// reset; a close reaches the peer after the bytes sent before it.
//
// Thread: one network per thread (Install makes it the thread's current one);
// the platform functions of that thread use it. Nothing here is shared.
// Failure: socket calls return the Windows socket error numbers of
// platform/socket.h, as the real layer does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "platform/socket.h"
#include "sim/rng.h"

namespace corvex::sim {

// Chances are per thousand events (a send, a receive, a connect); resets are
// per million milliseconds of an open connection.
struct TFaults {
    std::uint32_t max_delay_ms = 5;
    std::uint32_t stall_per_mille = 10;       // a send is held back 0.2 to 3 s
    std::uint32_t partial_write_per_mille = 300;
    std::uint32_t short_read_per_mille = 300;  // a receive takes 1 byte
    std::uint32_t refuse_per_mille = 30;       // a connect to a listener is refused
    std::uint32_t reset_per_million_ms = 20;
};

using platform::SocketHandle;

class TNetwork {
public:
    TNetwork(std::uint64_t seed, const TFaults& faults);
    ~TNetwork();
    TNetwork(const TNetwork&) = delete;
    TNetwork& operator=(const TNetwork&) = delete;

    // The network of the calling thread; aborts when none is installed, since a
    // simulated build must never reach the real system.
    static TNetwork& Current();

    // --- the clock ---
    std::uint64_t NowMs() const { return now_; }
    std::uint32_t Tick() const { return static_cast<std::uint32_t>(now_); }
    // Moves time on one millisecond at a time: bytes arrive, connects complete,
    // resets are drawn.
    void Advance(std::uint32_t milliseconds);

    // --- for the scenario ---
    // The socket made by the last SocketCreate (the one an OpenSession started).
    SocketHandle LastCreated() const { return last_created_; }
    // True once the connection of this socket was reset or its connect refused
    // by a drawn fault, so a test knows which outcomes to expect.
    bool Faulted(SocketHandle socket) const;
    void Reset(SocketHandle socket);
    std::uint16_t LocalPort(SocketHandle socket) const;
    // While set, receives on this socket take all that has arrived (no drawn
    // short reads): for a proxy to keep its replies whole when asked to.
    void SetWholeReads(SocketHandle socket, bool whole);
    // The other end of a connected socket (kNoSocket when none).
    SocketHandle PeerOf(SocketHandle socket) const;
    std::size_t OpenSockets() const { return sockets_.size(); }
    // Bytes taken by receives so far, on every socket: progress of the whole network.
    std::uint64_t BytesReceived() const { return bytes_received_; }
    // Heap blocks the network keeps for its own records after sockets close
    // (one per faulted socket), so a memory check can leave them out.
    std::size_t RecordBlocks() const { return faulted_.size(); }
    // The stream behind the platform's secure random bytes.
    TRng& SecureStream() { return secure_; }

    // --- the socket layer (platform/socket.h semantics) ---
    SocketHandle Create();
    void Close(SocketHandle socket);
    std::int32_t SetBuffer(SocketHandle socket, bool send, std::int32_t bytes);
    std::int32_t Bind(SocketHandle socket, std::uint32_t address, std::uint16_t port);
    std::int32_t Listen(SocketHandle socket, int backlog);
    std::int32_t Accept(SocketHandle listener, SocketHandle& out);
    std::int32_t Connect(SocketHandle socket, std::uint32_t address, std::uint16_t port);
    std::int32_t Send(SocketHandle socket, const void* bytes, std::size_t count, std::size_t& done);
    std::int32_t Receive(SocketHandle socket, void* bytes, std::size_t count, std::size_t& done);
    std::int32_t BytesWaiting(SocketHandle socket, std::size_t& count);
    std::int32_t Shutdown(SocketHandle socket);
    std::int32_t PeerAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port);
    std::int32_t LocalAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port);
    std::int32_t PendingError(SocketHandle socket);
    bool Exists(SocketHandle socket) const { return sockets_.count(socket) != 0; }
    // Readiness bits (platform::kReady*) of a socket for the given interest.
    std::uint8_t Readiness(SocketHandle socket, std::uint8_t interest) const;
    // A draw for the poller, so sockets are reported in varying order.
    std::uint64_t DrawOrder() { return faults_rng_.Next(); }

private:
    enum class Stage { Fresh, Listening, Connecting, Connected, Failed };
    struct Segment {
        std::uint64_t arrive_at;
        std::vector<std::uint8_t> bytes;
        bool fin;
    };
    struct Endpoint {
        Stage stage = Stage::Fresh;
        std::uint32_t local_address = 0;
        std::uint16_t local_port = 0;
        std::uint32_t peer_address = 0;
        std::uint16_t peer_port = 0;
        SocketHandle peer = platform::kNoSocket;
        std::deque<std::uint8_t> inbox;   // arrived, not yet read
        std::deque<Segment> incoming;     // on the way to this endpoint, in order
        std::size_t incoming_bytes = 0;
        std::uint64_t last_arrival = 0;
        bool fin_arrived = false;
        bool shut = false;                // our sending side is closed
        bool reset = false;
        bool whole_reads = false;
        std::int32_t pending_error = 0;
        std::size_t send_buffer = 65536;
        std::size_t receive_buffer = 65536;
        std::deque<SocketHandle> accept_queue;
        std::size_t backlog = 0;
        std::uint64_t connect_at = 0;
    };

    Endpoint* Find(SocketHandle socket);
    const Endpoint* Find(SocketHandle socket) const;
    std::uint16_t FreePort();
    bool PortTaken(std::uint16_t port) const;
    std::size_t Room(const Endpoint& sender) const;
    std::size_t Outstanding(const Endpoint& sender) const;  // sent, not yet read by the peer
    void Transmit(Endpoint& sender, std::vector<std::uint8_t> bytes, bool fin);
    void ArriveDue(Endpoint& endpoint);
    void CompleteConnect(SocketHandle socket, Endpoint& endpoint);
    void ResetPair(SocketHandle socket);
    void DrawResets();
    void StepOneMillisecond();

    TFaults faults_;
    TRng faults_rng_;
    TRng secure_;
    std::uint64_t now_;
    std::map<SocketHandle, Endpoint> sockets_;  // ordered: every walk is reproducible
    std::set<SocketHandle> faulted_;  // kept after the sockets close
    std::uint64_t bytes_received_ = 0;
    SocketHandle next_handle_ = 100;
    SocketHandle last_created_ = platform::kNoSocket;
    std::uint16_t next_port_ = 40000;
    TNetwork* previous_;
};

}  // namespace corvex::sim
