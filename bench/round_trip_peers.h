// The latency benchmark's peers apart from the engine, and what every peer
// shares: the 64-byte message, the Peer interface this process drives, the
// launcher of the echo processes, and the raw TCP and ZeroMQ echoes with this
// side of each.
// Thread: everything runs on the thread that calls it; the echoes run in child
// processes. Failure: false, -1 or a null result; an echo that cannot start
// exits its child with status 2.
#pragma once
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zmq.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace corvex::bench {

inline constexpr std::size_t kRoundTripBytes = 64;

inline double NowMicroseconds() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The bytes of round trip `sequence`: its number first, so a stale or
// mixed-up echo does not pass the check.
inline std::array<std::uint8_t, kRoundTripBytes> Message(std::uint32_t sequence) {
    std::array<std::uint8_t, kRoundTripBytes> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
    std::memcpy(bytes.data(), &sequence, sizeof sequence);
    return bytes;
}

// --- the children: each echoes until its connection ends or it is terminated ---

// Starts `echo` in a child process that dies with this one; it reports the
// port or endpoint it listens on as text through a pipe. The child's pid, or
// -1; `address` receives the text.
inline pid_t StartChild(const std::function<void(int report)>& echo, std::string& address) {
    int report[2];
    if (pipe(report) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(report[0]);
        echo(report[1]);
        _exit(0);
    }
    close(report[1]);
    char text[256] = {};
    const ssize_t got = child > 0 ? read(report[0], text, sizeof text - 1) : -1;
    close(report[0]);
    if (got <= 0) return -1;
    address.assign(text, static_cast<std::size_t>(got));
    return child;
}

inline bool Report(int report, const std::string& text) {
    return write(report, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

inline bool ReadFully(int fd, std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t got = read(fd, bytes, count);
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

inline bool WriteFully(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = write(fd, bytes, count);
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

inline void NoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

inline sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

inline void EchoTcp(int report) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !Report(report, std::to_string(ntohs(address.sin_port))))
        _exit(2);
    const int connection = accept(listener, nullptr, nullptr);
    close(listener);
    NoDelay(connection);
    std::uint8_t bytes[kRoundTripBytes];
    while (ReadFully(connection, bytes, sizeof bytes) && WriteFully(connection, bytes, sizeof bytes)) {
    }
}

inline void EchoZeroMq(int report) {
    void* context = zmq_ctx_new();
    void* reply = zmq_socket(context, ZMQ_REP);
    char endpoint[256] = {};
    std::size_t length = sizeof endpoint;
    if (zmq_bind(reply, "tcp://127.0.0.1:*") != 0 || zmq_getsockopt(reply, ZMQ_LAST_ENDPOINT, endpoint, &length) != 0 ||
        !Report(report, endpoint))
        _exit(2);
    std::uint8_t bytes[kRoundTripBytes];
    // Ends when the parent terminates this process (the receive fails).
    while (true) {
        const int got = zmq_recv(reply, bytes, sizeof bytes, 0);
        if (got < 0 || zmq_send(reply, bytes, static_cast<std::size_t>(got), 0) < 0) break;
    }
    zmq_close(reply);
    zmq_ctx_term(context);
}

// --- this side of each peer ---

// One peer as this process sees it: round trips on demand, each checked.
class Peer {
public:
    explicit Peer(std::string name) : name_(std::move(name)) {}
    virtual ~Peer() = default;
    const std::string& name() const { return name_; }
    // Runs `count` round trips, appending each one's microseconds to
    // `samples`; false as soon as one fails or comes back wrong.
    virtual bool RoundTrips(int count, std::vector<double>& samples) = 0;

protected:
    std::uint32_t sequence_ = 0;

private:
    std::string name_;
};

class TcpPeer : public Peer {
public:
    TcpPeer() : Peer("raw TCP") {}
    ~TcpPeer() override {
        if (fd_ >= 0) close(fd_);
    }
    bool Connect(const std::string& port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(static_cast<std::uint16_t>(std::atoi(port.c_str())));
        if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
        NoDelay(fd_);
        return true;
    }
    bool RoundTrips(int count, std::vector<double>& samples) override {
        for (int i = 0; i < count; ++i) {
            const auto sent = Message(++sequence_);
            std::array<std::uint8_t, kRoundTripBytes> back{};
            const double start = NowMicroseconds();
            if (!WriteFully(fd_, sent.data(), sent.size()) || !ReadFully(fd_, back.data(), back.size())) return false;
            samples.push_back(NowMicroseconds() - start);
            if (back != sent) return false;
        }
        return true;
    }

private:
    int fd_ = -1;
};

class ZeroMqPeer : public Peer {
public:
    ZeroMqPeer() : Peer("ZeroMQ REQ/REP") {}
    ~ZeroMqPeer() override {
        if (request_ != nullptr) zmq_close(request_);
        if (context_ != nullptr) zmq_ctx_term(context_);
    }
    bool Connect(const std::string& endpoint) {
        context_ = zmq_ctx_new();
        request_ = context_ != nullptr ? zmq_socket(context_, ZMQ_REQ) : nullptr;
        // Nothing may keep the context's end waiting for unsent messages.
        const int linger = 0;
        return request_ != nullptr && zmq_setsockopt(request_, ZMQ_LINGER, &linger, sizeof linger) == 0 &&
               zmq_connect(request_, endpoint.c_str()) == 0;
    }
    bool RoundTrips(int count, std::vector<double>& samples) override {
        for (int i = 0; i < count; ++i) {
            const auto sent = Message(++sequence_);
            std::array<std::uint8_t, kRoundTripBytes> back{};
            const double start = NowMicroseconds();
            if (zmq_send(request_, sent.data(), sent.size(), 0) < 0) return false;
            const int got = zmq_recv(request_, back.data(), back.size(), 0);
            samples.push_back(NowMicroseconds() - start);
            if (got != static_cast<int>(kRoundTripBytes) || back != sent) return false;
        }
        return true;
    }

private:
    void* context_ = nullptr;
    void* request_ = nullptr;
};

}  // namespace corvex::bench
