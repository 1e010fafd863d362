/*
 * Thin wrappers that give the platform clock calls Windows' tick count, high-resolution counter
 * and sleep.
 */
#include <windows.h>

#include "platform/clock.h"
#include "platform/system_clock.h"

namespace corvex::platform {

std::uint32_t SystemTickCount() { return static_cast<std::uint32_t>(GetTickCount64()); }

std::uint64_t PerformanceCounter() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return static_cast<std::uint64_t>(value.QuadPart);
}

// Counter ticks per second; elapsed seconds are a PerformanceCounter difference divided by this.
std::uint64_t PerformanceFrequency() {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<std::uint64_t>(value.QuadPart);
}

// The global qualifier calls the Win32 Sleep and not this function.
void Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

}  // namespace corvex::platform
