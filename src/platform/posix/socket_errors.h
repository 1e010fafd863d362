// Internal to the POSIX socket layer: the one translation from errno and
// resolver codes to the Windows socket error numbers the engine reports.
#pragma once
#include <cstdint>

namespace corvex::platform {

// errno -> 10004..10071; 0 gives 0; a value without an entry gives 2 (unknown).
std::int32_t SocketErrorFromErrno(int error);
// getaddrinfo result -> 11001..11004 (EAI_SYSTEM goes through the errno table).
std::int32_t SocketErrorFromResolver(int result, int error);

}  // namespace corvex::platform
