// RSA key pairs for public-key sessions. Generating them is slow, so a run
// makes a few once, on a simulated network of a fixed seed (the same keys in
// every run), and all its seeds share them.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace corvex::sim {

struct TKeyPair {
    std::u16string public_key;   // Base64 texts, as a host sets them
    std::u16string private_key;
    std::u16string fingerprint;
};

// Runs on a thread of its own (the simulated platform is per thread).
// Empty when generation failed.
std::vector<TKeyPair> MakeKeyPairs(std::size_t count);

}  // namespace corvex::sim
