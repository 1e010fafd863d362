// Windows readiness through one select call over every registered socket.
// select, unlike WSAPoll on older Windows, reliably reports a failed
// non-blocking connect (in the exception set). Windows' fd_set is a count and
// an array whose size the caller may choose, so the sets are built at the size
// needed rather than limited to FD_SETSIZE.
#include <winsock2.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/socket.h"

namespace corvex::platform {

struct SocketPoller::Impl {
    struct Entry {
        std::uint8_t events;
        std::uint64_t token;
    };
    std::unordered_map<SocketHandle, Entry> watched;
};

namespace {

// A count followed by that many sockets: the layout select expects.
class SocketSet {
public:
    explicit SocketSet(std::size_t capacity) : words_(1 + capacity, 0) {}
    void Add(SocketHandle socket) { words_[1 + Count()++] = static_cast<SOCKET>(socket); }
    fd_set* Get() { return Count() == 0 ? nullptr : reinterpret_cast<fd_set*>(words_.data()); }
    std::size_t Size() { return Count(); }
    SocketHandle At(std::size_t i) { return static_cast<SocketHandle>(words_[1 + i]); }

private:
    // fd_count is a u_int at offset 0, padded to SOCKET's size before the array.
    u_int& Count() { return *reinterpret_cast<u_int*>(words_.data()); }
    std::vector<SOCKET> words_;
};

}  // namespace

SocketPoller::SocketPoller() : impl_(new Impl) {}
SocketPoller::~SocketPoller() = default;

std::int32_t SocketPoller::Watch(SocketHandle socket, std::uint8_t events, std::uint64_t token) {
    if (events == 0) {
        Forget(socket);
        return 0;
    }
    impl_->watched[socket] = {events, token};
    return 0;
}

void SocketPoller::Forget(SocketHandle socket) { impl_->watched.erase(socket); }

std::int32_t SocketPoller::Poll(std::vector<SocketReadiness>& ready) {
    ready.clear();
    std::size_t count = impl_->watched.size();
    if (count == 0) return 0;
    SocketSet read(count), write(count), failed(count);
    for (const auto& [socket, entry] : impl_->watched) {
        if (entry.events & kReadyRead) read.Add(socket);
        if (entry.events & kReadyWrite) write.Add(socket);
        if (entry.events & kReadyFailed) failed.Add(socket);
    }
    timeval zero{0, 0};
    if (select(0, read.Get(), write.Get(), failed.Get(), &zero) == SOCKET_ERROR) {
        int error = WSAGetLastError();
        return error == 0 ? kSocketUnknownFailure : error;
    }
    std::unordered_map<SocketHandle, std::uint8_t> events;
    auto collect = [&](SocketSet& set, std::uint8_t bit) {
        for (std::size_t i = 0; i < set.Size(); ++i) events[set.At(i)] |= bit;
    };
    collect(read, kReadyRead);
    collect(write, kReadyWrite);
    collect(failed, kReadyFailed);
    for (const auto& [socket, bits] : events) {
        std::uint8_t result = bits;
        // A failed connect is never a link.
        if (result & kReadyFailed) result = static_cast<std::uint8_t>(result & ~kReadyWrite);
        ready.push_back({impl_->watched[socket].token, result});
    }
    return 0;
}

}  // namespace corvex::platform
