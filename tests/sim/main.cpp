// corvex-sim: runs seeds of the deterministic network simulation.
//
//   corvex-sim [--seed N] [--seeds K] [--steps M] [--replay] [--whole-socks-replies]
//
// Runs seeds N to N + K - 1 (default 1 and 1), each for M simulated
// milliseconds of random activity (default 20000) and a drain. --replay runs
// every seed twice and fails when the two runs differ in any event.
// --whole-socks-replies keeps a SOCKS proxy's replies in one piece (by default
// they reach the engine in pieces now and then; see TRunOptions). Exit code 0
// when every seed passed; a failing seed prints its step, the invariant and
// the last events, and `--seed N --seeds 1` with the same --steps replays it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/keys.h"
#include "sim/scenario.h"

namespace {

constexpr std::size_t kKeyPairs = 3;  // one per node at most

struct TArguments {
    std::uint64_t seed = 1;
    std::uint64_t seeds = 1;
    std::uint64_t steps = 20000;
    bool replay = false;
    bool split_socks_replies = true;
};

bool ParseNumber(const char* text, std::uint64_t& out) {
    char* end = nullptr;
    out = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

bool Parse(int argc, char** argv, TArguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--replay") {
            arguments.replay = true;
            continue;
        }
        if (name == "--whole-socks-replies") {
            arguments.split_socks_replies = false;
            continue;
        }
        std::uint64_t* target = name == "--seed" ? &arguments.seed : name == "--seeds" ? &arguments.seeds
                                : name == "--steps" ? &arguments.steps : nullptr;
        if (target == nullptr || i + 1 >= argc || !ParseNumber(argv[++i], *target)) {
            std::fprintf(stderr, "usage: corvex-sim [--seed N] [--seeds K] [--steps M] [--replay] [--whole-socks-replies]\n");
            return false;
        }
    }
    return true;
}

void PrintFailure(std::uint64_t seed, const corvex::sim::TRunReport& report) {
    std::printf("seed %llu FAILED at step %llu: %s\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(report.failed_step), report.failure.c_str());
    if (!report.last_events.empty()) std::printf("last events:\n");
    for (const std::string& line : report.last_events) std::printf("  %s\n", line.c_str());
}

void PrintPass(std::uint64_t seed, const corvex::sim::TRunReport& report) {
    const corvex::sim::TRunStats& s = report.stats;
    std::printf("seed %llu ok: mode %d, %d nodes, %llu sessions (%llu granted), %llu packets sent, %llu delivered "
                "(%llu bytes), %llu okays, %llu closes, %llu faulted, events %016llx\n",
                static_cast<unsigned long long>(seed), s.mode, s.nodes, static_cast<unsigned long long>(s.sessions),
                static_cast<unsigned long long>(s.granted), static_cast<unsigned long long>(s.packets_sent),
                static_cast<unsigned long long>(s.packets_delivered),
                static_cast<unsigned long long>(s.bytes_delivered), static_cast<unsigned long long>(s.okays),
                static_cast<unsigned long long>(s.closes), static_cast<unsigned long long>(s.faulted), static_cast<unsigned long long>(report.digest));
}

}  // namespace

int main(int argc, char** argv) {
    TArguments arguments;
    if (!Parse(argc, argv, arguments)) return 2;
    const std::vector<corvex::sim::TKeyPair> keys = corvex::sim::MakeKeyPairs(kKeyPairs);
    if (keys.size() != kKeyPairs) {
        std::fprintf(stderr, "could not generate the key pairs\n");
        return 2;
    }
    int failures = 0;
    for (std::uint64_t seed = arguments.seed; seed < arguments.seed + arguments.seeds; ++seed) {
        const corvex::sim::TRunReport report = corvex::sim::RunSeed({seed, arguments.steps, arguments.split_socks_replies}, keys);
        if (!report.passed) {
            PrintFailure(seed, report);
            ++failures;
            continue;
        }
        if (arguments.replay) {
            const corvex::sim::TRunReport again = corvex::sim::RunSeed({seed, arguments.steps, arguments.split_socks_replies}, keys);
            if (!again.passed || again.digest != report.digest) {
                std::printf("seed %llu did not replay: events %016llx, then %016llx\n",
                            static_cast<unsigned long long>(seed), static_cast<unsigned long long>(report.digest),
                            static_cast<unsigned long long>(again.digest));
                ++failures;
                continue;
            }
        }
        PrintPass(seed, report);
        std::fflush(stdout);
    }
    std::printf("%d of %llu seeds failed\n", failures, static_cast<unsigned long long>(arguments.seeds));
    return failures == 0 ? 0 : 1;
}
