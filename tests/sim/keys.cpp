/*
 * Generates RSA key pairs on a thread of their own, through a library instance created alongside a
 * simulated network of fixed seed. Each pair's public key, private key and fingerprint are widened
 * to UTF-16.
 */
#include "sim/keys.h"

#include <thread>

#include "library/sock_lib.h"
#include "sim/network.h"

namespace corvex::sim {
namespace {

constexpr std::uint64_t kKeySeed = 0x6B657973;  // fixed: every run shares the keys

// Widens byte by byte, which is exact only for ASCII text such as Base64.
std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::vector<TKeyPair> Generate(std::size_t count) {
    TNetwork network(kKeySeed, TFaults{});
    CSockLib library;
    std::vector<TKeyPair> pairs;
    for (std::size_t i = 0; i < count; ++i) {
        std::string public_key, private_key;
        // One failed generation discards every pair made so far, so callers get an empty vector.
        if (!library.GenerateKeypair(public_key, private_key)) return {};
        pairs.push_back({Widen(public_key), Widen(private_key), Widen(library.TakeFingerprint(public_key))});
    }
    return pairs;
}

}  // namespace

std::vector<TKeyPair> MakeKeyPairs(std::size_t count) {
    std::vector<TKeyPair> pairs;
    std::thread worker([&] { pairs = Generate(count); });
    worker.join();
    return pairs;
}

}  // namespace corvex::sim
