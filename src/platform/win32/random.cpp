/*
 * Fills a buffer from the system's preferred random number generator.
 */
#include <windows.h>
#include <bcrypt.h>

#include <climits>
#include <cstdlib>

#include "platform/random.h"

namespace corvex::platform {

void SecureRandomBytes(void* out, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (count > 0) {
        // BCryptGenRandom takes a ULONG length, so larger requests are split into chunks of
        // ULONG_MAX bytes.
        ULONG chunk = count > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(count);
        // Any failure ends the process, so the caller never gets back a buffer that was not
        // filled.
        if (BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) std::abort();
        bytes += chunk;
        count -= chunk;
    }
}

}  // namespace corvex::platform
