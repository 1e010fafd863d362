/*
 * Builds the SOCKS 4 and SOCKS 5 client messages byte by byte and tests the proxy's replies on
 * their first two bytes. Each builder pushes the version and command constants in wire order.
 * Names and passwords go through one counted-text helper that refuses anything over
 * kMaxSocksField, and a builder that meets a refusal clears `out` rather than handing back a
 * partial message.
 */
#include "engine/socks_messages.h"

namespace corvex {

namespace {

// High byte first: port 8080 (0x1F90) becomes 1F 90.
void AppendPort(TJar& jar, std::uint16_t port) {
    jar.push_back(static_cast<std::uint8_t>(port >> 8));
    jar.push_back(static_cast<std::uint8_t>(port));
}

bool AppendCountedText(TJar& jar, std::string_view text) {
    // A 255-byte text still fits the length byte, but 256 would wrap to 0, so it is refused before
    // anything is pushed.
    if (text.size() > kMaxSocksField) return false;
    jar.push_back(static_cast<std::uint8_t>(text.size()));
    JarAppendText(jar, text);
    return true;
}

}  // namespace

TJar BuildSocks4Request(std::uint16_t port, std::uint32_t address) {
    TJar jar;
    jar.push_back(kSocks4Version);
    jar.push_back(kSocksConnectCommand);
    AppendPort(jar, port);
    // Shifts of 24, 16, 8 and 0 write the address high byte first, so 0xC0A80001 gives C0 A8 00
    // 01.
    for (int shift = 24; shift >= 0; shift -= 8) jar.push_back(static_cast<std::uint8_t>(address >> shift));
    jar.push_back(0x00);
    return jar;
}

TJar BuildSocks5Greeting(bool login) {
    TJar jar;
    jar.push_back(kSocks5Version);
    jar.push_back(0x01);  // one method offered
    jar.push_back(login ? kSocks5MethodLogin : kSocks5MethodNone);
    return jar;
}

bool BuildSocks5Credentials(std::string_view username, std::string_view password, TJar& out) {
    TJar jar;
    jar.push_back(kSocks5LoginVersion);
    // The message is built in a local jar, so `out` gets either the whole message or nothing.
    if (!AppendCountedText(jar, username) || !AppendCountedText(jar, password)) {
        out.clear();
        return false;
    }
    out = std::move(jar);
    return true;
}

bool BuildSocks5ConnectRequest(std::string_view host, std::uint16_t port, TJar& out) {
    TJar jar;
    jar.push_back(kSocks5Version);
    jar.push_back(kSocksConnectCommand);
    jar.push_back(0x00);  // reserved
    jar.push_back(kSocks5AddressDomain);
    if (!AppendCountedText(jar, host)) {
        out.clear();
        return false;
    }
    AppendPort(jar, port);
    out = std::move(jar);
    return true;
}

bool Socks4Granted(const TJar& reply) {
    // Byte 0 of a SOCKS 4 reply is the reply version, always 0.
    return reply.size() >= 2 && reply[0] == 0x00 && reply[1] == kSocks4Granted;
}

// This returns int so that -1 cannot be mistaken for a method byte. Any method other than none or
// login gives -1.
int Socks5ChosenMethod(const TJar& reply) {
    if (reply.size() < 2 || reply[0] != kSocks5Version) return -1;
    if (reply[1] == kSocks5MethodNone || reply[1] == kSocks5MethodLogin) return reply[1];
    return -1;
}

bool Socks5LoginAccepted(const TJar& reply) { return reply.size() >= 2 && reply[1] == 0x00; }

bool Socks5Connected(const TJar& reply) {
    return reply.size() >= 2 && reply[0] == kSocks5Version && reply[1] == kSocks5Succeeded;
}

}  // namespace corvex
