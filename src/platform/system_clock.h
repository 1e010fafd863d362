// Internal to the platform layer: the real clock behind TickCount().
#pragma once
#include <cstdint>

namespace corvex::platform {
std::uint32_t SystemTickCount();
}
