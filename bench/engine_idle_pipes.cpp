// How much a pass costs, and how much memory the engine holds per pipe, when
// the engine holds many established but idle pipes; and whether the cost of a
// pass follows the pipes that have work rather than the pipes held.
//
// The far ends of the pipes live in a child process (so each process needs
// only one descriptor per pipe): it accepts every connection and echoes every
// byte once the bench has switched the connection to echoing. The engine's
// pipes are opened with OpenSession and marked established once their link is
// up and their first handshake message has gone out (the handshake is not part
// of this measurement); like granted pipes, they then hold no handshake machine. Busy pipes then play ping-pong with the echo: each
// keeps one packet in flight, sent again by OnPacketReceived when its echo
// arrives, so every busy pipe really sends, receives, frames and delivers.
// An echoing far end also returns the engine's own flow reports, which the
// engine then takes as the peer's: idle pipes send one every 8.9 s, spread
// over that time as in an engine whose pipes came up one after the other.
//
// Passes are run by calling PumpUp directly, about 1 ms apart, and timed with
// the performance counter; deliveries run untimed between them. The
// same busy pipes are measured in an engine that holds only them and in one
// that holds them among the idle pipes, in alternating blocks.
//
// Run: build/bench/bench/bench_engine_idle_pipes [largest pipe count]
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/flow_control.h"
#include "engine/mill.h"
#include "platform/clock.h"
#include "platform/message_queue.h"
#include "support/mill_probe.h"
#include "support/pipe_probe.h"

namespace {

using namespace corvex;

std::size_t RaiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<std::size_t>(limit.rlim_cur);
}

// --- the far ends (child process) ---

void SendAll(int socket, const char* bytes, std::size_t count) {
    while (count > 0) {
        ssize_t sent = send(socket, bytes, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EAGAIN) {
            pollfd wait{socket, POLLOUT, 0};
            poll(&wait, 1, -1);
            continue;
        }
        if (sent <= 0) return;  // the engine closed it
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
}

// Accepts every connection; a new connection's bytes are dropped until the
// parent asks for `wanted` connections: once that many are accepted, each
// connection not yet echoing drops what it holds and echoes from then on, and
// the child answers on `replies`. Ends when `commands` closes.
[[noreturn]] void RunFarEnds(int listener, int commands, int replies) {
    int poller = epoll_create1(0);
    auto watch = [&](int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event);
    };
    fcntl(listener, F_SETFL, O_NONBLOCK);
    watch(listener);
    watch(commands);
    std::vector<int> sockets;
    std::vector<char> echoing;  // by descriptor
    std::uint32_t wanted = 0;
    bool asked = false;
    std::vector<char> buffer(1 << 16);
    std::vector<epoll_event> events(256);
    for (;;) {
        int count = epoll_wait(poller, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < count; ++i) {
            int fd = events[i].data.fd;
            if (fd == listener) {
                for (int socket; (socket = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
                    sockets.push_back(socket);
                    if (echoing.size() <= static_cast<std::size_t>(socket)) echoing.resize(socket + 1, 0);
                    watch(socket);
                }
            } else if (fd == commands) {
                if (read(commands, &wanted, sizeof wanted) != sizeof wanted) _exit(0);
                asked = true;
            } else {
                ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
                if (got == 0 || (got < 0 && errno != EAGAIN)) {
                    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                    close(fd);
                } else if (got > 0 && echoing[fd]) {
                    SendAll(fd, buffer.data(), static_cast<std::size_t>(got));
                }
            }
        }
        if (asked && sockets.size() >= wanted) {
            for (int socket : sockets) {
                if (echoing[socket]) continue;
                while (recv(socket, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
                }
                echoing[socket] = 1;
            }
            asked = false;
            char done = 'k';
            if (write(replies, &done, 1) != 1) _exit(3);
        }
    }
}

struct Child {
    pid_t pid = -1;
    int commands = -1, replies = -1;
    std::uint16_t port = 0;
    std::uint32_t connections = 0;  // opened towards the child so far

    void Start() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4096) != 0) {
            std::perror("listen");
            std::exit(1);
        }
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) std::exit(1);
        pid = fork();
        if (pid == 0) {
            close(to_child[1]);
            close(from_child[0]);
            RunFarEnds(listener, to_child[0], from_child[1]);
        }
        close(listener);
        close(to_child[0]);
        close(from_child[1]);
        commands = to_child[1];
        replies = from_child[0];
    }

    // Waits until the child holds every connection opened so far, each
    // echoing from now on.
    void EchoAll() {
        if (write(commands, &connections, sizeof connections) != sizeof connections) std::exit(1);
        char done = 0;
        if (read(replies, &done, 1) != 1) std::exit(1);
    }
    void Stop() {
        close(commands);
        waitpid(pid, nullptr, 0);
    }
};

// --- the engine side ---

