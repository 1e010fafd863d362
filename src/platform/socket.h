// Non-blocking IPv4 TCP sockets for the session engine.
//
// Contract:
//  - Nothing here waits: sockets are switched to non-blocking mode by the
//    caller (SocketSetNonBlocking), and SocketPoller::Poll uses a zero time-out.
//  - Every function that can fail returns 0 on success or a Windows socket
//    error number (10004 and up, 11001 to 11004 for the resolver) on every
//    platform, so the engine reports the same codes everywhere. Errno and
//    resolver codes are translated in one table of the POSIX implementation.
//    A failure without any code from the system gives kSocketUnknownFailure.
//  - A non-blocking connect that has started reports kSocketWouldBlock, as the
//    Windows socket layer does.
//  - Addresses are IPv4 in host byte order (a.b.c.d is a << 24 | b << 16 | ...);
//    ports are host order.
//  - Functions may be called from any thread, but a socket and a poller belong to
//    one thread at a time (the engine's).
//  - The socket layer is started on first use (once per process).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvex::platform {

using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

// The socket error numbers the engine tests for by name.
enum SocketError : std::int32_t {
    kSocketUnknownFailure = 2,  // no system code: the engine's "Unknown error"
    kSocketInvalidArgument = 10022,
    kSocketTooManyFiles = 10024,
    kSocketWouldBlock = 10035,
    kSocketAddressInUse = 10048,
    kSocketAddressNotAvailable = 10049,
    kSocketConnectionReset = 10054,
    kSocketConnectionRefused = 10061,
    kSocketNotInitialised = 10093,
    kHostNotFound = 11001,
    kHostTryAgain = 11002,
    kHostNoRecovery = 11003,
    kHostNoData = 11004,
};

// True once the socket layer has been started for this process (starting it on
// the first call). On Windows a failure here means no socket can work at all.
bool StartSockets();

std::int32_t SocketCreate(SocketHandle& out);  // IPv4 TCP stream socket
void SocketClose(SocketHandle socket);          // kNoSocket is ignored
std::int32_t SocketSetNonBlocking(SocketHandle socket);
std::int32_t SocketSetNoDelay(SocketHandle socket);
std::int32_t SocketSetSendBuffer(SocketHandle socket, std::int32_t bytes);
std::int32_t SocketSetReceiveBuffer(SocketHandle socket, std::int32_t bytes);
std::int32_t SocketBind(SocketHandle socket, std::uint32_t address, std::uint16_t port);
std::int32_t SocketListen(SocketHandle socket, int backlog);
// kSocketWouldBlock when no connection waits. The new socket's blocking mode
// differs between systems: the caller sets it (SocketSetNonBlocking).
std::int32_t SocketAccept(SocketHandle listener, SocketHandle& out);
std::int32_t SocketConnect(SocketHandle socket, std::uint32_t address, std::uint16_t port);
// One system call each; `done` is the number of bytes moved.
std::int32_t SocketSend(SocketHandle socket, const void* bytes, std::size_t count, std::size_t& done);
std::int32_t SocketReceive(SocketHandle socket, void* bytes, std::size_t count, std::size_t& done);
std::int32_t SocketBytesWaiting(SocketHandle socket, std::size_t& count);
std::int32_t SocketShutdownBoth(SocketHandle socket);
std::int32_t SocketPeerAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port);
std::int32_t SocketLocalAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port);
// The pending error of the socket (for example of a failed connect), 0 if none.
std::int32_t SocketPendingError(SocketHandle socket);

// Looks a host name up and gives its first IPv4 address. Resolver failures come
// back as 11001 to 11004.
std::int32_t LookupHostName(const std::string& name, std::uint32_t& address);

// The host's IPv4 addresses in the order the engine reports them: on Linux the
// interface addresses, non-loopback first; on Windows the resolver's order for
// the host's own name. Empty when none can be found.
std::vector<std::uint32_t> LocalIPv4Addresses();

// Readiness of many sockets in one system call.
//
// A socket is registered with the events it is interested in and a token the
// caller chooses; Poll reports only sockets that are ready, each once, without
// waiting. Interest is level-triggered: a socket stays reported while it stays
// ready. kReady* values are bits.
//  - readable: data waits, the peer has closed, or an error is pending (a
//    receive or bytes-waiting query then tells which);
//  - writable: a send would not block, or a connect has completed;
//  - failed: asked for only while connecting; the connect has failed. A failed
//    connect is never reported as writable.
// The cost of Poll grows with the number of ready sockets on Linux (epoll);
// the Windows implementation hands every registered socket to one select call.
enum : std::uint8_t { kReadyRead = 1, kReadyWrite = 2, kReadyFailed = 4 };

struct SocketReadiness {
    std::uint64_t token;
    std::uint8_t events;
};

class SocketPoller {
public:
    SocketPoller();
    ~SocketPoller();
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // Registers the socket or changes its interest; events 0 forgets it.
    std::int32_t Watch(SocketHandle socket, std::uint8_t events, std::uint64_t token);
    // Must be called before the socket is closed if it is registered.
    void Forget(SocketHandle socket);
    // Zero time-out; `ready` is replaced by the sockets that are ready.
    std::int32_t Poll(std::vector<SocketReadiness>& ready);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvex::platform
