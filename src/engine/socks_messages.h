// The byte messages of the SOCKS 4 and SOCKS 5 client exchanges, and the tests
// of the proxy's replies. Multi-byte numbers are in network byte order here,
// unlike everything else the engine writes.
//
// Pure functions, any thread. A builder that cannot write its message (a text
// longer than a one-byte length field holds) gives false and leaves `out`
// empty: a wrapped length would make the proxy read the name or password
// wrongly and take the following bytes for something else.
#pragma once
#include <cstdint>
#include <string_view>

#include "foundation/jar.h"

namespace corvex {

inline constexpr std::uint8_t kSocks4Version = 0x04;
inline constexpr std::uint8_t kSocks5Version = 0x05;
inline constexpr std::uint8_t kSocksConnectCommand = 0x01;
inline constexpr std::uint8_t kSocks4Granted = 0x5A;
inline constexpr std::uint8_t kSocks5MethodNone = 0x00;
inline constexpr std::uint8_t kSocks5MethodLogin = 0x02;
inline constexpr std::uint8_t kSocks5LoginVersion = 0x01;
inline constexpr std::uint8_t kSocks5AddressDomain = 0x03;
inline constexpr std::uint8_t kSocks5Succeeded = 0x00;
// The longest text a one-byte length field can announce.
inline constexpr std::size_t kMaxSocksField = 255;

// 04 01, port, IPv4 address (host order given), 00: an empty user id.
TJar BuildSocks4Request(std::uint16_t port, std::uint32_t address);
// 05 01 and the one method offered: login when a user name is set, else none.
TJar BuildSocks5Greeting(bool login);
// 01, user length, user, password length, password (8-bit texts).
bool BuildSocks5Credentials(std::string_view username, std::string_view password, TJar& out);
// 05 01 00 03, host length, host, port: the proxy resolves the name.
bool BuildSocks5ConnectRequest(std::string_view host, std::uint16_t port, TJar& out);

// Each reply is judged on its first two bytes alone.
bool Socks4Granted(const TJar& reply);
// The method the proxy chose (none or login), or -1 for a refusal or any other
// reply.
int Socks5ChosenMethod(const TJar& reply);
// The first byte (the sub-negotiation version) is not examined: proxies differ.
bool Socks5LoginAccepted(const TJar& reply);
bool Socks5Connected(const TJar& reply);

}  // namespace corvex
