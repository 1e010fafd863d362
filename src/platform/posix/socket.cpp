// POSIX sockets behind the engine's socket contract. Every failure leaves
// through SocketErrorFromErrno / SocketErrorFromResolver, so the engine sees the
// Windows numbers here too.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/socket_errors.h"

namespace corvex::platform {
namespace {

// A SocketHandle carries the descriptor number itself, so it only needs casting back.
int Fd(SocketHandle socket) { return static_cast<int>(socket); }

// Reads errno at once, so it must run straight after the failing call, before anything else can
// change errno.
std::int32_t LastSocketError() { return SocketErrorFromErrno(errno); }

// Turns the POSIX convention (negative on failure) into 0 or a translated socket error.
std::int32_t Result(int status) { return status < 0 ? LastSocketError() : 0; }

sockaddr_in MakeAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address);
    result.sin_port = htons(port);
    return result;
}

std::int32_t SetIntOption(SocketHandle socket, int level, int name, int value) {
    return Result(setsockopt(Fd(socket), level, name, &value, sizeof value));
}

using NameQuery = int (*)(int, sockaddr*, socklen_t*);

// Shared by the peer and local address queries; a name of any family other than IPv4 is reported
// as an invalid argument rather than read as sockaddr_in.
std::int32_t QueryName(NameQuery query, SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    sockaddr_in name{};
    socklen_t length = sizeof name;
    if (query(Fd(socket), reinterpret_cast<sockaddr*>(&name), &length) < 0) return LastSocketError();
    if (name.sin_family != AF_INET) return kSocketInvalidArgument;
    address = ntohl(name.sin_addr.s_addr);
    port = ntohs(name.sin_port);
    return 0;
}

}  // namespace

// Nothing needs starting on POSIX, so every call succeeds.
bool StartSockets() { return true; }

std::int32_t SocketCreate(SocketHandle& out) {
    out = kNoSocket;
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) return LastSocketError();
    out = static_cast<SocketHandle>(fd);
    return 0;
}

void SocketClose(SocketHandle socket) {
    // Errors from close are dropped; the handle is finished either way.
    if (socket != kNoSocket) close(Fd(socket));
}

std::int32_t SocketSetNonBlocking(SocketHandle socket) {
    // Read-modify-write, so the other status flags of the descriptor are kept.
    int flags = fcntl(Fd(socket), F_GETFL);
    if (flags < 0) return LastSocketError();
    return Result(fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK));
}

std::int32_t SocketSetNoDelay(SocketHandle socket) { return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1); }

std::int32_t SocketSetSendBuffer(SocketHandle socket, std::int32_t bytes) {
    return SetIntOption(socket, SOL_SOCKET, SO_SNDBUF, bytes);
}

std::int32_t SocketSetReceiveBuffer(SocketHandle socket, std::int32_t bytes) {
    return SetIntOption(socket, SOL_SOCKET, SO_RCVBUF, bytes);
}

std::int32_t SocketBind(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    // Windows lets a listener take a port that still has connections in
    // TIME_WAIT; Linux does so only with SO_REUSEADDR, which on Linux still
    // refuses a port that another socket listens on. Setting it gives both
    // systems the same behaviour.
    if (port != 0) SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    // Port 0 skips SO_REUSEADDR above and lets the system choose a free port.
    sockaddr_in name = MakeAddress(address, port);
    return Result(bind(Fd(socket), reinterpret_cast<sockaddr*>(&name), sizeof name));
}

std::int32_t SocketListen(SocketHandle socket, int backlog) { return Result(listen(Fd(socket), backlog)); }

std::int32_t SocketAccept(SocketHandle listener, SocketHandle& out) {
    out = kNoSocket;
    // No address buffers: the peer is asked for later through SocketPeerAddress. No O_NONBLOCK is
    // passed, so on Linux the new socket starts blocking. An empty non-blocking listener fails
    // with EAGAIN, which the table turns into kSocketWouldBlock.
    int fd = accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return LastSocketError();
    out = static_cast<SocketHandle>(fd);
    return 0;
}

std::int32_t SocketConnect(SocketHandle socket, std::uint32_t address, std::uint16_t port) {
    sockaddr_in name = MakeAddress(address, port);
    // A connect can finish at once, for example over loopback; that is plain success.
    if (connect(Fd(socket), reinterpret_cast<sockaddr*>(&name), sizeof name) == 0) return 0;
    // A started non-blocking connect is "would block" on Windows.
    if (errno == EINPROGRESS) return kSocketWouldBlock;
    return LastSocketError();
}

std::int32_t SocketSend(SocketHandle socket, const void* bytes, std::size_t count, std::size_t& done) {
    done = 0;
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, translated like a reset, instead
    // of raising SIGPIPE in the process.
    ssize_t sent = send(Fd(socket), bytes, count, MSG_NOSIGNAL);
    if (sent < 0) return LastSocketError();
    done = static_cast<std::size_t>(sent);
    return 0;
}

std::int32_t SocketReceive(SocketHandle socket, void* bytes, std::size_t count, std::size_t& done) {
    done = 0;
    // A result of 0 with done 0 means the peer closed its side in order.
    ssize_t received = recv(Fd(socket), bytes, count, 0);
    if (received < 0) return LastSocketError();
    done = static_cast<std::size_t>(received);
    return 0;
}

std::int32_t SocketBytesWaiting(SocketHandle socket, std::size_t& count) {
    count = 0;
    int waiting = 0;
    // FIONREAD gives the bytes in the receive buffer; a negative count is clamped to 0.
    if (ioctl(Fd(socket), FIONREAD, &waiting) < 0) return LastSocketError();
    count = static_cast<std::size_t>(waiting < 0 ? 0 : waiting);
    return 0;
}

std::int32_t SocketShutdownBoth(SocketHandle socket) { return Result(shutdown(Fd(socket), SHUT_RDWR)); }

std::int32_t SocketPeerAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    return QueryName(getpeername, socket, address, port);
}

std::int32_t SocketLocalAddress(SocketHandle socket, std::uint32_t& address, std::uint16_t& port) {
    return QueryName(getsockname, socket, address, port);
}

std::int32_t SocketPendingError(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds an errno value, translated through the same table; 0 (no pending error) stays
    // 0.
    if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &length) < 0) return LastSocketError();
    return SocketErrorFromErrno(error);
}

std::int32_t LookupHostName(const std::string& name, std::uint32_t& address) {
    address = 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The hints ask for IPv4 stream addresses only, so one entry per address is expected.
    int result = getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // errno is passed along because only EAI_SYSTEM carries its cause there.
    if (result != 0) return SocketErrorFromResolver(result, errno);
    // Stays kHostNoData if the list holds no IPv4 entry; otherwise the first one wins.
    std::int32_t error = kHostNoData;
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET) continue;
        address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
        error = 0;
        break;
    }
    freeaddrinfo(found);
    return error;
}

std::vector<std::uint32_t> LocalIPv4Addresses() {
    std::vector<std::uint32_t> outside, loopback;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Interfaces without an address have a null ifa_addr and are skipped along with non-IPv4
        // ones.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        std::uint32_t address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        ((address >> 24) == 127 ? loopback : outside).push_back(address);
    }
    freeifaddrs(list);
    outside.insert(outside.end(), loopback.begin(), loopback.end());
    return outside;
}

}  // namespace corvex::platform
