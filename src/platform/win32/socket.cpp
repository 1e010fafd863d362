// Winsock behind the engine's socket contract. WSAGetLastError already gives
// the numbers the engine reports, so no translation is needed here.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/socket.h"

namespace corvex::platform {
namespace {

// SocketHandle carries the SOCKET value as an integer.
SOCKET Sock(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// A failure that reports code 0 becomes kSocketUnknownFailure, so it never reads as success.
std::int32_t LastSocketError() {
    int error = WSAGetLastError();
    return error == 0 ? kSocketUnknownFailure : error;
}

// SOCKET_ERROR becomes the socket error number, and any other status becomes 0.
std::int32_t Result(int status) { return status == SOCKET_ERROR ? LastSocketError() : 0; }

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

// Winsock takes the option value through a char pointer.
std::int32_t SetIntOption(SocketHandle socket, int level, int name, int value) {
    return Result(setsockopt(Sock(socket), level, name, reinterpret_cast<const char*>(&value), sizeof value));
}

using NameQuery = int(WSAAPI*)(SOCKET, sockaddr*, int*);

// Shared by the peer and local address queries. A name that is not IPv4 is rejected, and the
// outputs change only on success.
std::int32_t QueryName(NameQuery query, SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    sockaddr_in name{};
    int length = sizeof name;
    if (query(Sock(socket), reinterpret_cast<sockaddr*>(&name), &length) == SOCKET_ERROR) return LastSocketError();
    if (name.sin_family != AF_INET) return kSocketInvalidArgument;
    address = ntohl(name.sin_addr.s_addr);
    port = ntohs(name.sin_port);
    return 0;
}

std::int32_t ResolverError(int result) {
    // getaddrinfo on Windows already returns socket error numbers (11001 and up
    // for the resolver); anything else it gives is passed on unchanged.
    return result;
}

}  // namespace

bool StartSockets() {
    // Once per process; the layer stays up until the process ends.
    static const bool started = [] {
        WSADATA data;
        // Asks for Winsock version 2.2. A failed start is kept as the result too, so later calls
        // return false without trying again.
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// `out` stays kNoSocket on every failure path.
std::int32_t SocketCreate(SocketHandle& out) {
    out = kNoSocket;
    if (!StartSockets()) return kSocketNotInitialised;
    SOCKET created = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (created == INVALID_SOCKET) return LastSocketError();
    out = static_cast<SocketHandle>(created);
    return 0;
}

void SocketClose(SocketHandle socket) {
    // Closing kNoSocket does nothing.
    if (socket != kNoSocket) closesocket(Sock(socket));
}

std::int32_t SocketSetNonBlocking(SocketHandle socket) {
    // A nonzero FIONBIO value turns non-blocking mode on; nothing here turns it back off.
    u_long on = 1;
    return Result(ioctlsocket(Sock(socket), FIONBIO, &on));
}

// Turns off Nagle's algorithm, so small writes go out without waiting to be combined.
std::int32_t SocketSetNoDelay(SocketHandle socket) { return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1); }

std::int32_t SocketSetSendBuffer(SocketHandle socket, std::int32_t bytes) {
    return SetIntOption(socket, SOL_SOCKET, SO_SNDBUF, bytes);
}

std::int32_t SocketSetReceiveBuffer(SocketHandle socket, std::int32_t bytes) {
    return SetIntOption(socket, SOL_SOCKET, SO_RCVBUF, bytes);
}

std::int32_t SocketBind(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in name = MakeAddress(address, port);
    return Result(bind(Sock(socket), reinterpret_cast<sockaddr*>(&name), sizeof name));
}

std::int32_t SocketListen(SocketHandle socket, int backlog) { return Result(listen(Sock(socket), backlog)); }

// The peer address is not fetched here; SocketPeerAddress gives it.
std::int32_t SocketAccept(SocketHandle listener, SocketHandle& out) {
    out = kNoSocket;
    SOCKET accepted = accept(Sock(listener), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return LastSocketError();
    // Windows passes the listener's non-blocking mode on to the new socket,
    // POSIX does not; callers set the mode themselves either way.
    out = static_cast<SocketHandle>(accepted);
    return 0;
}

std::int32_t SocketConnect(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in name = MakeAddress(address, port);
    // On a non-blocking socket this returns WSAEWOULDBLOCK while the connection is in progress;
    // the result shows up later as readiness, and SocketPendingError gives the failure code.
    return Result(connect(Sock(socket), reinterpret_cast<sockaddr*>(&name), sizeof name));
}

std::int32_t SocketSend(SocketHandle socket, const void* bytes, std::size_t count, std::size_t& done) {
    done = 0;
    // send takes an int, so the count is capped at 0x7FFFFFFF; `done` may be less than `count`,
    // and the caller sends the rest.
    int limited = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
    int sent = send(Sock(socket), static_cast<const char*>(bytes), limited, 0);
    if (sent == SOCKET_ERROR) return LastSocketError();
    done = static_cast<std::size_t>(sent);
    return 0;
}

std::int32_t SocketReceive(SocketHandle socket, void* bytes, std::size_t count, std::size_t& done) {
    done = 0;
    int limited = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(count);
    int received = recv(Sock(socket), static_cast<char*>(bytes), limited, 0);
    if (received == SOCKET_ERROR) return LastSocketError();
    // A count of zero with status 0 means the peer closed the connection in an orderly way.
    done = static_cast<std::size_t>(received);
    return 0;
}

std::int32_t SocketBytesWaiting(SocketHandle socket, std::size_t& count) {
    count = 0;
    u_long waiting = 0;
    // FIONREAD gives the number of bytes that one recv could return right now.
    if (ioctlsocket(Sock(socket), FIONREAD, &waiting) == SOCKET_ERROR) return LastSocketError();
    count = waiting;
    return 0;
}

std::int32_t SocketShutdownBoth(SocketHandle socket) { return Result(shutdown(Sock(socket), SD_BOTH)); }

std::int32_t SocketPeerAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    return QueryName(getpeername, socket, address, port);
}

std::int32_t SocketLocalAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    return QueryName(getsockname, socket, address, port);
}

// Returns the error stored on the socket, or 0 when there is none.
std::int32_t SocketPendingError(SocketHandle socket) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(Sock(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == SOCKET_ERROR)
        return LastSocketError();
    return error;
}

// Gives the first IPv4 result in host byte order. The address is 0 on failure, and kHostNoData is
// returned when the lookup succeeds with no IPv4 entry.
std::int32_t LookupHostName(const std::string& name, std::uint32_t& address) {
    address = 0;
    if (!StartSockets()) return kSocketNotInitialised;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (result != 0) return ResolverError(result);
    std::int32_t error = kHostNoData;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET) continue;
        address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        error = 0;
        break;
    }
    // The list is freed only here, since a failed getaddrinfo returns early and allocates none.
    freeaddrinfo(found);
    return error;
}

// Resolves this machine's own host name and returns every IPv4 address in the order getaddrinfo
// lists them. Any failure gives an empty list.
std::vector<std::uint32_t> LocalIPv4Addresses() {
    std::vector<std::uint32_t> result;
    if (!StartSockets()) return result;
    char name[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even for a name that
    // fills it.
    if (gethostname(name, sizeof name - 1) == SOCKET_ERROR) return result;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return result;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
        if (entry->ai_family == AF_INET)
            result.push_back(ntohl(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr));
    freeaddrinfo(found);
    return result;
}

}  // namespace corvex::platform
