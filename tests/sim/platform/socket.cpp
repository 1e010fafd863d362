// platform/socket.h over the simulated network of the calling thread.
#include <algorithm>
#include <map>

#include "platform/socket.h"
#include "sim/network.h"

namespace corvex::platform {
namespace {
// Each call looks up the calling thread's network afresh, so these functions act on whichever
// simulation runs on that thread.
sim::TNetwork& Net() { return sim::TNetwork::Current(); }
constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr std::uint32_t kOwnAddress = 0x0A000001;
}  // namespace

// The simulated network needs no start-up, so this always reports success.
bool StartSockets() { return true; }

std::int32_t SocketCreate(SocketHandle& out) {
    out = Net().Create();
    return 0;
}

// Closing kNoSocket does nothing, so a caller may close a handle it never created.
void SocketClose(SocketHandle socket) {
    if (socket != kNoSocket) Net().Close(socket);
}

// There is no blocking mode to switch in the simulation; the call only rejects a handle the
// network does not know.
std::int32_t SocketSetNonBlocking(SocketHandle socket) {
    return Net().Exists(socket) ? 0 : kSocketInvalidArgument;
}
std::int32_t SocketSetNoDelay(SocketHandle socket) { return Net().Exists(socket) ? 0 : kSocketInvalidArgument; }
std::int32_t SocketSetSendBuffer(SocketHandle socket, std::int32_t bytes) {
    return Net().SetBuffer(socket, true, bytes);
}
std::int32_t SocketSetReceiveBuffer(SocketHandle socket, std::int32_t bytes) {
    return Net().SetBuffer(socket, false, bytes);
}
std::int32_t SocketBind(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    return Net().Bind(socket, address, port);
}
std::int32_t SocketListen(SocketHandle socket, int backlog) { return Net().Listen(socket, backlog); }
std::int32_t SocketAccept(SocketHandle listener, SocketHandle& out) { return Net().Accept(listener, out); }
std::int32_t SocketConnect(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    return Net().Connect(socket, address, port);
}
std::int32_t SocketSend(SocketHandle socket, const void* bytes, std::size_t count, std::size_t& done) {
    return Net().Send(socket, bytes, count, done);
}
std::int32_t SocketReceive(SocketHandle socket, void* bytes, std::size_t count, std::size_t& done) {
    return Net().Receive(socket, bytes, count, done);
}
std::int32_t SocketBytesWaiting(SocketHandle socket, std::size_t& count) { return Net().BytesWaiting(socket, count); }
std::int32_t SocketShutdownBoth(SocketHandle socket) { return Net().Shutdown(socket); }
std::int32_t SocketPeerAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    return Net().PeerAddress(socket, address, port);
}
std::int32_t SocketLocalAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    return Net().LocalAddress(socket, address, port);
}
std::int32_t SocketPendingError(SocketHandle socket) { return Net().PendingError(socket); }

// Only the exact name localhost resolves, to kLoopback. Any other name yields kHostNotFound, with
// address left at 0.
std::int32_t LookupHostName(const std::string& name, std::uint32_t& address) {
    address = 0;
    if (name != "localhost") return kHostNotFound;
    address = kLoopback;
    return 0;
}

std::vector<std::uint32_t> LocalIPv4Addresses() { return {kOwnAddress, kLoopback}; }

// Watched sockets in handle order; Poll starts its report at a drawn place so
// the engine sees ready sockets in varying (but replayable) order.
struct SocketPoller::Impl {
    // events is the mask of readiness asked for; token is handed back in each SocketReadiness
    // reported for this socket.
    struct Entry {
        std::uint8_t events;
        std::uint64_t token;
    };
    // An ordered map, so Poll scans sockets in ascending handle order and a seed replays the same
    // scan.
    std::map<SocketHandle, Entry> watched;
};

SocketPoller::SocketPoller() : impl_(new Impl) {}
SocketPoller::~SocketPoller() = default;

// Watching a socket again replaces its mask and token. A zero mask forgets the socket and succeeds
// even for a handle the network does not know.
std::int32_t SocketPoller::Watch(SocketHandle socket, std::uint8_t events, std::uint64_t token) {
    if (events == 0) {
        Forget(socket);
        return 0;
    }
    if (!Net().Exists(socket)) return kSocketInvalidArgument;
    impl_->watched[socket] = {events, token};
    return 0;
}

void SocketPoller::Forget(SocketHandle socket) { impl_->watched.erase(socket); }

// Collects, in handle order, each watched socket the network reports ready for any asked event,
// then rotates the list. Ready tokens A, B, C with DrawOrder 7 give start 7 % 3 = 1, so the report
// is B, C, A. DrawOrder is drawn only when two or more sockets are ready.
std::int32_t SocketPoller::Poll(std::vector<SocketReadiness>& ready) {
    ready.clear();
    for (const auto& [socket, entry] : impl_->watched) {
        const std::uint8_t events = Net().Readiness(socket, entry.events);
        if (events != 0) ready.push_back({entry.token, events});
    }
    if (ready.size() > 1) {
        const auto start = static_cast<std::ptrdiff_t>(Net().DrawOrder() % ready.size());
        std::rotate(ready.begin(), ready.begin() + start, ready.end());
    }
    return 0;
}

}  // namespace corvex::platform
