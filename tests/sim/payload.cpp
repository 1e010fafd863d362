/*
 * Builds and checks simulation packets: PacketCheck turns session, side, code and sequence into a
 * check word, and PacketBlock regrows the block bytes from that word, so a receiver rebuilds the
 * expected block itself. SendPacket writes sequence, check and block in the order ReadAndCompare
 * reads them back.
 */
#include "sim/payload.h"

#include "sim/rng.h"

namespace corvex::sim {

std::uint64_t PacketCheck(std::uint32_t session, int side, std::int32_t code, std::uint32_t sequence) {
    // Session from bit 40, side at bit 39, code from bit 8, sequence in the low bits; one draw of
    // the seeded generator gives the word.
    TRng mix((std::uint64_t{session} << 40) ^ (std::uint64_t(side) << 39) ^
             (std::uint64_t(static_cast<std::uint32_t>(code)) << 8) ^ sequence);
    return mix.Next();
}

TJar PacketBlock(std::uint64_t check, std::uint32_t size) {
    TJar block;
    block.resize(size);
    TRng bytes(check);
    // Each byte is the low 8 bits of one draw, so the same check and size give the same block.
    for (std::uint32_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(bytes.Next());
    return block;
}

bool SendPacket(CSockLib& library, TSessionHandle handle, const TPacket& packet) {
    // && stops at the first write the facade refuses, so no send follows a failed write.
    return library.IntegerToBuffer(handle, static_cast<std::int32_t>(packet.sequence)) &&
           library.Int64ToBuffer(handle, static_cast<std::int64_t>(packet.check)) &&
           library.BytesToBuffer(handle, PacketBlock(packet.check, packet.size)) &&
           library.SendPacket(handle, packet.code, packet.need_okay);
}

std::string ReadAndCompare(CSockLib& library, TSessionHandle handle, const TPacket& expected) {
    const auto sequence = static_cast<std::uint32_t>(library.IntegerFromBuffer(handle));
    const auto check = static_cast<std::uint64_t>(library.Int64FromBuffer(handle));
    const std::optional<TJar> block = library.BytesFromBuffer(handle);
    // All three fields are read before any comparison, so the reads happen even when an early
    // field differs.
    if (sequence != expected.sequence)
        return "packet " + std::to_string(sequence) + " arrived where " + std::to_string(expected.sequence) +
               " was due";
    if (check != expected.check) return "check word differs";
    if (!block || block->size() != expected.size)
        return "block of " + std::to_string(block ? block->size() : 0) + " bytes, sent " +
               std::to_string(expected.size);
    if (!(*block == PacketBlock(expected.check, expected.size))) return "block bytes differ";
    return {};
}

}  // namespace corvex::sim
