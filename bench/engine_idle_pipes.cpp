// How much a pass costs, and how much memory the engine holds per pipe, when
// the engine holds many established but idle pipes; and how the pass cost
// grows when some of those pipes have work.
//
// The far ends of the pipes live in a child process (so each process needs
// only one descriptor per pipe): it listens, accepts everything, and on
// request sends one byte on its first K sockets so that K pipes of the engine
// become readable. The engine's pipes are opened with OpenSession and marked
// established once their link is up (the handshake is not part of this
// measurement). Passes are run by calling PumpUp directly and timed with the
// performance counter; the median of many passes is printed.
//
// Run: build-bench-<you>/bench/bench_engine_idle_pipes [largest pipe count]
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/mill.h"
#include "platform/clock.h"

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

// The child: reads pairs (accepted, readable) from `commands`; accepts until
// `accepted` connections exist, sends one byte on each of its first `readable`
// sockets, and answers on `replies`. Ends when `commands` closes.
[[noreturn]] void RunFarEnds(int listener, int commands, int replies) {
    std::vector<int> accepted;
    std::size_t sent = 0;
    std::uint32_t wanted = 0;
    while (read(commands, &wanted, sizeof wanted) == sizeof wanted) {
        while (accepted.size() < wanted) {
            int socket = accept(listener, nullptr, nullptr);
            if (socket < 0) _exit(1);
            accepted.push_back(socket);
        }
        std::uint32_t readable = 0;
        if (read(commands, &readable, sizeof readable) != sizeof readable) break;
        for (; sent < readable && sent < accepted.size(); ++sent) {
            char byte = 'x';
            if (send(accepted[sent], &byte, 1, 0) != 1) _exit(2);
        }
        char done = 'k';
        if (write(replies, &done, 1) != 1) _exit(3);
    }
    _exit(0);
}

struct Child {
    pid_t pid = -1;
    int commands = -1, replies = -1;
    std::uint16_t port = 0;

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

    // Accept until `accepted` far ends exist, and make the first `readable`
    // of them send one byte each.
    void Request(std::uint32_t accepted, std::uint32_t readable) {
        std::uint32_t words[2] = {accepted, readable};
        if (write(commands, words, sizeof words) != sizeof words) std::exit(1);
    }
    void Wait() {
        char done = 0;
        if (read(replies, &done, 1) != 1) std::exit(1);
    }
    void Stop() {
        close(commands);
        waitpid(pid, nullptr, 0);
    }
};

double MedianPassMicroseconds(CMill& mill, int passes) {
    std::vector<double> times;
    const double frequency = static_cast<double>(platform::PerformanceFrequency());
    for (int i = 0; i < passes; ++i) {
        std::uint64_t start = platform::PerformanceCounter();
        mill.PumpUp();
        times.push_back(static_cast<double>(platform::PerformanceCounter() - start) * 1e6 / frequency);
    }
    std::nth_element(times.begin(), times.begin() + passes / 2, times.end());
    return times[passes / 2];
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Opens pipes until the engine holds `count`, all established and idle.
void GrowTo(CMill& mill, Child& child, std::size_t count) {
    std::size_t before = mill.Pipes.size();
    for (std::size_t i = before; i < count; ++i) {
        if (mill.OpenSession(u"127.0.0.1", child.port, u"bench", u"", u"") == 0) {
            std::fprintf(stderr, "OpenSession failed at pipe %zu: %d\n", i, mill.LastError);
            std::exit(1);
        }
        if (i % 64 == 63) mill.PumpUp();  // let links come up as we go
    }
    child.Request(static_cast<std::uint32_t>(count), 0);
    child.Wait();
    for (int pass = 0; pass < 100000; ++pass) {
        mill.PumpUp();
        std::size_t up = 0;
        for (const auto& pipe : mill.Pipes) {
            if (pipe->State == kPipeHandshake) pipe->State = kPipeEstablished;
            up += pipe->State == kPipeEstablished;
        }
        if (up == count) return;
    }
    std::fprintf(stderr, "links did not come up\n");
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t largest = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    std::size_t limit = RaiseDescriptorLimit();
    if (limit < largest + 64) {
        std::printf("descriptor limit %zu: largest count reduced\n", limit);
        largest = limit - 64;
    }
    Child child;
    child.Start();

    constexpr int kPasses = 401;
    std::size_t heap_empty = HeapInUse();
    CMill mill;
    std::size_t heap_engine = HeapInUse();
    std::printf("engine without pipes: %zu bytes of heap\n", heap_engine - heap_empty);
    std::printf("%8s %10s %16s %14s\n", "pipes", "with work", "median pass us", "heap per pipe");
    double idle_smallest = 0, idle_largest = 0;
    for (std::size_t count : {std::size_t{100}, std::size_t{1000}, largest}) {
        if (count > largest) continue;
        GrowTo(mill, child, count);
        double idle = MedianPassMicroseconds(mill, kPasses);
        double per_pipe = static_cast<double>(HeapInUse() - heap_engine) / static_cast<double>(count);
        std::printf("%8zu %10d %16.1f %14.0f\n", count, 0, idle, per_pipe);
        if (count == 100) idle_smallest = idle;
        idle_largest = idle;
    }
    // Pipes with work: the far end sends a byte, so the pipe is readable in
    // every pass (nothing reads it yet at this stage of the engine).
    for (std::uint32_t busy : {100u, 1000u}) {
        if (busy > mill.Pipes.size()) continue;
        child.Request(static_cast<std::uint32_t>(mill.Pipes.size()), busy);
        child.Wait();
        platform::Sleep(20);
        double pass = MedianPassMicroseconds(mill, kPasses);
        std::printf("%8zu %10u %16.1f %14s\n", mill.Pipes.size(), busy, pass, "");
    }
    if (idle_smallest > 0)
        std::printf("idle pass at %zu pipes / at 100 pipes: %.2f\n", largest, idle_largest / idle_smallest);
    child.Stop();
    return 0;
}
