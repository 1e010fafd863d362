// The two AES-128 engines behind TAes128 (internal to the crypto layer).
// `blocks` counts 16-byte blocks and is at least 1; data is processed in place.
#pragma once
#include "crypto/aes.h"

#include <cstddef>
#include <cstdint>

namespace corvex::aes_engine {

// Processor AES instructions (aes_ni.cpp).
bool HardwarePresent();
void HardwareEncryptCbc(const TAesRoundKeys& keys, const std::uint8_t iv[16], std::uint8_t* data,
                        std::size_t blocks);
void HardwareDecryptCbc(const TAesRoundKeys& keys, const std::uint8_t iv[16], std::uint8_t* data,
                        std::size_t blocks);

// Constant-time bitsliced engine (aes_bitsliced.cpp).
void PortableEncryptCbc(const TAesRoundKeys& keys, const std::uint8_t iv[16], std::uint8_t* data,
                        std::size_t blocks);
void PortableDecryptCbc(const TAesRoundKeys& keys, const std::uint8_t iv[16], std::uint8_t* data,
                        std::size_t blocks);

// The S-box applied to four bytes in constant time, for the key expansion.
void SubWord(std::uint8_t bytes[4]);

// Fills the portable engine's plane forms from the byte schedules.
void PrepareKeyPlanes(TAesRoundKeys& keys);

}  // namespace corvex::aes_engine