bool LinkUpAndQuiet(const CPipe& pipe) {
    return pipe.GetState() == kPipeHandshake && TPipeProbe::CartWriter(pipe).Empty() && TPipeProbe::OutBytes(pipe).empty();
}

// Opens pipes until the engine holds `count`, all established and idle.
void GrowTo(CMill& mill, Child& child, std::size_t count) {
    std::size_t before = mill.PipeCount();
    for (std::size_t i = before; i < count; ++i) {
        if (mill.OpenSession(u"127.0.0.1", child.port, u"bench", u"", u"") == 0) {
            std::fprintf(stderr, "OpenSession failed at pipe %zu: %d\n", i, mill.LastError());
            std::exit(1);
        }
        ++child.connections;
        if (i % 64 == 63) mill.PumpUp();  // let links come up as we go
    }
    bool quiet = false;
    for (int pass = 0; pass < 100000 && !quiet; ++pass) {
        mill.PumpUp();
        const auto& pipes = TMillProbe::Pipes(mill);
        quiet = std::all_of(pipes.begin() + static_cast<std::ptrdiff_t>(before), pipes.end(),
                            [](const auto& pipe) { return LinkUpAndQuiet(*pipe); });
    }
    if (!quiet) {
        std::fprintf(stderr, "links did not come up\n");
        std::exit(1);
    }
    // The first handshake message is out and will not be echoed.
    child.EchoAll();
    const std::uint32_t now = platform::TickCount();
    for (std::size_t i = before; i < count; ++i) {
        CPipe& pipe = *TMillProbe::Pipes(mill)[i];
        TPipeProbe::State(pipe) = kPipeEstablished;
        TPipeProbe::DropHandshake(pipe);
        // Staggered, so the idle reports fall due spread over their period.
        TPipeProbe::Flow(pipe).ReportReceived(now - static_cast<std::uint32_t>(i * kIdleBulkMs / count));
        mill.PipeChanged(pipe);
    }
    mill.PumpUp();
}

// Busy pipes echo each packet back to the far end, which echoes it again.
struct PingPong {
    std::uint64_t round_trips = 0;

    void Attach(CMill& mill) {
        mill.Events.OnPacketReceived = [this](CMill& sender, std::uint32_t pipe, const TJar& payload,
                                              std::int32_t code) {
            ++round_trips;
            sender.BytesToBuffer(pipe, payload);
            sender.SendSack(pipe, code, false);
        };
    }
    static void Serve(CMill& mill, std::uint32_t pipe) {
        mill.BytesToBuffer(pipe, TJar(std::string(100, 'p')));
        if (mill.SendSack(pipe, 7, false) == nullptr) {
            std::fprintf(stderr, "SendSack failed: %d\n", mill.LastError());
            std::exit(1);
        }
    }
};

// `count` pipes spread evenly over the engine's pipes, from the first on.
std::vector<std::uint32_t> SpreadPipes(const CMill& mill, std::size_t count) {
    std::vector<std::uint32_t> pipes;
    const std::size_t step = std::max<std::size_t>(1, mill.PipeCount() / count);
    for (std::size_t i = 0; i < mill.PipeCount() && pipes.size() < count; i += step)
        pipes.push_back(TMillProbe::Pipes(mill)[i]->GetHandle());
    return pipes;
}

// Busy pipes run their passes about 1 ms apart, so the far end's echo is
// back by the next pass (the ticker's 10 ms would make the runs long). Idle
// pipes run them back to back, as nothing comes back.
constexpr std::uint32_t kBusyPassPeriodMs = 1;

// What a run of passes cost and what work they found.
struct PassLog {
    std::vector<double> times;  // microseconds per pass
    std::uint64_t ready = 0;    // sockets the passes found ready
    std::uint64_t round_trips = 0;

    double PerPass(std::uint64_t count) const { return static_cast<double>(count) / static_cast<double>(times.size()); }
};

// Times `passes` passes, `period_ms` apart; deliveries run untimed after each.
void TimePasses(CMill& mill, int passes, std::uint32_t period_ms, const PingPong* pong, PassLog& log) {
    const double frequency = static_cast<double>(platform::PerformanceFrequency());
    const std::uint64_t round_trips = pong != nullptr ? pong->round_trips : 0;
    for (int i = 0; i < passes; ++i) {
        if (period_ms > 0) platform::Sleep(period_ms);
        std::uint64_t start = platform::PerformanceCounter();
        mill.PumpUp();
        log.times.push_back(static_cast<double>(platform::PerformanceCounter() - start) * 1e6 / frequency);
        log.ready += TMillProbe::Ready(mill).size();
        platform::DispatchPending();
    }
    if (pong != nullptr) log.round_trips += pong->round_trips - round_trips;
}

