#include "foundation/secret.h"

#include <cstring>

namespace corvex {

void SecureWipe(void* bytes, std::size_t count) {
    if (bytes == nullptr || count == 0) return;
    std::memset(bytes, 0, count);
    // The memory is "used" after the memset, so the store cannot be dropped.
    __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

}  // namespace corvex
