/*
 * Fills the buffer from getrandom, looping because a call may return fewer bytes or be
 * interrupted; any other failure aborts.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "platform/random.h"

namespace corvex::platform {

void SecureRandomBytes(void* out, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(out);
    while (count > 0) {
        ssize_t got = getrandom(bytes, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
}

}  // namespace corvex::platform
