// The "secure" random bytes of the simulated build: the network's seeded
// stream, so keys, challenges and stamps replay with the seed. This file is
// linked only into the simulator, never into the library.
#include "platform/random.h"
#include "sim/network.h"

namespace corvex::platform {

void SecureRandomBytes(void* out, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(out);
    sim::TRng& stream = sim::TNetwork::Current().SecureStream();
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(stream.Next());
}

}  // namespace corvex::platform