// Only the bench runs passes: the ticker's would take work from the timed ones.
void StopTicker(CMill& mill) { TMillProbe::StopTicker(mill); }

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void PrintRow(std::size_t pipes, std::size_t busy, const PassLog& log, const char* heap_per_pipe) {
    double total = 0;
    for (double time : log.times) total += time;
    std::printf("%8zu %6zu %16.1f %14s %11.2f %12.2f %13.1f\n", pipes, busy, Median(log.times), heap_per_pipe,
                log.PerPass(log.ready), log.PerPass(log.round_trips),
                log.ready > 0 ? total / static_cast<double>(log.ready) : 0.0);
}

// The same number of busy pipes in two engines, measured in alternating blocks
// (ABBA, so a drift of the machine falls on both).
struct Race {
    CMill* engine[2];
    PingPong* pongs[2];
    PassLog logs[2] = {};

    void Run(int rounds, int block) {
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const int side = (round + turn) % 2;
                TimePasses(*engine[side], block, kBusyPassPeriodMs, pongs[side], logs[side]);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    std::size_t limit = RaiseDescriptorLimit();
    constexpr std::size_t kBusy = 10;
    if (limit < largest + kBusy + 64) {
        std::printf("descriptor limit %zu: largest count reduced\n", limit);
        largest = limit - kBusy - 64;
    }
    Child child;
    child.Start();

    constexpr int kPasses = 401;
    std::size_t heap_empty = HeapInUse();
    CMill crowd;
    StopTicker(crowd);
    std::size_t heap_engine = HeapInUse();
    std::printf("engine without pipes: %zu bytes of heap\n", heap_engine - heap_empty);
    std::printf("%8s %6s %16s %14s %11s %12s %13s\n", "pipes", "busy", "median pass us", "heap per pipe", "ready/pass",
                "echoes/pass", "us per ready");
    double idle_smallest = 0, idle_largest = 0;
    for (std::size_t count : {std::size_t{100}, std::size_t{1000}, largest}) {
        if (count > largest) continue;
        GrowTo(crowd, child, count);
        PassLog log;
        TimePasses(crowd, kPasses, 0, nullptr, log);
        double per_pipe = static_cast<double>(HeapInUse() - heap_engine) / static_cast<double>(count);
        PrintRow(count, 0, log, std::to_string(static_cast<long>(per_pipe)).c_str());
        if (count == 100) idle_smallest = Median(log.times);
        idle_largest = Median(log.times);
    }
    if (idle_smallest > 0)
        std::printf("idle pass at %zu pipes / at 100 pipes: %.2f\n", largest, idle_largest / idle_smallest);

    // The same number of busy pipes alone in an engine, and among the idle.
    CMill alone;
    StopTicker(alone);
    GrowTo(alone, child, kBusy);
    PingPong alone_pong, crowd_pong;
    alone_pong.Attach(alone);
    crowd_pong.Attach(crowd);
    for (std::uint32_t pipe : SpreadPipes(alone, kBusy)) PingPong::Serve(alone, pipe);
    std::vector<std::uint32_t> crowd_busy = SpreadPipes(crowd, kBusy);
    for (std::uint32_t pipe : crowd_busy) PingPong::Serve(crowd, pipe);
    // Each pipe reports every 8.9 s that it is idle, so at 10,000 pipes about
    // one report goes out (and its echo comes back) per millisecond: work that
    // the alone engine does not have. Held back here (the runs below last
    // well under 8.9 s), so both engines serve the same work.
    const std::uint32_t now = platform::TickCount();
    for (const auto& pipe : TMillProbe::Pipes(crowd)) {
        TPipeProbe::Flow(*pipe).ReportReceived(now);
        crowd.PipeChanged(*pipe);
    }
    Race{{&alone, &crowd}, {&alone_pong, &crowd_pong}}.Run(2, 101);  // warm up
    Race race{{&alone, &crowd}, {&alone_pong, &crowd_pong}};
    race.Run(10, 101);
    PrintRow(alone.PipeCount(), kBusy, race.logs[0], "");
    PrintRow(crowd.PipeCount(), kBusy, race.logs[1], "");
    std::printf("%zu busy pipes among %zu / alone: %.2f\n", kBusy, crowd.PipeCount(),
                Median(race.logs[1].times) / Median(race.logs[0].times));

    // More busy pipes among the same idle ones: the cost follows them.
    for (std::size_t busy : {std::size_t{100}, std::size_t{1000}}) {
        if (busy > crowd.PipeCount()) continue;
        for (std::uint32_t pipe : SpreadPipes(crowd, busy)) {
            if (std::find(crowd_busy.begin(), crowd_busy.end(), pipe) != crowd_busy.end()) continue;
            PingPong::Serve(crowd, pipe);
            crowd_busy.push_back(pipe);
        }
        PassLog warm_up, log;
        TimePasses(crowd, 51, kBusyPassPeriodMs, &crowd_pong, warm_up);
        TimePasses(crowd, kPasses, kBusyPassPeriodMs, &crowd_pong, log);
        PrintRow(crowd.PipeCount(), crowd_busy.size(), log, "");
    }
    child.Stop();
    return 0;
}
