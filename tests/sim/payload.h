// Packets of the simulation: each carries its own sequence number and a check
// word from which every byte of its block follows, so the receiver can tell a
// packet that is whole and in its place from one that is not.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/jar.h"
#include "library/sock_lib.h"

namespace corvex::sim {

struct TPacket {
    std::int32_t code = 0;
    std::uint32_t sequence = 0;  // per session, direction and code, from 0
    std::uint64_t check = 0;
    std::uint32_t size = 0;      // bytes of the block
    bool need_okay = false;
};

std::uint64_t PacketCheck(std::uint32_t session, int side, std::int32_t code, std::uint32_t sequence);
TJar PacketBlock(std::uint64_t check, std::uint32_t size);

// Writes the fields and sends; false when the facade refused.
bool SendPacket(CSockLib& library, TSessionHandle handle, const TPacket& packet);

// Reads the fields of the packet just received. Empty text when they are
// those of `expected`; otherwise what differs.
std::string ReadAndCompare(CSockLib& library, TSessionHandle handle, const TPacket& expected);

}  // namespace corvex::sim
