// Helpers shared by the opener's and the accepter's handshake steps. Engine
// thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/handshake_fields.h"
#include "engine/mill.h"

namespace corvex {

// Bytes of each side's key half in public-key mode.
inline constexpr std::size_t kKeyHalfBytes = 8;

constexpr std::uint32_t HandshakeBit(std::int32_t code) { return std::uint32_t{1} << (code - kSackNeedSecurity); }

// A sack holding one 8-bit text field.
TJar TextField(std::string_view text);
std::string FirstHalf(const std::string& text);   // the first n div 2 bytes
std::string SecondHalf(const std::string& text);  // the rest

// False, with the pipe refused with 4, when a field was missing.
bool FieldsPresent(CPipe& pipe, const THandshakeFields& reader);
// Own key pair of public-key mode: a public key RSA can use and a private key.
bool OwnKeyPairUsable(const CMill& mill);
// Keeps the peer's public key if it is within bounds (else 4) and trusted
// (else 8); false when the pipe was refused.
bool TakePeerKey(CPipe& pipe, std::string key);
// Keeps (head) or appends (tail) a half of the peer's cipher text; false, with
// the pipe refused with 4, when the whole would exceed what RSA decrypts.
bool KeepPeerCipherText(CPipe& pipe, const std::string& half, bool head);
// Public-key mode: draws this side's key half, encrypts it under the peer key
// (an RSA step: other deliveries may run meanwhile) and sends the first half of
// the cipher text in the sack `code`, then expects `next`. An unusable peer key
// refuses the pipe with 8; nothing is done when the pipe ended meanwhile.
void SendOwnCipherHead(CPipe& pipe, std::int32_t code, std::int32_t next);
// Drops what only the handshake needed once the session stands.
void ForgetHandshakeTexts(CPipe& pipe);

}  // namespace corvex
