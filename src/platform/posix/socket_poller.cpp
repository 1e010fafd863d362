// Linux readiness through epoll: interest stays registered between passes, so a
// pass costs one epoll_wait whose work grows with the ready sockets only.
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <unordered_map>

#include "platform/posix/socket_errors.h"
#include "platform/socket.h"

namespace corvex::platform {

struct SocketPoller::Impl {
    int epoll = -1;
    struct Entry {
        std::uint8_t events;
        std::uint64_t token;
    };
    std::unordered_map<SocketHandle, Entry> watched;
    std::vector<epoll_event> events;
};

namespace {

std::uint32_t EpollEvents(std::uint8_t events) {
    std::uint32_t result = 0;
    if (events & kReadyRead) result |= EPOLLIN;
    // A connect completes or fails as writable; failure is told apart below.
    if (events & (kReadyWrite | kReadyFailed)) result |= EPOLLOUT;
    return result;
}

// Linux reports a failed connect as writable with an error pending (and
// error/hang-up bits). The engine must see that as a failure, never as a link.
std::uint8_t Translate(SocketHandle socket, std::uint32_t happened, std::uint8_t interest) {
    std::uint8_t result = 0;
    if (happened & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR)) result |= kReadyRead;
    if (happened & EPOLLOUT) result |= kReadyWrite;
    if (interest & kReadyFailed) {
        bool failed = (happened & (EPOLLERR | EPOLLHUP)) != 0 ||
                      ((happened & EPOLLOUT) && SocketPendingError(socket) != 0);
        if (failed) result = static_cast<std::uint8_t>((result & ~kReadyWrite) | kReadyFailed);
    } else if (happened & EPOLLERR) {
        result = static_cast<std::uint8_t>(result & ~kReadyWrite);
    }
    return static_cast<std::uint8_t>(result & (interest | kReadyRead));
}

}  // namespace

SocketPoller::SocketPoller() : impl_(new Impl) {
    impl_->epoll = epoll_create1(EPOLL_CLOEXEC);
    if (impl_->epoll < 0) std::abort();  // out of descriptors at engine creation: nothing can work
}

SocketPoller::~SocketPoller() { close(impl_->epoll); }

std::int32_t SocketPoller::Watch(SocketHandle socket, std::uint8_t events, std::uint64_t token) {
    if (events == 0) {
        Forget(socket);
        return 0;
    }
    auto found = impl_->watched.find(socket);
    epoll_event event{};
    event.events = EpollEvents(events);
    event.data.u64 = static_cast<std::uint64_t>(socket);
    int operation = found == impl_->watched.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (operation == EPOLL_CTL_MOD && EpollEvents(found->second.events) == event.events) {
        found->second = {events, token};
        return 0;
    }
    if (epoll_ctl(impl_->epoll, operation, static_cast<int>(socket), &event) < 0)
        return SocketErrorFromErrno(errno);
    impl_->watched[socket] = {events, token};
    return 0;
}

void SocketPoller::Forget(SocketHandle socket) {
    auto found = impl_->watched.find(socket);
    if (found == impl_->watched.end()) return;
    epoll_ctl(impl_->epoll, EPOLL_CTL_DEL, static_cast<int>(socket), nullptr);
    impl_->watched.erase(found);
}

std::int32_t SocketPoller::Poll(std::vector<SocketReadiness>& ready) {
    ready.clear();
    if (impl_->watched.empty()) return 0;
    impl_->events.resize(impl_->watched.size());
    int count = epoll_wait(impl_->epoll, impl_->events.data(), static_cast<int>(impl_->events.size()), 0);
    if (count < 0) return errno == EINTR ? 0 : SocketErrorFromErrno(errno);
    for (int i = 0; i < count; ++i) {
        auto socket = static_cast<SocketHandle>(impl_->events[i].data.u64);
        auto found = impl_->watched.find(socket);
        if (found == impl_->watched.end()) continue;
        std::uint8_t events = Translate(socket, impl_->events[i].events, found->second.events);
        if (events != 0) ready.push_back({found->second.token, events});
    }
    return 0;
}

}  // namespace corvex::platform
