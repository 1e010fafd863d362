// A packet sent with need-okay whose acknowledgement has not arrived yet. Owned
// by the pipe's Okays list, oldest first.
#pragma once
#include <cstdint>

namespace corvex {

struct TOkay {
    std::int32_t Code = 0;   // application code + 1000 of the packet awaited
    std::int32_t Size = 0;   // bytes of the packet's fields as queued
    std::uint32_t Time = 0;  // tick when the packet was queued
};

}  // namespace corvex
